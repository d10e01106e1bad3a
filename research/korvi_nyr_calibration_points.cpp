/*
 * Turns a calibration blob into the research layer's point records in two parses. The first only
 * counts the points. The second runs only when the caller's array has room for all of them, and
 * keeps at most that many. The kept points are then sorted by the bytes of their stored position
 * and converted field by field, validities through convert_fc_calibration_eye_validity.
 */
#include "korvi_nyr_calibration_points_internal.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "korvi_nyr_status.h"

namespace {

struct point_collector_t {
    std::vector<korvi_calibration_point_data_t> points;
    size_t room;
    int32_t count;

    // First parse: counts only, nothing is stored.
    static void count_point(const korvi_calibration_point_data_t*, void* user) {
        ++static_cast<point_collector_t*>(user)->count;
    }
    static void keep_point(const korvi_calibration_point_data_t* point, void* user) {
        point_collector_t* self = static_cast<point_collector_t*>(user);
        // Stops storing at room, so a second parse yielding more points than the first cannot
        // overrun the caller's array.
        if (self->points.size() < self->room) self->points.push_back(*point);
    }
};

/* The 8 bytes of a point's position as stored: x then y, each a little-endian
 * single-precision number. */
void position_bytes(const korvi_calibration_point_data_t& point, uint8_t out[8]) {
    const float xy[2] = {point.point_x, point.point_y};
    for (int i = 0; i < 2; ++i) {
        uint32_t bits;
        memcpy(&bits, &xy[i], sizeof bits);
        // Byte b of the 32-bit pattern, lowest first, so the key is the same on any host byte
        // order.
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = uint8_t(bits >> (8 * b));
    }
}

bool position_before(const korvi_calibration_point_data_t& a, const korvi_calibration_point_data_t& b) {
    uint8_t ka[8], kb[8];
    position_bytes(a, ka);
    position_bytes(b, kb);
    // Lexicographic on the bytes, not numeric: x = 0.5 (bytes 00 00 00 3F) sorts before x = 0.25
    // (bytes 00 00 80 3E) because the third byte 00 is less than 80.
    return memcmp(ka, kb, sizeof ka) < 0;
}

KorviNyrCalibrationPoint to_research(const korvi_calibration_point_data_t& point) {
    KorviNyrCalibrationPoint out;
    out.position_on_display_area[0] = point.point_x;
    out.position_on_display_area[1] = point.point_y;
    out.left_sample_position_on_display_area[0] = point.left_x;
    out.left_sample_position_on_display_area[1] = point.left_y;
    out.left_validity = convert_fc_calibration_eye_validity(int32_t(point.left_validity));
    out.right_sample_position_on_display_area[0] = point.right_x;
    out.right_sample_position_on_display_area[1] = point.right_y;
    out.right_validity = convert_fc_calibration_eye_validity(int32_t(point.right_validity));
    return out;
}

}  // namespace

KorviNyrStatus calibration_points_from_blob(korvi_api_t* api, const uint8_t* blob, size_t size,
                                            KorviNyrCalibrationPoint* points, int32_t capacity, int32_t* count) {
    point_collector_t collector = {{}, 0, 0};
    korvi_error_t error = korvi_calibration_parse(api, blob, size, point_collector_t::count_point, &collector);
    if (error != KORVI_ERROR_NO_ERROR) return convert_fc_error_code(error);
    *count = collector.count;
    // A missing array or a negative capacity counts as no room.
    const int32_t room = points != nullptr ? std::max<int32_t>(capacity, 0) : 0;
    // No points, or more than fit: only the count is returned. E.g. 5 points and capacity 3 give
    // count 5 and buffer too small, while capacity 0 gives count 5 and OK.
    if (collector.count == 0 || collector.count > room)
        return collector.count > 0 && room > 0 ? KORVI_NYR_STATUS_BUFFER_TOO_SMALL : KORVI_NYR_STATUS_OK;
    collector.room = size_t(room);
    error = korvi_calibration_parse(api, blob, size, point_collector_t::keep_point, &collector);
    // stable_sort keeps points with equal positions in parse order.
    std::stable_sort(collector.points.begin(), collector.points.end(), position_before);
    for (size_t i = 0; i < collector.points.size(); ++i) points[i] = to_research(collector.points[i]);
    // The second parse's error is converted only after the kept points are written to the array.
    return convert_fc_error_code(error);
}
