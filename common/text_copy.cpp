/*
 * Copies text with a bound and always terminates it.
 */
#include "text_copy.h"

#include <string.h>

size_t korvi_copy_text(char* destination, size_t size, const char* source) {
    if (destination == NULL || size == 0) return 0;
    // strnlen stops at size-1, so a longer source is never read past that.
    const size_t length = source != NULL ? strnlen(source, size - 1) : 0;
    if (length > 0) memcpy(destination, source, length);
    destination[length] = '\0';
    return length;
}
