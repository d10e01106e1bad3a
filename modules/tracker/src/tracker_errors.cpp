#include <stdio.h>

#include "tracker.h"

namespace {

const char* const kErrorNames[] = {
    "TRACKER_ERROR_NO_ERROR",
    "TRACKER_ERROR_INTERNAL",
    "TRACKER_ERROR_NOT_SUPPORTED",
    "TRACKER_ERROR_INVALID_PARAMETER",
    "TRACKER_ERROR_CONNECTION_FAILED",
    "TRACKER_ERROR_BUFFER_TOO_SMALL",
    "TRACKER_ERROR_ALLOCATION_FAILED",
    "TRACKER_ERROR_OPERATION_FAILED",
    "TRACKER_ERROR_FIRMWARE_NO_RESPONSE",
    "TRACKER_ERROR_BAD_STATE",
    "TRACKER_ERROR_TOO_MANY_SUBSCRIBERS",
};

}  // namespace

const char* tracker_string_from_error(tracker_error_t error) {
    const unsigned value = unsigned(error);
    if (value < sizeof kErrorNames / sizeof kErrorNames[0]) return kErrorNames[value];
    // Per thread: the pump and request threads log at the same time.
    static thread_local char text[64];
    snprintf(text, sizeof text, "Undefined tracker error (0x%x).", value);
    text[sizeof text - 1] = '\0';
    return text;
}
