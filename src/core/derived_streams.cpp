/*
 * Derives presence changes and sync-port changes from incoming gaze records, estimates the
 * device-to-system clock offset from time synchronisation exchanges, and keeps each stream's
 * system time stamps from falling. Each function reads its inputs, updates only the state struct
 * passed in, and returns true when there is an entry to queue. The caller provides all locking.
 * stream_clock_offset takes an offset such as the one time_offset_add_sample stores.
 */
#include "derived_streams.h"

namespace {

/* Thresholds in single precision: the "away" one is 1 - 0.9 as a float,
 * slightly above 0.1. */
const float kPresent = 0.9f;
const float kAway = 1.0f - kPresent;

}  // namespace

bool derive_presence(presence_derivation_t* derivation, const tracker_gaze_data_t* history, int32_t newest,
                     presence_entry_t* entry) {
    // The first records after a start only count down; the history is not examined until warmup
    // reaches 0.
    if (derivation->warmup > 0) {
        --derivation->warmup;
        return false;
    }
    const int64_t t = history[newest].timestamp_us;
    // In the away state the short window applies, so a return is detected from 50 ms of records;
    // every other state judges 300 ms.
    const int64_t window = derivation->state == 1 ? PRESENCE_WINDOW_AWAY_US : PRESENCE_WINDOW_US;
    int32_t n = 0, left = 0, right = 0;
    int64_t t_stop = t;
    int64_t last_positive = t > 0 ? t : 0;
    int32_t i = newest;
    // Walks backward from newest, wrapping at the ring's start, until a record falls outside the
    // window or every slot has been visited once.
    for (int32_t looked = 0; looked < GAZE_HISTORY_SIZE; ++looked) {
        const tracker_gaze_data_t& record = history[i];
        if (record.timestamp_us > 0) {
            last_positive = record.timestamp_us;
        }
        if (!time_in_window(record.timestamp_us, t, window)) {
            t_stop = record.timestamp_us;
            break;
        }
        ++n;
        left += tracker_eye_valid(&record.left) ? 1 : 0;
        right += tracker_eye_valid(&record.right) ? 1 : 0;
        // Every record in range: the oldest one visited dates the change.
        t_stop = record.timestamp_us;
        i = (i + GAZE_HISTORY_SIZE - 1) % GAZE_HISTORY_SIZE;
    }
    // Not enough history: the oldest dated record looked at (span = T minus its
    // time stamp) lies within the window.
    const bool short_history = last_positive > t || time_in_window(last_positive, t, window);
    // With no records in the window both shares are 0, which counts as away.
    const float fl = n > 0 ? static_cast<float>(left) / static_cast<float>(n) : 0.0f;
    const float fr = n > 0 ? static_cast<float>(right) / static_cast<float>(n) : 0.0f;
    // The tests are strict. Example: 10 records with 10 left and 9 right valid give 1.0 and 0.9,
    // and 0.9f is not above kPresent, so the user is not present.
    const bool present = fl > kPresent && fr > kPresent;
    const bool away = fl < kAway && fr < kAway;
    int32_t next = derivation->state;
    // Present and away each hold until the opposite threshold is crossed. Shares between the two
    // thresholds leave the state unchanged.
    if (short_history) {
        next = 0;
    } else if (derivation->state == 2) {
        next = away ? 1 : 2;
    } else if (derivation->state == 1) {
        next = present ? 2 : 1;
    } else if (present) {
        next = 2;
    } else if (away) {
        next = 1;
    }
    // Only transitions are queued; a repeated state leaves *entry untouched.
    if (next == derivation->state) {
        return false;
    }
    derivation->state = next;
    entry->timestamp_us = t_stop;
    entry->state = next;
    return true;
}

bool derive_syncport(syncport_derivation_t* derivation, const tracker_gaze_data_t* record, syncport_entry_t* entry) {
    // A record without the field keeps the last value, so the next carried value is compared with
    // the one before the gap.
    if (record->column_14.presence == TRACKER_FIELD_PRESENCE_ABSENT) {
        return false;
    }
    const uint32_t value = record->column_14.value;
    if (derivation->has_last && derivation->last_value == value) {
        return false;
    }
    derivation->has_last = true;
    derivation->last_value = value;
    entry->timestamp_us = record->timestamp_us;
    entry->value = value;
    return true;
}

bool time_offset_add_sample(time_offset_state_t* state, const tracker_timesync_t* sample) {
    // Set before the round-trip test, so rejected exchanges also update it.
    state->last_sample_time = sample->system_response_time;
    const int64_t round_trip = sample->system_response_time - sample->system_request_time;
    if (round_trip > TIMESYNC_MAX_ROUND_TRIP_US) {
        return false;
    }
    timesync_sample_t entry;
    entry.request = sample->system_request_time;
    entry.response = sample->system_response_time;
    entry.round_trip = round_trip;
    entry.tracker = sample->tracker_time;
    // Treats the device stamp as taken halfway through the exchange. Example: request 1000,
    // response 3000 and tracker 500 give offset 1500.
    entry.offset = (entry.request + entry.response) / 2 - entry.tracker;
    state->samples.append(entry);
    state->samples.take_dropped();  // older samples age out by design

    // The new sample is also the first one visited below. It has age 0, so its weight equals its
    // round trip, and the strict < keeps it on ties.
    int64_t best = round_trip;
    int64_t chosen = entry.offset;
    timesync_ring_t& samples = state->samples;
    for (int32_t i = samples.newest(), seen = 0; seen < samples.size(); i = samples.previous(i), ++seen) {
        const timesync_sample_t& s = samples.entries[i];
        const int64_t age = entry.response - s.response;
        if (age > TIMESYNC_MAX_AGE_US) {
            break;
        }
        // Example: a sample 60000 us old with round trip 1000 weighs (2 + 1) * 1000 = 3000.
        const int64_t weighted = (age / TIMESYNC_AGE_STEP_US + 1) * s.round_trip;
        if (weighted < best) {
            best = weighted;
            chosen = s.offset;
        }
    }
    state->offset = chosen;
    return true;
}

int64_t stream_clock_offset(stream_clock_t* clock, int64_t device_time, int64_t offset) {
    // Device time stamps come from the wire: differences wrap instead of
    // overflowing, and a nonsense stamp only gives a nonsense offset.
    const auto add = [](int64_t a, int64_t b) {
        return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    };
    const auto sub = [](int64_t a, int64_t b) {
        return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
    };
    int64_t used = offset;
    // On a stream's first record, or when device time stepped back, the given offset is used as
    // is.
    if (clock->has_last && device_time >= clock->last_device) {
        const uint64_t advance = static_cast<uint64_t>(device_time) - static_cast<uint64_t>(clock->last_device);
        const int64_t floor = add(clock->last_system, static_cast<int64_t>(advance / 2));
        const int64_t behind = sub(floor, add(device_time, offset));
        // Example: last device 1000, last system 5000, now device 1100 with offset 3800. The floor
        // is 5050 and device + offset is 4900, so behind is 150 and the offset used becomes 3950.
        if (behind > 0 && behind <= STREAM_CLOCK_SLEW_LIMIT_US) {
            used = sub(floor, device_time);
        }
    }
    clock->has_last = true;
    clock->last_device = device_time;
    clock->last_system = add(device_time, used);
    return used;
}
