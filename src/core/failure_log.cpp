#include "failure_log.h"

#include <stddef.h>

#include "api_context.h"
#include "error_names.h"

const char* korvi_file_basename(const char* path) {
    if (path == NULL) {
        return "";
    }
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

void internal_log_failure(korvi_api_t* api, korvi_log_level_t level, const char* file, int line,
                          const char* error_name, uint32_t code, const char* function_name) {
    internal_logf(api, level, "%s(%i): error \"%s\" (%08x) in function \"%s\"", korvi_file_basename(file), line,
                  error_name != NULL ? error_name : "", code, function_name != NULL ? function_name : "");
}

korvi_error_t korvi_logged_error(korvi_api_t* api, korvi_error_t error, const char* file, int line,
                                 const char* function_name) {
    if (error != KORVI_ERROR_NO_ERROR) {
        internal_log_failure(api, 0, file, line, string_from_korvi_error(error), static_cast<uint32_t>(error),
                             function_name);
    }
    return error;
}
