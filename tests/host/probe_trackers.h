#ifndef KORVI_HOST_PROBE_TRACKERS_H
#define KORVI_HOST_PROBE_TRACKERS_H

#include <string>

#include "mex.h"

/* Simulated eye trackers for the Octave tests, one per loopback address.
 * Each runs on the simulator's own thread, which never calls the host
 * interface; only these commands (on the host thread) read and change them.
 *
 *   url = __tracker_start(address)        starts one (serial number "SIM-<address>"); its URL
 *   __tracker_stop(address)               stops and forgets it
 *   __tracker_stream(address, index, rate_hz, limit)  what a subscribed stream sends
 *                                                     (rate_hz < 0: nothing; 0: as fast as it can)
 *   __tracker_send(address, 'gaze', sequence)         one gaze sample now
 *   __tracker_send(address, 'image', width, height)   one 8-bit eye image (diagnostics image stream) now
 *   __tracker_send(address, 'signal', value)          one external signal event now
 *   __tracker_send(address, 'notification', id)       one device notification now
 *   __tracker_rule(address, operation, status)        answer the operation with status
 *                                                     (status < 0: answer normally again)
 *   __tracker_close(address)              closes every data connection
 *   __tracker_refuse(address, flag)       closes new connections at once while set
 *   n = __tracker_sent(address, index)    samples sent on the stream
 *   n = __tracker_requests(address, operation)  requests of the operation received
 *   __tracker_list_stream(address, id)    lists one more device stream id (read at connecting)
 *   __tracker_state(address, key[, value]) reads or changes its settings and
 *                                         calibration (probe_tracker_state.h)
 *
 * Returns false when `command` is not one of them. */
bool probe_tracker_command(const std::string& command, int output_count, mxArray* outputs[], int input_count,
                           const mxArray* inputs[]);

#endif
