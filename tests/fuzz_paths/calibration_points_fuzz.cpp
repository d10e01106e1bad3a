// Calibration blobs through the research layer's calibration-point
// conversion: the engine's parse, the sort by stored position bytes and the
// conversion to the research record, with a capacity taken from the input.
//
// Besides "no crash" it checks, and aborts when one fails: the reported count
// is what the engine's own parse counts; points are written only when they all
// fit, never past the capacity; written points are sorted by the bytes of
// their positions and carry validities of the research enumeration; 15 comes
// exactly when some but not all points would fit.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "korvi.h"
#include "korvi_nyr_calibration_points_internal.h"

namespace {

korvi_api_t* api = nullptr;

void fail(const char* what) { fuzz_input::fail("calibration points", what); }

void ignore_log(void*, korvi_log_level_t, const char*) {}

void count_point(const korvi_calibration_point_data_t*, void* user) { ++*static_cast<int32_t*>(user); }

void position_bytes(const float xy[2], uint8_t out[8]) {
    for (int i = 0; i < 2; ++i) {
        uint32_t bits;
        memcpy(&bits, &xy[i], sizeof bits);
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = uint8_t(bits >> (8 * b));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const korvi_custom_log_t log = {nullptr, ignore_log};
    if (korvi_api_create(&api, nullptr, &log) != KORVI_ERROR_NO_ERROR) fail("no API context");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: the capacity (0..15, and 255 meaning no array at all).
    const bool no_array = data[0] == 255;
    const int32_t capacity = no_array ? 4 : int32_t(data[0] % 16);
    const size_t blob_size = size - 1;
    uint8_t* blob = static_cast<uint8_t*>(malloc(blob_size == 0 ? 1 : blob_size));
    if (blob == nullptr) return 0;
    if (blob_size > 0) memcpy(blob, data + 1, blob_size);

    int32_t expected = 0;
    const bool parsed = korvi_calibration_parse(api, blob, blob_size, count_point, &expected) == KORVI_ERROR_NO_ERROR;

    // One guard point past the capacity catches writes beyond it.
    std::vector<KorviNyrCalibrationPoint> points(size_t(capacity) + 1);
    KorviNyrCalibrationPoint guard;
    memset(&guard, 0xA5, sizeof guard);
    points[size_t(capacity)] = guard;
    int32_t count = -7;
    const KorviNyrStatus status =
        calibration_points_from_blob(api, blob, blob_size, no_array ? nullptr : points.data(), capacity, &count);
    free(blob);

    if (memcmp(&points[size_t(capacity)], &guard, sizeof guard) != 0) fail("a point written past the capacity");
    if (!parsed) {
        if (status == KORVI_NYR_STATUS_OK || status == KORVI_NYR_STATUS_BUFFER_TOO_SMALL)
            fail("success for a blob the engine refuses");
        return 0;
    }
    if (count != expected) fail("a count other than the engine's");
    const int32_t room = no_array ? 0 : capacity;
    const bool too_small = expected > 0 && room > 0 && expected > room;
    if ((status == KORVI_NYR_STATUS_BUFFER_TOO_SMALL) != too_small) fail("15 without a short buffer, or none with one");
    if (status != KORVI_NYR_STATUS_OK || no_array || expected > room) return 0;
    uint8_t before[8], after[8];
    for (int32_t i = 0; i < expected; ++i) {
        const KorviNyrCalibrationPoint& p = points[size_t(i)];
        const int32_t validities[] = {p.left_validity, p.right_validity};
        for (int32_t v : validities) {
            if (v < -1 || v > 2) fail("a validity outside the research enumeration");
        }
        if (i == 0) continue;
        position_bytes(points[size_t(i - 1)].position_on_display_area, before);
        position_bytes(p.position_on_display_area, after);
        if (memcmp(before, after, sizeof before) > 0) fail("points out of the order of their position bytes");
    }
    return 0;
}
