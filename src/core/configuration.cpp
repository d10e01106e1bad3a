/*
 * Translates between engine and tracker values for calibration and configuration. Each calibration
 * operation's tracker result goes through its own row of a table to become an engine error, and
 * eye selections are converted in both directions. A stored calibration blob is parsed into point
 * records that are handed one by one to a receiver. A display's size and mounting become three
 * corner positions, and a frequency becomes the device's integer. No function keeps state; each
 * works only from its arguments.
 */
#include "configuration.h"

#include <math.h>
#include <string.h>

#include "device.h"
#include "failure_log.h"
#include "sif_lock.h"

namespace {

// Short names, so that the rows of the table below line up in columns.
const korvi_error_t E0 = KORVI_ERROR_NO_ERROR;
const korvi_error_t E1 = KORVI_ERROR_INTERNAL;
const korvi_error_t E3 = KORVI_ERROR_NOT_SUPPORTED;
const korvi_error_t E5 = KORVI_ERROR_CONNECTION_FAILED;
const korvi_error_t E8 = KORVI_ERROR_INVALID_PARAMETER;
const korvi_error_t E10 = KORVI_ERROR_CALIBRATION_NOT_STARTED;
const korvi_error_t E13 = KORVI_ERROR_OPERATION_FAILED;
const korvi_error_t E15 = KORVI_ERROR_CALIBRATION_BUSY;

/* Indexed by tracker result 0..9; results 5, 6 and everything above 9 give
 * the internal error. */
const korvi_error_t kCalibrationMaps[CALIBRATION_MAP_COUNT][10] = {
    /*                 0    1    2    3    4    5    6    7    8    9 */
    /* start */ {E0, E1, E1, E1, E5, E1, E1, E1, E5, E15},
    /* stop */ {E0, E1, E1, E1, E5, E1, E1, E1, E5, E10},
    /* collect */ {E0, E1, E1, E8, E5, E1, E1, E13, E5, E10},
    /* collect eye */ {E0, E1, E3, E8, E5, E1, E1, E13, E5, E10},
    /* discard */ {E0, E1, E1, E8, E5, E1, E1, E1, E5, E10},
    /* discard eye */ {E0, E1, E3, E8, E5, E1, E1, E1, E5, E10},
    /* clear */ {E0, E1, E1, E1, E5, E1, E1, E1, E5, E10},
    /* compute */ {E0, E1, E1, E1, E5, E1, E1, E13, E5, E10},
    /* compute eye */ {E0, E1, E3, E1, E5, E1, E1, E13, E5, E10},
    /* apply */ {E0, E13, E1, E13, E5, E1, E1, E13, E5, E15},
};

// Assembles a little-endian 32-bit value byte by byte, so the result depends on neither the host's
// byte order nor the pointer's alignment. memcpy then reinterprets the unsigned bits as a signed
// value.
int32_t read_s32(const unsigned char* p) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    int32_t s;
    memcpy(&s, &v, sizeof s);
    return s;
}

// Reinterprets the same four bytes as the bit pattern of a float.
float read_float(const unsigned char* p) {
    const int32_t bits = read_s32(p);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// Bytes per calibration point in the blob; the parser reads fields at offsets up to 32 within each
// point.
const size_t kPointSize = 40;

}  // namespace

korvi_error_t calibration_result(calibration_map_t map, tracker_error_t error) {
    const uint32_t value = uint32_t(error);
    // Both indices are checked so that an out-of-range map or result gives the internal error
    // instead of a read outside the table. For example, the collect row with result 7 gives
    // KORVI_ERROR_OPERATION_FAILED.
    if (uint32_t(map) >= CALIBRATION_MAP_COUNT || value >= 10) {
        return KORVI_ERROR_INTERNAL;
    }
    return kCalibrationMaps[map][value];
}

// Engine values 0, 1 and 2 become left, right and both; any other value returns false so the
// caller can reject it.
bool tracker_eye_from_korvi(korvi_enabled_eye_t eye, tracker_enabled_eye_t* out) {
    switch (int32_t(eye)) {
        case 0: *out = TRACKER_ENABLED_EYE_LEFT; return true;
        case 1: *out = TRACKER_ENABLED_EYE_RIGHT; return true;
        case 2: *out = TRACKER_ENABLED_EYE_BOTH; return true;
        default: return false;
    }
}

