#include "error_names.h"

#include <stddef.h>
#include <stdio.h>

namespace {

struct error_text_t {
    korvi_error_t code;
    const char* name;
    const char* message;
};

const error_text_t kErrorTexts[] = {
    {KORVI_ERROR_NO_ERROR, "KORVI_ERROR_NO_ERROR", "No error."},
    {KORVI_ERROR_INTERNAL, "KORVI_ERROR_INTERNAL", "Internal error. Not recoverable. Please contact support."},
    {KORVI_ERROR_NOT_SUPPORTED, "KORVI_ERROR_NOT_SUPPORTED", "Attempt to use a feature which is not supported."},
    {KORVI_ERROR_NOT_AVAILABLE, "KORVI_ERROR_NOT_AVAILABLE", "No device is available."},
    {KORVI_ERROR_CONNECTION_FAILED, "KORVI_ERROR_CONNECTION_FAILED",
     "Connection to the eye tracker was lost or could not be established."},
    {KORVI_ERROR_TIMED_OUT, "KORVI_ERROR_TIMED_OUT", "The wait timed out after the specified time period."},
    {KORVI_ERROR_ALLOCATION_FAILED, "KORVI_ERROR_ALLOCATION_FAILED", "Memory could not be allocated."},
    {KORVI_ERROR_INVALID_PARAMETER, "KORVI_ERROR_INVALID_PARAMETER", "API usage error: Invalid parameter."},
    {KORVI_ERROR_CALIBRATION_ALREADY_STARTED, "KORVI_ERROR_CALIBRATION_ALREADY_STARTED",
     "API usage error: Calibration already started."},
    {KORVI_ERROR_CALIBRATION_NOT_STARTED, "KORVI_ERROR_CALIBRATION_NOT_STARTED",
     "API usage error: Calibration not started."},
    {KORVI_ERROR_ALREADY_SUBSCRIBED, "KORVI_ERROR_ALREADY_SUBSCRIBED", "API usage error: Already subscribed."},
    {KORVI_ERROR_NOT_SUBSCRIBED, "KORVI_ERROR_NOT_SUBSCRIBED", "API usage error: Not subscribed."},
    {KORVI_ERROR_OPERATION_FAILED, "KORVI_ERROR_OPERATION_FAILED", "Operation failed."},
    {KORVI_ERROR_CONFLICTING_API_INSTANCES, "KORVI_ERROR_CONFLICTING_API_INSTANCES",
     "API usage error: Conflicting API instances."},
    {KORVI_ERROR_CALIBRATION_BUSY, "KORVI_ERROR_CALIBRATION_BUSY", "Another device is currently calibrating."},
    {KORVI_ERROR_CALLBACK_IN_PROGRESS, "KORVI_ERROR_CALLBACK_IN_PROGRESS",
     "API usage error: An API function was called from within an API callback"},
    {KORVI_ERROR_TOO_MANY_SUBSCRIBERS, "KORVI_ERROR_TOO_MANY_SUBSCRIBERS", "Too many subscribers for requested stream"},
};

const error_text_t* find_error(korvi_error_t code) {
    for (const error_text_t& entry : kErrorTexts) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return NULL;
}

/* Texts for unknown codes are per thread: two threads naming unknown codes
 * at once must not overwrite each other's text. */
constexpr size_t kUnknownTextSize = 64;

} // namespace

const char* string_from_korvi_error(korvi_error_t error) {
    const error_text_t* entry = find_error(error);
    if (entry != NULL) {
        return entry->name;
    }
    thread_local char text[kUnknownTextSize];
    snprintf(text, sizeof(text), "Undefined korvi error (0x%x).", static_cast<unsigned>(error));
    text[sizeof(text) - 1] = '\0';
    return text;
}

const char* korvi_error_message(korvi_error_t error) {
    const error_text_t* entry = find_error(error);
    if (entry != NULL) {
        return entry->message;
    }
    thread_local char text[kUnknownTextSize];
    snprintf(text, sizeof(text), "Undefined error (0x%x). Please contact support.", static_cast<unsigned>(error));
    text[sizeof(text) - 1] = '\0';
    return text;
}
