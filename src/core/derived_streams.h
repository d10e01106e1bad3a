#ifndef KORVI_DERIVED_STREAMS_H
#define KORVI_DERIVED_STREAMS_H

/* User presence and digital sync-port values derived from gaze records, for
 * devices without streams of their own, and the device-to-system time offset
 * estimated from time synchronisation samples. Plain functions over the
 * state they change; the device calls them with its buffer mutex held. */

#include <stdint.h>

#include "ring.h"
#include "stream_records.h"
#include "tracker_records.h"

/* Gaze records skipped after the gaze stream starts before presence is
 * derived. */
#define PRESENCE_WARMUP_RECORDS 25
#define PRESENCE_WINDOW_AWAY_US 50000
#define PRESENCE_WINDOW_US 300000

typedef struct presence_entry_t {
    int64_t timestamp_us;
    int32_t state; /* 1 away, 2 present, else unknown */
} presence_entry_t;

typedef struct syncport_entry_t {
    int64_t timestamp_us;
    uint32_t value;
} syncport_entry_t;

typedef struct presence_derivation_t {
    int32_t state;  /* -1 none, 0 unknown, 1 away, 2 present */
    int32_t warmup; /* records still to skip */
} presence_derivation_t;

/* Looks at the history after `newest` was appended; true when the state
 * changed, with the presence entry to queue in *entry. */
bool derive_presence(presence_derivation_t* derivation, const tracker_gaze_data_t* history, int32_t newest,
                     presence_entry_t* entry);

typedef struct syncport_derivation_t {
    bool has_last;
    uint32_t last_value;
} syncport_derivation_t;

/* True when the record carries a sync-port value that differs from the last
 * one queued (or is the first), with the entry to queue in *entry. */
bool derive_syncport(syncport_derivation_t* derivation, const tracker_gaze_data_t* record, syncport_entry_t* entry);

/* Time-sync samples: a round trip above this is ignored. */
#define TIMESYNC_MAX_ROUND_TRIP_US 6000
/* Samples older than this relative to the newest are not considered. */
#define TIMESYNC_MAX_AGE_US 30000000
/* A sample's round trip counts as if it grew by its own value per this age. */
#define TIMESYNC_AGE_STEP_US 30000

typedef struct timesync_sample_t {
    int64_t request;
    int64_t response;
    int64_t round_trip;
    int64_t tracker;
    int64_t offset;
} timesync_sample_t;

typedef ring<timesync_sample_t, 10> timesync_ring_t;

/* The last device and system time stamps handed out on one stream. */
typedef struct stream_clock_t {
    bool has_last;
    int64_t last_device;
    int64_t last_system;
} stream_clock_t;

/* The streams whose system time stamps are kept in order, one clock each. */
typedef enum stream_clock_slot_t {
    STREAM_CLOCK_GAZE,
    STREAM_CLOCK_HEAD_POSE,
    STREAM_CLOCK_PRESENCE,
    STREAM_CLOCK_IMAGE,
    STREAM_CLOCK_DIAGNOSTICS_IMAGE,
    STREAM_CLOCK_SYNCPORT,
    STREAM_CLOCK_CLEAN_IR,
    STREAM_CLOCK_WEARABLE,
    STREAM_CLOCKS
} stream_clock_slot_t;

/* An offset that moved back by at most this is slewed in; a larger step (the
 * first synchronisation, a clock that was set) is taken at once. Offsets of
 * accepted exchanges lie within a round trip of each other. */
#define STREAM_CLOCK_SLEW_LIMIT_US (2 * TIMESYNC_MAX_ROUND_TRIP_US)

typedef struct time_offset_state_t {
    timesync_ring_t samples;
    int64_t offset;           /* system = device + offset */
    int64_t last_sample_time; /* response time of the last sample, accepted or not */
    stream_clock_t clocks[STREAM_CLOCKS];
} time_offset_state_t;

/* Takes one time synchronisation exchange; true when it was accepted. */
bool time_offset_add_sample(time_offset_state_t* state, const tracker_timesync_t* sample);

/* The offset for a record of the stream at `device_time`. A record whose
 * device time stamp did not fall never gets a system time stamp below the
 * stream's last one: an offset that moved back (by up to
 * STREAM_CLOCK_SLEW_LIMIT_US) is slewed in, the system time stamps advancing
 * by half the device time until they meet device + offset again. Remembers
 * the record as the stream's last. */
int64_t stream_clock_offset(stream_clock_t* clock, int64_t device_time, int64_t offset);

#endif
