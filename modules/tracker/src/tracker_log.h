#ifndef KORVI_TRACKER_LOG_H
#define KORVI_TRACKER_LOG_H

/* Logging helpers of the tracker module. Every failure line is the common
 * line (failure_line.h) at level 0. */

#include <stdarg.h>
#include <stdint.h>

#include "tracker_config.h"
#include "tracker_enums.h"

#define TRACKER_LOG_LINE_SIZE 256

/* Formats (cut to 255 characters) and hands the text to the record's
 * function; nothing when the record or its function is NULL. */
void internal_logf_ex(const tracker_custom_log_t* log, tracker_log_level_t level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* The same over an argument list. */
void internal_vlogf_ex(const tracker_custom_log_t* log, tracker_log_level_t level, const char* format, va_list args);

/* Logs one failure line for a non-zero error under the source name `file`
 * and returns the error unchanged; 0 returns at once. */
tracker_error_t logged_error_ex(const tracker_custom_log_t* log, tracker_error_t error, const char* file,
                                const char* function, int line);

#endif
