#include "host_errors.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "mex.h"
#include "status_texts.h"

namespace {

// Host memory sized exactly for the formatted text; the host frees it when
// the call ends, which it does through the error below.
char* host_format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    int length = vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) length = 0;
    char* text = static_cast<char*>(mxMalloc(static_cast<size_t>(length) + 1));
    vsnprintf(text, static_cast<size_t>(length) + 1, format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace

void error_message(const char* name, const char* kind, const char* text, KorviNyrStatus status) {
    if (name == nullptr) name = "";
    if (kind == nullptr) kind = "";
    if (text == nullptr) text = "";
    char* identifier;
    char* message;
    if (status != 0) {
        char* status_text = static_cast<char*>(mxMalloc(KORVI_HOST_STATUS_TEXT_SIZE));
        get_error_code_message(status, status_text);
        identifier = host_format("%s:error%d", name, status);
        message = host_format("%s (error-%d): %s", name, status, status_text);
    } else {
        identifier = host_format("%s:%s", name, kind);
        message = host_format("%s: %s", name, text);
    }
    // The message goes through "%s": status and user texts may hold '%'.
    mexErrMsgIdAndTxt(identifier, "%s", message);
    abort();  // the host's error call never comes back
}
