/*
 * Names discovery error codes and writes failure lines to the caller's log; discovery_log_failure
 * names its error through string_from_discovery_error.
 */
#include "enumeration.h"
#include "enumeration_internal.h"
#include "failure_line.h"
#include "unknown_code.h"

const char* string_from_discovery_error(discovery_error_t error) {
    switch (error) { DISCOVERY_ERROR_LIST(KORVI_ENUM_NAME_CASE) }
    // The buffer is thread_local, so text built in it outlives the call and no two threads share
    // it.
    thread_local char text[KORVI_UNKNOWN_CODE_TEXT_SIZE];
    return korvi_unknown_code_text(text, sizeof text, "Undefined korvi error", static_cast<unsigned>(error), ".");
}

void discovery_log_failure(const discovery_custom_log_t* log, const char* file, int line, discovery_error_t error,
                           const char* function) {
    // Without a log function the failure is dropped.
    if (log == nullptr || log->log_function == nullptr) return;
    char text[KORVI_FAILURE_LINE_SIZE];
    // Nothing is logged when the line cannot be formatted.
    if (korvi_format_failure_line(text, file, line, string_from_discovery_error(error), static_cast<uint32_t>(error),
                                  function))
        log->log_function(log->user_data, DISCOVERY_LOG_LEVEL_ERROR, text);
}
