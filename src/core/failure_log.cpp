/*
 * Routes failure lines into the API context's log. internal_log_failure formats one line on the
 * stack, and korvi_logged_error names an engine error, logs it at level 0 and hands the code back
 * to its caller.
 */
#include "failure_log.h"

#include <stddef.h>

#include "api_context.h"
#include "error_names.h"

void internal_log_failure(korvi_api_t* api, korvi_log_level_t level, const char* file, int line, const char* error_name,
                          uint32_t code, const char* function_name) {
    char text[KORVI_FAILURE_LINE_SIZE];
    // When formatting reports failure, nothing is logged.
    if (korvi_format_failure_line(text, file, line, error_name, code, function_name)) {
        internal_api_log(api, level, text);
    }
}

korvi_error_t korvi_logged_error(korvi_api_t* api, korvi_error_t error, const char* file, int line,
                                 const char* function_name) {
    if (error != KORVI_ERROR_NO_ERROR) {
        internal_log_failure(api, 0, file, line, string_from_korvi_error(error), static_cast<uint32_t>(error),
                             function_name);
    }
    return error;
}
