#ifndef KORVI_HOST_PROBE_TRACKER_STATE_H
#define KORVI_HOST_PROBE_TRACKER_STATE_H

#include <string>

#include "mex.h"
#include "sim_device.h"

/* __tracker_state(address, key) reads and __tracker_state(address, key, value)
 * changes what a simulated eye tracker keeps:
 *   'frequencies'   double vector: the frequencies it lists (both listing forms)
 *   'calibration'   uint8 column: its calibration data
 *   'display_area'  3x3 double, rows top left, top right, bottom left
 *   'name'          its device name (read only)
 *   'serial'        its serial number (write only; read at the next connection)
 *   'generation'    its generation text (write only; as 'serial')
 *   'calibrating'   1 while it is in calibration mode (read only)
 *   'empty_answer'  operation number: answered with success and no fields,
 *                   the state left alone, until __tracker_rule(.., -1)
 * Raises "Probe:tracker" for an unknown key. */
void probe_tracker_state(const std::string& command, sim::device& device, int output_count, mxArray* outputs[],
                         int input_count, const mxArray* inputs[]);

#endif
