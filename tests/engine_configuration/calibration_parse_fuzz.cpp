/* Device-given calibration blobs through the parser: any offset and count.
 * Nothing may read outside the blob; every point handed out lies inside it. */
#include <stdint.h>
#include <stddef.h>

#include "configuration.h"

namespace {

void receive(const korvi_calibration_point_data_t* point, void* user) {
    size_t* count = static_cast<size_t*>(user);
    ++*count;
    if (point->left_validity > 2 || point->right_validity > 2) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    size_t count = 0;
    const korvi_error_t result = calibration_parse_blob(data, size, receive, &count);
    if (result != KORVI_ERROR_NO_ERROR && count != 0) __builtin_trap();
    if (count * 40 + 8 > size) __builtin_trap();
    return 0;
}
