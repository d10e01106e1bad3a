#ifndef KORVI_STRING_COPY_H
#define KORVI_STRING_COPY_H

#include <stddef.h>

/* Copies as strncpy does (a shorter source is NUL-padded to `size` bytes) and
 * then terminates at byte size-1, so the result is always a string of at most
 * size-1 characters. `size` must be at least 1. Returns `destination`. */
char* terminated_string_copy(char* destination, const char* source, size_t size);

#endif
