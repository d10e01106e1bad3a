#include <stdio.h>

#include "enumeration.h"
#include "enumeration_internal.h"

namespace {

// value, name
#define DISCOVERY_ERROR_MAP(X)                            \
    X(DISCOVERY_ERROR_NO_ERROR, "DISCOVERY_ERROR_NO_ERROR") \
    X(DISCOVERY_ERROR_INTERNAL, "DISCOVERY_ERROR_INTERNAL")

struct error_name_t {
    discovery_error_t code;
    const char* name;
};

#define DISCOVERY_ERROR_ROW(code, name) {code, name},
const error_name_t error_names[] = {DISCOVERY_ERROR_MAP(DISCOVERY_ERROR_ROW)};
#undef DISCOVERY_ERROR_ROW


const char* file_name_only(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

}  // namespace

const char* string_from_discovery_error(discovery_error_t error) {
    for (const error_name_t& row : error_names) {
        if (row.code == error) return row.name;
    }
    // One buffer per thread: the discovery thread and the host thread may
    // name unknown codes at the same time.
    thread_local char unknown_error_text[64];
    snprintf(unknown_error_text, sizeof unknown_error_text, "Undefined korvi error (0x%x).",
             static_cast<unsigned>(error));
    return unknown_error_text;
}

void discovery_log_failure(const discovery_custom_log_t* log, const char* file, int line, discovery_error_t error,
                           const char* function) {
    if (log == nullptr || log->log_function == nullptr) return;
    char text[256];
    snprintf(text, sizeof text, "%s(%i): error \"%s\" (%08x) in function \"%s\"",
             file_name_only(file != nullptr ? file : ""), line, string_from_discovery_error(error),
             static_cast<unsigned>(error), function != nullptr ? function : "");
    log->log_function(log->user_data, DISCOVERY_LOG_LEVEL_ERROR, text);
}
