#include "error_names.h"

#include <stddef.h>
#include <stdio.h>

namespace {

/* Texts for unknown codes are per thread: two threads naming unknown codes
 * at once must not overwrite each other's text. */
constexpr size_t kUnknownTextSize = 64;

const char* format_unknown(char (&text)[kUnknownTextSize], const char* format, korvi_error_t error) {
    snprintf(text, sizeof(text), format, static_cast<unsigned>(error));
    text[sizeof(text) - 1] = '\0';
    return text;
}

}  // namespace

const char* string_from_korvi_error(korvi_error_t error) {
    switch (error) { KORVI_ERROR_LIST(KORVI_ENUM_NAME_CASE) }
    thread_local char text[kUnknownTextSize];
    return format_unknown(text, "Undefined korvi error (0x%x).", error);
}

const char* korvi_error_message(korvi_error_t error) {
    switch (error) { KORVI_ERROR_LIST(KORVI_ENUM_TEXT_CASE) }
    thread_local char text[kUnknownTextSize];
    return format_unknown(text, "Undefined error (0x%x). Please contact support.", error);
}
