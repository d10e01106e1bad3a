#ifndef KORVI_NYR_TIMESYNC_MODEL_H
#define KORVI_NYR_TIMESYNC_MODEL_H

/* The time synchronisation model of one eye tracker: a ring of packages (each
 * the best of a few round trips), a least-squares line from device time to
 * system time over the ring, the schedule of synchronisations, and the blend
 * from the previous to the new line after each refit so that converted time
 * stamps do not jump. Plus the order check of gaze samples.
 *
 * Plain records and functions: no threads, no clock, no engine. The caller
 * hands in the time (milliseconds), the tracker's status and a function that
 * makes one round trip, and serialises access with a lock of its own (storing
 * and resetting on the task thread, converting on the pump thread). */

#include <stddef.h>
#include <stdint.h>

#include "korvi_nyr_records.h"
#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Most packages a model keeps; num_packages is held within 2 and this. */
#define KORVI_NYR_TIMESYNC_MAX_PACKAGES 64

/* Every constant of the model in one record. The system runs on the defaults
 * (timesync_options_default); a model copies the record when it is
 * initialised, so later changes do not reach models that exist. */
typedef struct timesync_options_t {
    /* Synchronisations made when a tracker's synchronisation starts (default 2). */
    int32_t num_initial_synchronizations;
    /* Interval between synchronisations at the start, ms (default 100). */
    int32_t initial_time_synchronization_interval;
    /* Largest interval, ms (default 10000). */
    int32_t final_time_synchronization_interval;
    /* Growth factor of the interval once the ring is full (default 2.0);
     * 1.0 or less jumps straight to the final interval. */
    double interval_increase_multiplier;
    /* Round trips per synchronisation; the shortest one is kept (default 3). */
    int32_t num_calls_per_sync;
    /* Packages in the ring (default 10). */
    uint64_t num_packages;
    /* Non-zero: conversions return the engine's system time stamp (default 0). */
    int32_t disable_time_sync;
} timesync_options_t;

void timesync_options_default(timesync_options_t* options);

/* Sets one option by name from text: the six integers parse as "%d",
 * interval_increase_multiplier as "%lf". Returns 0, or 10 for an unknown name
 * or a missing argument. A text that does not parse, and a num_packages outside
 * 2..KORVI_NYR_TIMESYNC_MAX_PACKAGES, leave the option unchanged (still 0). */
KorviNyrStatus timesync_options_set(timesync_options_t* options, const char* name, const char* value);

/* Device time t -> system_origin + trunc((t - device_origin) x slope + intercept). */
typedef struct timesync_line_t {
    int64_t system_origin;
    int64_t device_origin;
    int64_t last_exchange_device_time; /* device time of the newest exchange before the refit */
    double slope;
    double intercept;
} timesync_line_t;

/* A package whose round trip is far longer than the best recent ones says
 * little of the clocks: the threads that sent and received its exchange
 * waited for a core, and its midpoint may be off by up to half the round
 * trip. It stays out of the fit when its round trip exceeds this factor times
 * the shortest round trip of the last num_packages synchronisations, and the
 * floor, which ordinary loopback and network jitter never reach. Round trips
 * of packages left out count among the recent ones too: a host that stays slow
 * for num_packages synchronisations raises the limit and is followed. */
#define TIMESYNC_FIT_ROUND_TRIP_FACTOR 4
#define TIMESYNC_FIT_ROUND_TRIP_FLOOR_US 5000

typedef struct timesync_model_t {
    timesync_options_t options;
    uint64_t last_synchronization_ms; /* when the last synchronisation began, 0 for never */
    uint64_t interval_ms;
    /* A device time stamp of 0 marks an empty slot. */
    KorviNyrTimeSynchronizationData packages[KORVI_NYR_TIMESYNC_MAX_PACKAGES];
    uint64_t write_position;
    timesync_line_t current;
    timesync_line_t previous;
    /* Round trips of the last num_packages packages offered, fitted or not. */
    int64_t recent_round_trips[KORVI_NYR_TIMESYNC_MAX_PACKAGES];
    uint64_t recent_count;
    uint64_t recent_position;
    /* Packages left out of the fit since the model was made (kept by reset). */
    uint64_t left_out;
} timesync_model_t;

/* A fresh model on a copy of the options (none: the defaults). */
void timesync_model_init(timesync_model_t* model, const timesync_options_t* options);
/* Back to the start: no packages, initial interval, both lines zero; the next
 * synchronisation is due at once. */
void timesync_model_reset(timesync_model_t* model);

/* The line's value for t; fallback when the value is not a finite number in
 * the range of int64 (only nonsense device time stamps get there). */
int64_t timesync_line_apply(const timesync_line_t* line, int64_t device_time_stamp, int64_t fallback);

/* The longest round trip a package may have to enter the fit now:
 * TIMESYNC_FIT_ROUND_TRIP_FACTOR times the shortest recent round trip, at
 * least TIMESYNC_FIT_ROUND_TRIP_FLOOR_US; INT64_MAX before any package. */
