/*
 * Exported settings calls that move the display area, mounting, device name and output frequency
 * between the korvi records and the tracker layer. Each call wraps its work in device_call or
 * frequency_call, so entry checks come before any tracker request. The frequency calls read the
 * protocol version on every call and choose one of two paths: older devices hand out plain float
 * frequencies, newer ones list (output, internal) integer pairs. On the pair path, listing goes
 * through a fixed-size collector that drops duplicates. Setting first lists the pairs to find the
 * internal value that belongs to the requested output, then sends both, and reading keeps only the
 * output half.
 */
#include "korvi_configuration.h"

#include "configuration.h"
#include "conversions.h"
#include "device.h"
#include "device_entry.h"
#include "failure_log.h"

namespace {

/* Devices above this protocol version list their frequencies as (output,
 * internal) pairs of integers. */
const uint32_t kFrequencyPairsVersion = 0x10005;
/* The most distinct output frequencies a pair listing reports. */
const int kFrequencyListSize = 20;

// Copies the nine coordinates of the three stored corners; the fourth corner of the area is not
// part of either record.
void area_to_korvi(const tracker_display_area_t& in, korvi_display_area_t* out) {
    out->top_left_x = in.top_left.x;
    out->top_left_y = in.top_left.y;
    out->top_left_z = in.top_left.z;
    out->top_right_x = in.top_right.x;
    out->top_right_y = in.top_right.y;
    out->top_right_z = in.top_right.z;
    out->bottom_left_x = in.bottom_left.x;
    out->bottom_left_y = in.bottom_left.y;
    out->bottom_left_z = in.bottom_left.z;
}

// The inverse of area_to_korvi, field for field, so a get followed by a set round-trips the same
// nine values.
tracker_display_area_t area_to_tracker(const korvi_display_area_t* in) {
    tracker_display_area_t out;
    out.top_left = {in->top_left_x, in->top_left_y, in->top_left_z};
    out.top_right = {in->top_right_x, in->top_right_y, in->top_right_z};
    out.bottom_left = {in->bottom_left_x, in->bottom_left_y, in->bottom_left_z};
    return out;
}

/* API mutex held. */
bool uses_frequency_pairs(korvi_device_t* device, bool* pairs) {
    // Read only when the call succeeds; on failure the function returns false and leaves *pairs as
    // the caller set it.
    uint32_t version = 0;
    if (tracker_get_protocol_version(device->tracker, &version) != TRACKER_ERROR_NO_ERROR) {
        return false;
    }
    *pairs = version > kFrequencyPairsVersion;
    // The comparison is strict: a device reporting exactly 0x10005 still takes the float path, and
    // anything above it takes the pair path.
    return true;
}

// Bundles the caller's receiver and user data so that both travel through the tracker's single
// void* argument; it lives on the enumerating lambda's stack.
struct frequency_forward_t {
    korvi_frequency_receiver receiver;
    void* user_data;
};

// Adapter for the float path: unwraps frequency_forward_t and passes each frequency on unchanged,
// duplicates included.
void forward_frequency(float frequency, void* user) {
    const frequency_forward_t* forward = static_cast<const frequency_forward_t*>(user);
    forward->receiver(frequency, forward->user_data);
}

// held keeps distinct output frequencies in first-seen order; count is how many slots are filled,
// from 0 to kFrequencyListSize.
struct frequency_collector_t {
    float held[kFrequencyListSize];
    int count;
};

// The internal half of each pair is ignored here; only the output is listed. The capacity test
// comes before the duplicate scan, so once 20 values are held, even new ones are dropped. Example:
// outputs 60, 60, 120 leave held = {60, 120} and count = 2.
void collect_frequency(uint32_t output, uint32_t internal, void* user) {
    (void)internal;
    frequency_collector_t* collector = static_cast<frequency_collector_t*>(user);
    const float frequency = float(output);
    if (collector->count >= kFrequencyListSize) {
        return;
    }
    for (int i = 0; i < collector->count; ++i) {
        if (collector->held[i] == frequency) {
            return;
        }
    }
    collector->held[collector->count++] = frequency;
}

// wanted is the output to look for, found records whether a pair matched, and internal is the
// partner value taken from that pair.
struct frequency_match_t {
    uint32_t wanted;
    bool found;
    uint32_t internal;
};

// The first matching pair wins. Example: wanted 120 with pairs (120, 3) then (120, 5) sets
// internal to 3, and the later pair is ignored because found is already true.
void match_frequency(uint32_t output, uint32_t internal, void* user) {
    frequency_match_t* match = static_cast<frequency_match_t*>(user);
    if (!match->found && output == match->wanted) {
        match->found = true;
        match->internal = internal;
    }
}

/* The shape of the frequency calls: entry checks, the API mutex, the
 * protocol version (unreadable: connection failed, not logged), then `work`
 * with whether the device speaks in pairs; its result is logged. */
template <typename Work>
korvi_error_t frequency_call(korvi_device_t* device, bool argument_ok, const char* function, Work work) {
    // A refusal is returned as device_entry built it, with no further logging here.
    device_entry entry(device, function, argument_ok);
    if (entry.refused()) {
        return entry.refusal();
    }
    bool pairs = false;
    if (!uses_frequency_pairs(device, &pairs)) {
        return KORVI_ERROR_CONNECTION_FAILED;
    }
    // The work's result, success included, goes through KORVI_LOG_FAILURE with the caller's
    // function name, and the macro's value is what is returned.
    return KORVI_LOG_FAILURE(device->api, work(pairs), function);
}

}  // namespace

