/*
 * Formats the shared failure line from a folder-less file name and reports whether the whole line
 * fit.
 */
#include "failure_line.h"

#include <stdio.h>

const char* korvi_file_basename(const char* path) {
    if (path == NULL) return "";
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

int korvi_format_failure_line(char* text, const char* file, int line, const char* error_name, uint32_t code,
                              const char* function) {
    const int length = snprintf(text, KORVI_FAILURE_LINE_SIZE, "%s(%i): error \"%s\" (%08x) in function \"%s\"",
                                korvi_file_basename(file), line, error_name != NULL ? error_name : "",
                                static_cast<unsigned>(code), function != NULL ? function : "");
    // snprintf returns the length the whole text would take, so 256 or more means it was cut, and
    // a negative value means formatting failed.
    return length > 0 && length < KORVI_FAILURE_LINE_SIZE;
}
