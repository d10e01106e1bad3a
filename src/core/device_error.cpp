/*
 * Turns device error codes into their names for log lines, and into engine results for callers.
 */
#include "device_error.h"

#include "unknown_code.h"

const char* string_from_device_error(device_error_t error) {
    switch (error) { DEVICE_ERROR_LIST(KORVI_ENUM_NAME_CASE) }
    // Values outside the list are formatted into this per-thread buffer, which the thread's next
    // such call overwrites.
    thread_local char text[KORVI_UNKNOWN_CODE_TEXT_SIZE];
    return korvi_unknown_code_text(text, sizeof text, "Undefined device error", static_cast<unsigned>(error), ".");
}

// Firmware silence merges into connection failure; NOT_SUPPORTED, TIMED_OUT and unlisted codes
// become internal.
korvi_error_t korvi_error_from_device_error(device_error_t error) {
    switch (error) {
        case DEVICE_ERROR_NO_ERROR: return KORVI_ERROR_NO_ERROR;
        case DEVICE_ERROR_INVALID_PARAMETER: return KORVI_ERROR_INVALID_PARAMETER;
        case DEVICE_ERROR_CONNECTION_FAILED:
        case DEVICE_ERROR_FIRMWARE_NO_RESPONSE: return KORVI_ERROR_CONNECTION_FAILED;
        case DEVICE_ERROR_ALLOCATION_FAILED: return KORVI_ERROR_ALLOCATION_FAILED;
        case DEVICE_ERROR_NOT_AVAILABLE: return KORVI_ERROR_NOT_AVAILABLE;
        default: return KORVI_ERROR_INTERNAL;
    }
}
