#ifndef KORVI_FAILURE_LOG_H
#define KORVI_FAILURE_LOG_H

/* The engine's failure lines: the common line (failure_line.h) through the
 * API's log sink. */

#include <stdint.h>

#include "failure_line.h"
#include "korvi_api.h"

/* Logs one failure line through the API's log sink at `level`; `error_name`
 * is the name of `code` in its own module's table. */
void internal_log_failure(korvi_api_t* api, korvi_log_level_t level, const char* file, int line, const char* error_name,
                          uint32_t code, const char* function_name);

/* Logs an engine failure (level 0, named by string_from_korvi_error) and
 * returns `error`; KORVI_ERROR_NO_ERROR returns at once without a line. */
korvi_error_t korvi_logged_error(korvi_api_t* api, korvi_error_t error, const char* file, int line,
                                 const char* function_name);

/* return KORVI_LOG_FAILURE(api, KORVI_ERROR_INVALID_PARAMETER, "korvi_get_display_area"); */
#define KORVI_LOG_FAILURE(api, error, function_name) \
    korvi_logged_error((api), (error), __FILE__, __LINE__, (function_name))

#endif
