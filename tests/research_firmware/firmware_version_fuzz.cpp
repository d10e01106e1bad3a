/* Firmware version texts as the upgrade library hands them over, through the
 * range-checked reading and the comparison: any bytes, no overflow, and the
 * relation of two versions is the mirror of its reverse. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "korvi_nyr_firmware_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two texts, split at the first zero byte (the second may be empty).
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* zero = memchr(bytes, 0, size);
    const size_t first_length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size;
    const std::string a(bytes, first_length);
    const std::string b = first_length < size ? std::string(bytes + first_length + 1, size - first_length - 1) : "";
    int32_t version[3];
    fwupgrade_parse_version(a.c_str(), version);
    const int32_t forward = fwupgrade_compare_versions(a.c_str(), b.c_str());
    const int32_t backward = fwupgrade_compare_versions(b.c_str(), a.c_str());
    if (forward < 0 || forward > 3) __builtin_trap();
    const int32_t mirrored = forward == KORVI_NYR_FIRMWARE_VERSION_OLDER   ? KORVI_NYR_FIRMWARE_VERSION_NEWER
                             : forward == KORVI_NYR_FIRMWARE_VERSION_NEWER ? KORVI_NYR_FIRMWARE_VERSION_OLDER
                                                                           : forward;
    if (backward != mirrored) __builtin_trap();
    if (fwupgrade_compare_versions(a.c_str(), a.c_str()) != KORVI_NYR_FIRMWARE_VERSION_SAME) __builtin_trap();
    return 0;
}
