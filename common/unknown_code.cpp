/*
 * Formats the fallback text for a code that no list row names.
 */
#include "unknown_code.h"

#include <stdio.h>

const char* korvi_unknown_code_text(char* text, size_t size, const char* what, unsigned code, const char* after) {
    if (text == nullptr || size == 0) return "";
    snprintf(text, size, "%s (0x%x)%s", what != nullptr ? what : "", code, after != nullptr ? after : "");
    // Terminates the text even when snprintf fails.
    text[size - 1] = '\0';
    return text;
}
