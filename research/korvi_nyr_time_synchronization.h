#ifndef KORVI_NYR_TIME_SYNCHRONIZATION_H
#define KORVI_NYR_TIME_SYNCHRONIZATION_H

/* Per eye tracker time synchronisation: the state (a timesync_model_t with
 * its lock) of each tracker whose stream pump runs, the synchronisations made
 * on the tracker's task thread, conversion of device time stamps on the pump
 * thread, and the gaze order records of the gaze subscriptions. */

#include <stddef.h>
#include <stdint.h>

#include "korvi_device.h"
#include "korvi_nyr_records.h"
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
/* States alive, over all trackers. */
size_t time_synchronization_state_count(void);

/* Where each stored package goes (the time synchronisation data stream sets
 * it when it starts): called on the tracker's task thread right after the
 * package was stored, without any lock of this module held. None drops them. */
void time_synchronization_set_package_sink(void (*sink)(KorviNyrEyeTracker* eyetracker,
                                                        const KorviNyrTimeSynchronizationData* package));

/* The system time stamp of a device time stamp through the tracker's model;
 * the engine's own system time stamp when the tracker has no usable model. */
int64_t time_synchronization_calculate_system_time_stamp(KorviNyrEyeTracker* eyetracker, int64_t device_time_stamp,
                                                         int64_t engine_system_time_stamp);

/* The streams whose converted time stamps are kept in order, per tracker. */
typedef enum time_synchronization_stream_t {
    TIME_SYNCHRONIZATION_STREAM_GAZE = 0,
    TIME_SYNCHRONIZATION_STREAM_EXTERNAL_SIGNAL = 1,
    TIME_SYNCHRONIZATION_STREAM_EYE_IMAGE = 2,
    TIME_SYNCHRONIZATION_STREAMS = 3
} time_synchronization_stream_t;

/* As time_synchronization_calculate_system_time_stamp, for a sample of one
 * of the tracker's streams: while the stream's device time stamps do not
 * fall, its system time stamps never do either (a conversion that stepped
 * back is slewed in; timesync_stream_clock_hold). The clocks start afresh
 * with each new state of the tracker. Pump thread. */
int64_t time_synchronization_calculate_stream_time_stamp(KorviNyrEyeTracker* eyetracker,
                                                         time_synchronization_stream_t stream,
                                                         int64_t device_time_stamp, int64_t engine_system_time_stamp);

/* Gaze order records, one per gaze registry id. */
void time_synchronization_gaze_time_stamps_add(int32_t id, KorviNyrEyeTracker* eyetracker);
void time_synchronization_gaze_time_stamps_remove(int32_t id);
/* 1 when the sample runs backwards and must be dropped (counted), else 0. */
int time_synchronization_gaze_time_stamps_are_in_wrong_order(int32_t id, int64_t device_time_stamp,
                                                             int64_t engine_system_time_stamp);
/* Samples of the id dropped since the last call; starts a new count. */
uint64_t time_synchronization_gaze_time_stamps_take_dropped(int32_t id);
/* Takes the drop counts of the tracker's records and, when something was
 * dropped, logs one line (level 3) with the number: the pump calls it after
 * each pass. Returns the number. */
uint64_t time_synchronization_gaze_time_stamps_report_dropped(KorviNyrEyeTracker* eyetracker);
/* Samples the reports above counted since the module was loaded, all trackers. */
uint64_t time_synchronization_gaze_time_stamps_dropped_total(void);
/* Forgets the last time stamps of the tracker's records (lost connection). */
void time_synchronization_gaze_time_stamps_reset(KorviNyrEyeTracker* eyetracker);
/* The gaze order list's part of the module row. */
KorviNyrStatus time_synchronization_gaze_time_stamps_initialize(void);
void time_synchronization_gaze_time_stamps_terminate(void);

/* 0, or 10 for an unknown name; a text that does not parse changes nothing. */
KorviNyrStatus time_synchronization_set_global_option(const char* name, const char* value);

#ifdef __cplusplus
}
#endif

#endif
