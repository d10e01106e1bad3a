/*
 * Maps each transport error code to its name through the TRANSPORT_ERROR_LIST macro, and builds
 * the standard failure line that is handed to a log callback.
 */
#include "transport_log.h"

#include "failure_line.h"

const char* transport_string_from_error(transport_error_t error) {
    switch (error) { TRANSPORT_ERROR_LIST(KORVI_ENUM_NAME_CASE) }
    // Any code outside the list falls through to this fixed name.
    return "Unknown transport error";
}

void transport_log_failure(transport_log_callback_t callback, void* user, const char* file, int line,
                           transport_error_t error, const char* function) {
    if (callback == nullptr) {
        return;
    }
    char text[KORVI_FAILURE_LINE_SIZE];
    if (korvi_format_failure_line(text, file, line, transport_string_from_error(error), static_cast<uint32_t>(error),
                                  function)) {
        callback(user, TRANSPORT_LOG_LEVEL_ERROR, text);
    }
}