int64_t timesync_model_round_trip_limit(const timesync_model_t* model);

/* Offers a package: its round trip joins the recent ones; above the limit it
 * is left out (counted, nothing else changes) and 0 is returned. Otherwise it
 * is stored in the ring, the interval grows, the current line becomes the
 * previous one and the current line is refitted over the ring's packages
 * within the limit (all of them when none is); returns 1. */
int timesync_model_add_package(timesync_model_t* model, const KorviNyrTimeSynchronizationData* package);

/* Device time stamp -> system time stamp. The engine's own system time stamp
 * is returned with synchronisation disabled and with fewer than two packages.
 * Samples up to the previous line's last exchange keep the previous line;
 * later ones move linearly to the current line over half an interval. */
int64_t timesync_model_convert(const timesync_model_t* model, int64_t device_time_stamp,
                               int64_t engine_system_time_stamp);

/* One round trip to the device: fills the package and returns a status. */
typedef KorviNyrStatus (*timesync_exchange_t)(void* context, KorviNyrTimeSynchronizationData* package);

/* What a tracker status means for the model. 12 (a connection check is under
 * way, as after every lookup of the tracker) is not a loss: nothing is due and
 * the packages stay. Any other status but 0 is a lost connection: reset. */
typedef enum timesync_status_action_t {
    TIMESYNC_PROCEED = 0,
    TIMESYNC_WAIT = 1,
    TIMESYNC_RESET = 2
} timesync_status_action_t;
timesync_status_action_t timesync_action_for_tracker_status(KorviNyrStatus tracker_status);

/* One synchronisation if it is due at now_ms: num_calls_per_sync round trips
 * through exchange, the one with the shortest round trip (the earliest of
 * equals) offered to the ring (timesync_model_add_package; *stored says it was
 * obtained, whether or not it entered the fit). Returns 0 when nothing was due, when the tracker status says
 * wait, or when a package was obtained (*stored = 1, *package = the package,
 * to be handed to time synchronisation data subscribers as it came); the tracker status
 * after a reset; or the status of the first failed round trip (nothing stored,
 * the next try one interval later). package and stored may be none. */
KorviNyrStatus timesync_model_synchronize(timesync_model_t* model, KorviNyrStatus tracker_status, uint64_t now_ms,
                                          timesync_exchange_t exchange, void* context,
                                          KorviNyrTimeSynchronizationData* package, int* stored);

/* The last device and system time stamps a conversion handed out on one
 * stream of a tracker. */
typedef struct timesync_stream_clock_t {
    int32_t has_last;
    int64_t last_device_time_stamp;
    int64_t last_system_time_stamp;
} timesync_stream_clock_t;

/* A converted time stamp that fell back by at most this is slewed in; a
 * larger step (the first line after the engine's own time stamps, a clock
 * that was set) is taken at once. */
#define TIMESYNC_STREAM_SLEW_LIMIT_US 12000

/* The system time stamp to hand out for a sample converted to
 * `system_time_stamp`: never below the stream's last one while the device
 * time stamp does not fall. A conversion that stepped back (after a refit, or
 * a blend that ended) is slewed in, the handed-out time advancing by half the
 * device time until it meets the conversion again. Remembers the sample as
 * the stream's last. */
int64_t timesync_stream_clock_hold(timesync_stream_clock_t* clock, int64_t device_time_stamp,
                                   int64_t system_time_stamp);

/* The last accepted time stamps of one gaze subscription, by which samples
 * that run backwards are dropped. */
typedef struct timesync_gaze_order_t {
    int64_t last_device_time_stamp;
    int64_t last_system_time_stamp;
    uint64_t dropped; /* samples dropped since the count was last taken */
} timesync_gaze_order_t;

/* The engine brings a step back of its clock offset of up to 12 ms in over
 * the following samples and takes a larger one at once: its first
 * synchronisation (before it, system time stamps are device time stamps)
 * or a device clock that was reset. */
#define TIMESYNC_GAZE_ORDER_RESYNC_US 12000

/* 1 when the sample must be dropped (either time stamp below the last accepted
 * one; counted), else 0 and both time stamps are kept. Equal is in order.
 * A system time stamp more than TIMESYNC_GAZE_ORDER_RESYNC_US below the last
 * with a device time stamp that did not fall is the engine's clock set anew,
 * not a sample out of order: it is kept and the check goes on from it. */
int timesync_gaze_order_check(timesync_gaze_order_t* order, int64_t device_time_stamp,
                              int64_t engine_system_time_stamp);
/* Forgets the last time stamps (after a lost connection); the count stays. */
void timesync_gaze_order_reset(timesync_gaze_order_t* order);
/* The number of samples dropped since the last call, and starts a new count:
 * one log line per pump pass that dropped something. */
uint64_t timesync_gaze_order_take_dropped(timesync_gaze_order_t* order);

#ifdef __cplusplus
}
#endif

#endif
