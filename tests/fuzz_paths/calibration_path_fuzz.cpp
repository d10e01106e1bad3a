// Calibration blobs as a device hands them back, through the engine's entry
// point korvi_calibration_parse with an API context.
//
// Besides "no crash" it checks, and aborts when one fails: the call succeeds
// exactly when the point table the blob announces (a little-endian offset,
// then a count at that offset) lies wholly inside the blob; points are
// delivered only then, as many as announced, in order, and each point's
// coordinates are the blob's own bytes at that point's place.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_input.h"
#include "korvi.h"

namespace {

constexpr size_t kPointBytes = 40;

korvi_api_t* api = nullptr;

struct walk_t {
    const uint8_t* table;
    size_t delivered;
};

void fail(const char* what) { fuzz_input::fail("calibration path", what); }

int32_t little_endian_s32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

bool same_float(float value, const uint8_t* p) {
    const int32_t bits = little_endian_s32(p);
    return memcmp(&value, &bits, sizeof value) == 0;
}

void on_point(const korvi_calibration_point_data_t* point, void* user) {
    walk_t* walk = static_cast<walk_t*>(user);
    const uint8_t* p = walk->table + kPointBytes * walk->delivered;
    ++walk->delivered;
    if (!same_float(point->point_x, p) || !same_float(point->point_y, p + 4) || !same_float(point->left_x, p + 8) ||
        !same_float(point->left_y, p + 12) || !same_float(point->right_x, p + 24) ||
        !same_float(point->right_y, p + 28)) {
        fail("a point whose coordinates are not the blob's bytes at its place");
    }
    const int32_t validities[] = {int32_t(point->left_validity), int32_t(point->right_validity)};
    for (int32_t v : validities) {
        if (v < 0 || v > 2) fail("a validity outside the enumeration");
    }
}

void ignore_log(void*, korvi_log_level_t, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const korvi_custom_log_t log = {nullptr, ignore_log};
    if (korvi_api_create(&api, nullptr, &log) != KORVI_ERROR_NO_ERROR) fail("no API context");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that any read past the blob is caught.
    uint8_t* blob = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
    if (blob == nullptr) return 0;
    if (size > 0) memcpy(blob, data, size);

    bool table_inside = false;
    int64_t announced = -1;
    walk_t walk = {nullptr, 0};
    if (size >= 8) {
        const int64_t offset = little_endian_s32(blob);
        if (offset >= 0 && uint64_t(offset) + 8 <= size) {
            announced = little_endian_s32(blob + 4 + offset);
            walk.table = blob + 8 + offset;
            const uint64_t room = size - 8 - uint64_t(offset);
            table_inside = announced >= 0 && uint64_t(announced) * kPointBytes <= room;
        }
    }
    const korvi_error_t result = korvi_calibration_parse(api, blob, size, on_point, &walk);
    if (size < 8) {
        if (result != KORVI_ERROR_INVALID_PARAMETER) fail("a blob shorter than its header is not refused");
    } else if (table_inside) {
        if (result != KORVI_ERROR_NO_ERROR) fail("a table inside the blob is refused");
        if (int64_t(walk.delivered) != announced) fail("not as many points as announced");
    } else if (result == KORVI_ERROR_NO_ERROR || walk.delivered != 0) {
        fail("a table outside the blob is read");
    }
    free(blob);
    return 0;
}