// Tracker values 1 and 2 are left and right; every other value becomes both.
korvi_enabled_eye_t korvi_eye_from_tracker(tracker_enabled_eye_t eye) {
    switch (int32_t(eye)) {
        case 1: return KORVI_ENABLED_EYE_LEFT;
        case 2: return KORVI_ENABLED_EYE_RIGHT;
        default: return KORVI_ENABLED_EYE_BOTH;
    }
}

// Stored 0 and 1 map to validities 1 and 2; any other stored value gives validity 0.
korvi_calibration_eye_validity_t calibration_validity_from_stored(int32_t stored) {
    return stored == 0   ? KORVI_CALIBRATION_EYE_VALIDITY_1
           : stored == 1 ? KORVI_CALIBRATION_EYE_VALIDITY_2
                         : KORVI_CALIBRATION_EYE_VALIDITY_0;
}

korvi_error_t calibration_parse_blob(const unsigned char* data, size_t size, korvi_calibration_point_receiver receiver,
                                     void* user_data) {
    // The offset and count come from the device: the whole table must lie
    // inside the blob before any point is read.
    const int32_t offset = read_s32(data);
    // size < 8 is tested before size - 8 is computed, so the subtraction cannot wrap. For example,
    // with size 100, offsets up to 92 pass, which puts the count at bytes offset+4 to offset+7 and
    // the table at offset+8.
    if (offset < 0 || size < 8 || size_t(offset) > size - 8) {
        return KORVI_ERROR_OPERATION_FAILED;
    }
    const size_t table = 8 + size_t(offset);
    const int32_t count = read_s32(data + 4 + offset);
    // Dividing the room left after the table start by the point size keeps the check free of
    // overflow; for example, 100 bytes left allow at most 2 points.
    if (count < 0 || size_t(count) > (size - table) / kPointSize) {
        return KORVI_ERROR_OPERATION_FAILED;
    }
    for (int32_t i = 0; i < count; ++i) {
        const unsigned char* p = data + table + kPointSize * size_t(i);
        korvi_calibration_point_data_t point;
        // Bytes 20 to 23 and 36 to 39 of each point are not read.
        point.point_x = read_float(p);
        point.point_y = read_float(p + 4);
        point.left_x = read_float(p + 8);
        point.left_y = read_float(p + 12);
        point.left_validity = calibration_validity_from_stored(read_s32(p + 16));
        point.right_x = read_float(p + 24);
        point.right_y = read_float(p + 28);
        point.right_validity = calibration_validity_from_stored(read_s32(p + 32));
        receiver(&point, user_data);
    }
    return KORVI_ERROR_NO_ERROR;
}

void calculate_display_area(float width, float height, float horizontal_offset,
                            const korvi_geometry_mounting_t* mounting, korvi_display_area_t* area) {
    // The corners start in the display's frame: centred on the mounting point shifted by the
    // horizontal offset, top edge at height and bottom edge at 0, then moved back by the first
    // mounting offset.
    const float px = mounting->offset_a_x, py = mounting->offset_a_y, pz = mounting->offset_a_z;
    const float corners[3][3] = {
        {-width / 2 - px - horizontal_offset, height - py, -pz},
        {width / 2 - px - horizontal_offset, height - py, -pz},
        {-width / 2 - px - horizontal_offset, -py, -pz},
    };
    // The angle is converted from degrees to radians, and the rotation turns y and z about the x
    // axis before the second offset is added, so x changes only by that offset. At 0 degrees, c is
    // 1 and s is 0, and each corner is only shifted.
    const double angle = double(mounting->angle_degrees) * 0.017453292519943295;
    const float c = float(cos(angle));
    const float s = float(sin(angle));
    float out[3][3];
    for (int i = 0; i < 3; ++i) {
        const float x = corners[i][0], y = corners[i][1], z = corners[i][2];
        out[i][0] = x + mounting->offset_b_x;
        out[i][1] = y * c - z * s + mounting->offset_b_y;
        out[i][2] = y * s + z * c + mounting->offset_b_z;
    }
    area->top_left_x = out[0][0];
    area->top_left_y = out[0][1];
    area->top_left_z = out[0][2];
    area->top_right_x = out[1][0];
    area->top_right_y = out[1][1];
    area->top_right_z = out[1][2];
    area->bottom_left_x = out[2][0];
    area->bottom_left_y = out[2][1];
    area->bottom_left_z = out[2][2];
}

bool frequency_to_device_integer(float frequency, uint32_t* out) {
    // Truncating a value outside uint32's range is undefined; such a value
    // matches no listed frequency.
    if (!(frequency >= 0.0f) || !(frequency < 4294967296.0f)) {
        return false;
    }
    *out = uint32_t(frequency);
    return true;
}