KORVI_EXPORT korvi_error_t korvi_get_display_area(korvi_device_t* device, korvi_display_area_t* area) {
    // The lambda captures device and area by value; area != NULL is the argument check handed to
    // device_call.
    return device_call(device, "korvi_get_display_area", area != NULL, [=] {
        // The tracker writes into a local record, and the caller's record is written only on
        // success, so a failed read leaves it as it was.
        tracker_display_area_t local;
        const tracker_error_t error = tracker_get_display_area(device->tracker, &local);
        if (error == TRACKER_ERROR_NO_ERROR) {
            area_to_korvi(local, area);
        }
        return korvi_error_from_tracker_error(error);
    });
}

KORVI_EXPORT korvi_error_t korvi_set_display_area(korvi_device_t* device, const korvi_display_area_t* area) {
    return device_call(device, "korvi_set_display_area", area != NULL, [=] {
        // The caller's record is converted before the request, and the tracker gets a pointer to
        // the local copy.
        const tracker_display_area_t local = area_to_tracker(area);
        return korvi_error_from_tracker_error(tracker_set_display_area(device->tracker, &local));
    });
}

KORVI_EXPORT korvi_error_t korvi_get_geometry_mounting(korvi_device_t* device, korvi_geometry_mounting_t* mounting) {
    return device_call(device, "korvi_get_geometry_mounting", mounting != NULL, [=] {
        tracker_geometry_mounting_t local;
        const tracker_error_t error = tracker_get_geometry_mounting(device->tracker, &local);
        // The caller's record is written only on success; the two offset points are flattened into
        // separate x, y and z fields.
        if (error == TRACKER_ERROR_NO_ERROR) {
            mounting->number = local.number;
            mounting->value = local.value;
            mounting->angle_degrees = local.angle_degrees;
            mounting->offset_a_x = local.offset_a.x;
            mounting->offset_a_y = local.offset_a.y;
            mounting->offset_a_z = local.offset_a.z;
            mounting->offset_b_x = local.offset_b.x;
            mounting->offset_b_y = local.offset_b.y;
            mounting->offset_b_z = local.offset_b.z;
        }
        return korvi_error_from_tracker_error(error);
    });
}

KORVI_EXPORT korvi_error_t korvi_get_device_name(korvi_device_t* device, char* name) {
    // The name buffer is handed straight to the tracker, which writes into it.
    return device_call(device, "korvi_get_device_name", name != NULL,
                       [=] { return korvi_error_from_tracker_error(tracker_get_device_name(device->tracker, name)); });
}

KORVI_EXPORT korvi_error_t korvi_set_device_name(korvi_device_t* device, const char* name) {
    // The caller's string is passed through to the tracker unchanged.
    return device_call(device, "korvi_set_device_name", name != NULL,
                       [=] { return korvi_error_from_tracker_error(tracker_set_device_name(device->tracker, name)); });
}

