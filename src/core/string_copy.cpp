/*
 * Wraps strncpy with forced termination at the destination's final byte.
 */
#include "string_copy.h"

#include <string.h>

char* terminated_string_copy(char* destination, const char* source, size_t size) {
    strncpy(destination, source, size);
    destination[size - 1] = '\0';
    return destination;
}
