/*
 * Defines the research layer's C log_message for test programs: each call is formatted into a
 * fixed-size buffer and kept, prefixed with its level and a space, in one process-wide vector.
 */
#include "captured_log.h"

#include <stdarg.h>
#include <stdio.h>

#include "korvi_nyr_logging_internal.h"

namespace captured_log {

std::vector<std::string>& lines() {
    // A function-local static is built on first use, so a line logged before other files' static
    // objects are set up still finds the vector.
    static std::vector<std::string> kept;
    return kept;
}

}  // namespace captured_log

extern "C" void log_message(int32_t level, const char* format, ...) {
    char text[KORVI_NYR_LOG_LINE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    captured_log::lines().push_back(std::to_string(level) + " " + text);
}
