/*
 * Defines, for each record type, the column tables that turn buffered records into a Get's struct.
 * Each entry pairs a field name with the field's offset in the record, its host class and its
 * number of elements. Entries are listed in the order the struct fields are returned, and
 * column_fill reads each entry at its offset in every record. The per-eye macros expand to the
 * same fields for the left and right eye, prefixing each name and taking offsets inside the named
 * eye member. Each count is derived from its array, so a table and its count stay in step.
 */
#include "column_tables.h"

#include <stddef.h>

#include "korvi_nyr_records.h"
#include "stream_images.h"

// Divides the whole array's size by one element's size, so it counts entries only when given an
// array, not a pointer.
#define COUNT_OF(table) (sizeof table / sizeof table[0])

// The fields of one eye, at the offset of the eye in the record.
#define GAZE_EYE(side, eye)                                                                                            \
    {side "gaze_point_on_display_area", offsetof(KorviNyrGazeData, eye.gaze_point_on_display_area), COLUMN_SINGLE, 2}, \
        {side "gaze_point_in_user_coordinate_system",                                                                  \
         offsetof(KorviNyrGazeData, eye.gaze_point_in_user_coordinate_system), COLUMN_SINGLE, 3},                      \
        {side "gaze_point_validity", offsetof(KorviNyrGazeData, eye.gaze_point_validity), COLUMN_LOGICAL, 1},          \
        {side "pupil_diameter", offsetof(KorviNyrGazeData, eye.pupil_diameter), COLUMN_SINGLE, 1},                     \
        {side "pupil_validity", offsetof(KorviNyrGazeData, eye.pupil_validity), COLUMN_LOGICAL, 1},                    \
        {side "gaze_origin_in_user_coordinate_system",                                                                 \
         offsetof(KorviNyrGazeData, eye.gaze_origin_in_user_coordinate_system), COLUMN_SINGLE, 3},                     \
        {side "gaze_origin_in_trackbox_coordinate_system",                                                             \
         offsetof(KorviNyrGazeData, eye.gaze_origin_in_trackbox_coordinate_system), COLUMN_SINGLE, 3},                 \
    {                                                                                                                  \
        side "gaze_origin_validity", offsetof(KorviNyrGazeData, eye.gaze_origin_validity), COLUMN_LOGICAL, 1           \
    }

// Two time stamps plus eight fields per eye make 18 fields. For example,
// left_gaze_point_in_user_coordinate_system becomes an N x 3 single matrix, and
// left_gaze_point_validity an N x 1 logical one.
const column_t gaze_columns[] = {
    {"device_time_stamp", offsetof(KorviNyrGazeData, device_time_stamp), COLUMN_UINT64, 1},
    {"system_time_stamp", offsetof(KorviNyrGazeData, system_time_stamp), COLUMN_UINT64, 1},
    GAZE_EYE("left_", left_eye),
    GAZE_EYE("right_", right_eye),
};
// Computed here, where the array's full size is known; users of the extern array see only this
// count.
const size_t gaze_column_count = COUNT_OF(gaze_columns);

// The same pattern as GAZE_EYE, applied to the eye members of KorviNyrHMDGazeData: eight fields
// per eye, each name prefixed with side and each offset taken inside that eye.
#define HMD_EYE(side, eye)                                                                                            \
    {side "gaze_direction_unit_vector", offsetof(KorviNyrHMDGazeData, eye.gaze_direction_unit_vector), COLUMN_SINGLE, \
     3},                                                                                                              \
        {side "gaze_direction_validity", offsetof(KorviNyrHMDGazeData, eye.gaze_direction_validity), COLUMN_LOGICAL,  \
         1},                                                                                                          \
        {side "gaze_origin_position_in_hmd_coordinates",                                                              \
         offsetof(KorviNyrHMDGazeData, eye.gaze_origin_position_in_hmd_coordinates), COLUMN_SINGLE, 3},               \
        {side "gaze_origin_validity", offsetof(KorviNyrHMDGazeData, eye.gaze_origin_validity), COLUMN_LOGICAL, 1},    \
        {side "pupil_diameter", offsetof(KorviNyrHMDGazeData, eye.pupil_diameter), COLUMN_SINGLE, 1},                 \
        {side "pupil_validity", offsetof(KorviNyrHMDGazeData, eye.pupil_validity), COLUMN_LOGICAL, 1},                \
        {side "pupil_position_in_tracking_area", offsetof(KorviNyrHMDGazeData, eye.pupil_position_in_tracking_area),  \
         COLUMN_SINGLE, 2},                                                                                           \
    {                                                                                                                 \
        side "pupil_position_validity", offsetof(KorviNyrHMDGazeData, eye.pupil_position_validity), COLUMN_LOGICAL, 1 \
    }

