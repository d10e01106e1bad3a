#ifndef KORVI_NYR_STREAM_PUMP_H
#define KORVI_NYR_STREAM_PUMP_H

/* The stream pump threads: one per eye tracker while it has subscriptions.
 * A pump waits for its engine device to have data and has it deliver its
 * buffered records, and with them every stream callback of the tracker. It
 * runs only the engine's wait and processing and its own error report. */

#include "korvi_device.h"
#include "korvi_nyr_types.h"
#include "korvi_threads.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stops any pump of the tracker first (returning a failure of that), then
 * starts a pump on the device: 10 for a missing argument, 1 when the record
 * or the thread cannot be made, else 0. */
KorviNyrStatus stream_pump_start(KorviNyrEyeTracker* eyetracker, korvi_device_t* device);
/* Signals the tracker's pump, joins it and drops its record: 10 for a missing
 * tracker, else 0. Never from the pump thread itself. */
KorviNyrStatus stream_pump_stop(KorviNyrEyeTracker* eyetracker);
/* Pump threads running now, over all trackers. */
size_t stream_pump_count(void);

/* How pump threads are made; none restores korvi_threads_create. Lets a test
 * see what a refused thread does. */
typedef korvi_threads_t* (*stream_pump_thread_factory_t)(korvi_threads_function_t function, void* argument);
void stream_pump_set_thread_factory(stream_pump_thread_factory_t factory);

#ifdef __cplusplus
}
#endif

#endif