KORVI_EXPORT korvi_error_t korvi_enumerate_output_frequencies(korvi_device_t* device, korvi_frequency_receiver receiver,
                                                              void* user_data) {
    return frequency_call(device, receiver != NULL, "korvi_enumerate_output_frequencies", [=](bool pairs) {
        // Float path: each frequency reaches the receiver as the tracker delivers it, with no
        // deduplication and no limit on how many.
        if (!pairs) {
            frequency_forward_t forward = {receiver, user_data};
            return korvi_error_from_tracker_error(
                tracker_enumerate_output_frequencies(device->tracker, forward_frequency, &forward));
        }
        // Collected first, so that duplicates are dropped and a failed listing
        // still reports what it delivered.
        frequency_collector_t collector = {{}, 0};
        // The receiver is called only after the listing ends, so on the pair path no user code
        // runs while the tracker is enumerating.
        const tracker_error_t error = tracker_enumerate_frequencies(device->tracker, collect_frequency, &collector);
        for (int i = 0; i < collector.count; ++i) {
            // The values are delivered even when error reports a failure; the error is returned
            // after them.
            receiver(collector.held[i], user_data);
        }
        return korvi_error_from_tracker_error(error);
    });
}

KORVI_EXPORT korvi_error_t korvi_set_output_frequency(korvi_device_t* device, float frequency) {
    // A negative frequency is rejected before the entry checks and is not logged. With a NULL
    // device this test is skipped, so the entry check reports the NULL. Example: -1.0 on a valid
    // device returns KORVI_ERROR_INVALID_PARAMETER with no log line.
    if (device != NULL && frequency < 0.0f) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    // argument_ok is true because the only argument check was made above.
    return frequency_call(device, true, "korvi_set_output_frequency", [=](bool pairs) {
        tracker_error_t error;
        if (pairs) {
            frequency_match_t match = {0, false, 0};
            // Whether the value converts is checked only after the listing, so a failed listing
            // reports the tracker's error in preference to the invalid value.
            const bool representable = frequency_to_device_integer(frequency, &match.wanted);
            const tracker_error_t listed = tracker_enumerate_frequencies(device->tracker, match_frequency, &match);
            if (listed != TRACKER_ERROR_NO_ERROR) {
                return korvi_error_from_tracker_error(listed);
            }
            // An output that does not convert, or that no listed pair offers, is the caller's
            // error, and no set request is sent.
            if (!representable || !match.found) {
                return KORVI_ERROR_INVALID_PARAMETER;
            }
            // Sends the requested output together with the internal value found in the device's
            // own listing.
            error = tracker_set_frequencies(device->tracker, match.wanted, match.internal);
        } else {
            error = tracker_set_output_frequency(device->tracker, frequency);
        }
        // On both paths a TRACKER_ERROR_BAD_STATE is reported as KORVI_ERROR_OPERATION_FAILED;
        // every other code goes through the general conversion.
        return error == TRACKER_ERROR_BAD_STATE ? KORVI_ERROR_OPERATION_FAILED : korvi_error_from_tracker_error(error);
    });
}

KORVI_EXPORT korvi_error_t korvi_get_output_frequency(korvi_device_t* device, float* frequency) {
    return frequency_call(device, frequency != NULL, "korvi_get_output_frequency", [=](bool pairs) {
        tracker_error_t error;
        if (pairs) {
            uint32_t output = 0, internal = 0;
            // The internal value is read but discarded, and *frequency is written only on success.
            error = tracker_get_frequencies(device->tracker, &output, &internal);
            if (error == TRACKER_ERROR_NO_ERROR) {
                *frequency = float(output);
            }
        } else {
            // Float path: the tracker writes the caller's float directly.
            error = tracker_get_output_frequency(device->tracker, frequency);
        }
        return korvi_error_from_tracker_error(error);
    });
}

// Pure computation with no device, no mutex and no tracker request; only a NULL mounting or area
// is reported, and it is logged against api.
KORVI_EXPORT korvi_error_t korvi_calculate_display_area_basic(korvi_api_t* api, float width, float height,
                                                              float horizontal_offset,
                                                              const korvi_geometry_mounting_t* mounting,
                                                              korvi_display_area_t* area) {
    const char* function = "korvi_calculate_display_area_basic";
    // With no API there is nothing to log to, so this refusal is silent.
    if (api == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    if (mounting == NULL || area == NULL) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_INVALID_PARAMETER, function);
    }
    // The result is written into the caller's area record and this step has no failure result;
    // width, height and offset are not range-checked here.
    calculate_display_area(width, height, horizontal_offset, mounting, area);
    return KORVI_ERROR_NO_ERROR;
}