// Two time stamps plus eight fields per eye make 18 fields, in the order listed here.
const column_t hmd_gaze_columns[] = {
    {"device_time_stamp", offsetof(KorviNyrHMDGazeData, device_time_stamp), COLUMN_UINT64, 1},
    {"system_time_stamp", offsetof(KorviNyrHMDGazeData, system_time_stamp), COLUMN_UINT64, 1},
    HMD_EYE("left_", left_eye),
    HMD_EYE("right_", right_eye),
};
const size_t hmd_gaze_column_count = COUNT_OF(hmd_gaze_columns);

// Offsets are measured from the start of image_slot_t rather than the image, because column_fill
// walks the slots with stride sizeof(image_slot_t). #name makes the struct field name match the
// KorviNyrEyeImage member name.
#define IMAGE_FIELD(name, column_class) \
    { #name, offsetof(image_slot_t, image) + offsetof(KorviNyrEyeImage, name), column_class, 1 }

// The system time stamp comes before the device time stamp here, the reverse of the gaze tables;
// the struct's field order follows this list.
const column_t eye_image_columns[] = {
    IMAGE_FIELD(system_time_stamp, COLUMN_UINT64),
    IMAGE_FIELD(device_time_stamp, COLUMN_UINT64),
    IMAGE_FIELD(type, COLUMN_UINT32),
    IMAGE_FIELD(camera_id, COLUMN_UINT32),
    IMAGE_FIELD(width, COLUMN_UINT32),
    IMAGE_FIELD(height, COLUMN_UINT32),
    IMAGE_FIELD(bits_per_pixel, COLUMN_UINT32),
    IMAGE_FIELD(padding_per_pixel, COLUMN_UINT32),
};
const size_t eye_image_column_count = COUNT_OF(eye_image_columns);

// value and change_type are 32-bit fields, returned as uint32 with their bits unchanged. The two
// time stamps are returned as uint64.
const column_t external_signal_columns[] = {
    {"value", offsetof(KorviNyrExternalSignalData, value), COLUMN_UINT32, 1},
    {"device_time_stamp", offsetof(KorviNyrExternalSignalData, device_time_stamp), COLUMN_UINT64, 1},
    {"system_time_stamp", offsetof(KorviNyrExternalSignalData, system_time_stamp), COLUMN_UINT64, 1},
    {"change_type", offsetof(KorviNyrExternalSignalData, change_type), COLUMN_UINT32, 1},
};
const size_t external_signal_column_count = COUNT_OF(external_signal_columns);

// All three fields are 64-bit stamps, each returned as an N x 1 uint64 column.
const column_t time_sync_columns[] = {
    {"system_request_time_stamp", offsetof(KorviNyrTimeSynchronizationData, system_request_time_stamp), COLUMN_UINT64,
     1},
    {"device_time_stamp", offsetof(KorviNyrTimeSynchronizationData, device_time_stamp), COLUMN_UINT64, 1},
    {"system_response_time_stamp", offsetof(KorviNyrTimeSynchronizationData, system_response_time_stamp), COLUMN_UINT64,
     1},
};
const size_t time_sync_column_count = COUNT_OF(time_sync_columns);
