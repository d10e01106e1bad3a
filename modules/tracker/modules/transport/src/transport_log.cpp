#include "transport_log.h"

#include <stdio.h>

const char* transport_string_from_error(transport_error_t error)
{
    static const char* const names[] = {
        "TRANSPORT_ERROR_NO_ERROR",          "TRANSPORT_ERROR_INTERNAL",
        "TRANSPORT_ERROR_TIMED_OUT",         "TRANSPORT_ERROR_INVALID_PARAMETER",
        "TRANSPORT_ERROR_CONNECTION_FAILED", "TRANSPORT_ERROR_BUFFER_TOO_SMALL",
    };
    int value = static_cast<int>(error);
    if (value < 0 || value >= static_cast<int>(sizeof(names) / sizeof(names[0]))) {
        return "Unknown transport error";
    }
    return names[value];
}

void transport_log_failure(transport_log_callback_t callback, void* user, const char* file, int line,
                           transport_error_t error, const char* function)
{
    if (callback == nullptr) {
        return;
    }
    char text[256];
    int length = snprintf(text, sizeof(text), "%s(%i): error \"%s\" (%08x) in function \"%s\"", file, line,
                          transport_string_from_error(error), static_cast<unsigned>(error), function);
    if (length <= 0 || length > 255) {
        return;
    }
    callback(user, TRANSPORT_LOG_LEVEL_ERROR, text);
}
