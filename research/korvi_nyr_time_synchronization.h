#ifndef KORVI_NYR_TIME_SYNCHRONIZATION_H
#define KORVI_NYR_TIME_SYNCHRONIZATION_H

/* Per eye tracker time synchronisation: the state (a timesync_model_t with
 * its lock) of each tracker whose stream pump runs, the synchronisations made
 * on the tracker's task thread, conversion of device time stamps on the pump
 * thread, and the gaze order records of the gaze subscriptions. */

#include <stdint.h>

#include "korvi_device.h"
#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The "time synchronization" module row. */
KorviNyrStatus time_synchronization_initialize(void);
KorviNyrStatus time_synchronization_terminate(void);

/* A fresh state for the tracker (its older states are released), then the
 * initial synchronisations: 10 when either is missing, else the status of the
 * first failed one, or 0. Task thread. */
KorviNyrStatus time_synchronization_eyetracker_initialize(KorviNyrEyeTracker* eyetracker, korvi_device_t* device);
/* One synchronisation if it is due. Task thread. */
KorviNyrStatus time_synchronization_eyetracker_synchronize(KorviNyrEyeTracker* eyetracker);
/* Drops the tracker's state (when its pump stops). */
void time_synchronization_eyetracker_release(KorviNyrEyeTracker* eyetracker);

/* The system time stamp of a device time stamp through the tracker's model;
 * the engine's own system time stamp when the tracker has no usable model. */
int64_t time_synchronization_calculate_system_time_stamp(KorviNyrEyeTracker* eyetracker, int64_t device_time_stamp,
                                                         int64_t engine_system_time_stamp);

/* Gaze order records, one per gaze registry id. */
void time_synchronization_gaze_time_stamps_add(int32_t id, KorviNyrEyeTracker* eyetracker);
void time_synchronization_gaze_time_stamps_remove(int32_t id);
/* 1 when the sample runs backwards and must be dropped (counted), else 0. */
int time_synchronization_gaze_time_stamps_are_in_wrong_order(int32_t id, int64_t device_time_stamp,
                                                             int64_t engine_system_time_stamp);
/* Samples of the id dropped since the last call; starts a new count. */
uint64_t time_synchronization_gaze_time_stamps_take_dropped(int32_t id);

/* 0, or 10 for an unknown name; a text that does not parse changes nothing. */
KorviNyrStatus time_synchronization_set_global_option(const char* name, const char* value);

#ifdef __cplusplus
}
#endif

#endif
