/*
 * Formats tracker log text in fixed stack buffers and hands each finished line to the caller's log
 * record. logged_error_ex returns the error it was given, so a call to it can stand inside a
 * return statement.
 */
#include "tracker_log.h"

#include <stdarg.h>
#include <stdio.h>

#include "failure_line.h"
#include "tracker.h"

void internal_vlogf_ex(const tracker_custom_log_t* log, tracker_log_level_t level, const char* format, va_list args) {
    if (!log || !log->log_func) return;
    char text[TRACKER_LOG_LINE_SIZE];
    const int n = vsnprintf(text, sizeof text, format, args);
    // A negative result means the formatting itself failed, so the message is dropped rather than
    // passing on a partly written buffer.
    if (n < 0) return;
    text[sizeof text - 1] = '\0';
    log->log_func(log->user_data, level, text);
}

void internal_logf_ex(const tracker_custom_log_t* log, tracker_log_level_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    internal_vlogf_ex(log, level, format, args);
    va_end(args);
}

tracker_error_t logged_error_ex(const tracker_custom_log_t* log, tracker_error_t error, const char* file,
                                const char* function, int line) {
    if (error == TRACKER_ERROR_NO_ERROR) return error;
    if (!log || !log->log_func) return error;
    char text[KORVI_FAILURE_LINE_SIZE];
    // If the failure line cannot be built, nothing is logged, but the error is still returned to
    // the caller.
    if (korvi_format_failure_line(text, file, line, tracker_string_from_error(error), uint32_t(error), function))
        log->log_func(log->user_data, TRACKER_LOG_LEVEL_ERROR, text);
    return error;
}
