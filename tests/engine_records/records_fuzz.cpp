/* Device-sent values through the record builders and derivations: image
 * headers with any dimensions and sizes, notifications of any kind and value
 * type, gaze histories with any time stamps and validities, time-sync
 * samples with any times. Nothing may trap, overflow or read out of bounds. */
#include <stdint.h>
#include <string.h>

#include "derived_streams.h"
#include "stream_records.h"

namespace {

template <typename T>
bool take(const uint8_t*& data, size_t& size, T* out) {
    if (size < sizeof(T)) return false;
    memcpy(out, data, sizeof(T));
    data += sizeof(T);
    size -= sizeof(T);
    return true;
}

// The decoder only ever stores its enumerators: raw bytes in an enumeration
// field would be a state no tracker hands over (and undefined to load).
template <typename Enum>
void keep_in(Enum* value, int32_t first, int32_t last) {
    static_assert(sizeof(Enum) == sizeof(int32_t), "enumerations are stored as 32-bit values");
    int32_t raw = 0;
    memcpy(&raw, value, sizeof raw);
    const int64_t span = int64_t(last) - first + 1;
    *value = Enum(first + int32_t(((int64_t(raw) % span) + span) % span));
}

void keep_presences(tracker_gaze_data_t* record) {
    tracker_optional_u32_t* items[] = {&record->column_14, &record->extra_1,   &record->extra_2,
                                       &record->column_17, &record->extra_3,   &record->extra_4,
                                       &record->column_20, &record->column_22, &record->column_21};
    for (tracker_optional_u32_t* item : items) keep_in(&item->presence, 0, 1);
    keep_in(&record->column_23.presence, 0, 1);
    keep_in(&record->column_24.presence, 0, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tracker_image_t image;
    if (take(data, size, &image)) {
        korvi_image_t out;
        build_image(&image, nullptr, 0, &out);
    }
    tracker_diagnostics_image_t diagnostics;
    if (take(data, size, &diagnostics)) {
        korvi_diagnostics_image_t out;
        build_diagnostics_image(&diagnostics, nullptr, INT64_MAX / 4, &out);
    }
    tracker_notification_t notification;
    if (take(data, size, &notification)) {
        keep_in(&notification.type, TRACKER_NOTIFICATION_TYPE_CALIBRATION_MODE_ENTERED,
                TRACKER_NOTIFICATION_TYPE_EYE_TRACKING_MODE_CHANGED);
        keep_in(&notification.value_type, TRACKER_NOTIFICATION_VALUE_TYPE_NONE, TRACKER_NOTIFICATION_VALUE_TYPE_TEXT);
        korvi_notification_t out;
        build_notification(&notification, &out);
    }
    tracker_display_area_t area;
    float matrix[4][4] = {};
    float tilt = 0;
    if (take(data, size, &area)) create_view_matrix_and_tilting_angle(&area, matrix, &tilt);

    static tracker_gaze_data_t history[GAZE_HISTORY_SIZE];
    memset(history, 0, sizeof history);
    presence_derivation_t presence = {-1, 0};
    syncport_derivation_t syncport = {false, 0};
    one_euro_filter_t filters[4];
    memset(filters, 0, sizeof filters);
    for (one_euro_filter_t& f : filters) one_euro_filter_configure(&f);
    float foveated[2] = {0, 0};
    int32_t index = 0;
    tracker_gaze_data_t record;
    while (take(data, size, &record)) {
        // Time stamps stay where the builders' sums cannot overflow.
        record.timestamp_us %= INT64_C(1) << 60;
        keep_presences(&record);
        history[index] = record;
        presence_entry_t presence_entry;
        derive_presence(&presence, history, index, &presence_entry);
        syncport_entry_t syncport_entry;
        derive_syncport(&syncport, &record, &syncport_entry);
        korvi_gaze_point_t point;
        build_gaze_point(&record, 0, false, filters, &point);
        korvi_gaze_origin_t origin;
        build_gaze_origin(history, index, matrix, 0, &origin);
        korvi_foveated_rendering_gaze_point_t fovea;
        build_foveated_gaze_point(&record, 0, foveated, &fovea);
        index = (index + 1) % GAZE_HISTORY_SIZE;
    }
    time_offset_state_t time = {};
    tracker_timesync_t sample;
    while (take(data, size, &sample)) {
        sample.system_request_time %= INT64_C(1) << 60;
        // The system clock runs forwards: the response follows the request.
        sample.system_response_time = sample.system_request_time + (sample.system_response_time & 0xffff);
        sample.tracker_time %= INT64_C(1) << 60;
        time_offset_add_sample(&time, &sample);
    }
    return 0;
}
