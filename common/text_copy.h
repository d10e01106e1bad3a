#ifndef KORVI_TEXT_COPY_H
#define KORVI_TEXT_COPY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies `source` into `destination` (`size` bytes), cut to size-1 characters
 * and always terminated; a NULL source gives the empty text and size 0 writes
 * nothing. Bytes after the terminator are left as they were. Returns the
 * number of characters copied. */
size_t korvi_copy_text(char* destination, size_t size, const char* source);

#ifdef __cplusplus
}
#endif

#endif
