// The models whose firmware this layer refuses, and firmware versions read
// and compared without trusting the library's texts.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "korvi_nyr_firmware_internal.h"

namespace {

// Compared in this order, by their first five characters.
const char* const not_supported_serial_prefixes[] = {"QM7K4", "QM7J2", "QM7C4", "QM7H7", "QM7E6",
                                                     "QM7D2", "QM7B3", "QM7F8", "QM7G5", "QM7M3"};
const size_t kPrefixLength = 5;

// One number of a version: digits after optional blanks and sign, within
// int32's range. Advances *text past it.
bool read_number(const char** text, int32_t* out) {
    char* end = nullptr;
    errno = 0;
    const long value = strtol(*text, &end, 10);
    if (end == *text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<int32_t>(value);
    *text = end;
    return true;
}

}  // namespace

int fwupgrade_serial_refused(const char* serial_number) {
    if (serial_number == nullptr) return 0;
    for (const char* prefix : not_supported_serial_prefixes) {
        if (strncmp(serial_number, prefix, kPrefixLength) == 0) return 1;
    }
    return 0;
}

int fwupgrade_parse_version(const char* text, int32_t version[3]) {
    if (text == nullptr) return 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*text != '.') return 0;
            ++text;
        }
        if (!read_number(&text, &version[i])) return 0;
    }
    return 1;
}

int32_t fwupgrade_compare_versions(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE;
    if (strcmp(a, b) == 0) return KORVI_NYR_FIRMWARE_VERSION_SAME;
    int32_t first[3], second[3];
    if (!fwupgrade_parse_version(a, first) || !fwupgrade_parse_version(b, second)) {
        return KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE;
    }
    for (int i = 0; i < 3; ++i) {
        if (first[i] != second[i]) {
            return first[i] > second[i] ? KORVI_NYR_FIRMWARE_VERSION_NEWER : KORVI_NYR_FIRMWARE_VERSION_OLDER;
        }
    }
    return KORVI_NYR_FIRMWARE_VERSION_SAME;
}
