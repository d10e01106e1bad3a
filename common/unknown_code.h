#ifndef KORVI_UNKNOWN_CODE_H
#define KORVI_UNKNOWN_CODE_H

/* The text a name function gives for a code its list has no row for:
 *   <what> (0x<code in hex>)<after>
 * e.g. "Undefined device error (0x2a)." The text lives in a buffer of the
 * calling name function (per thread), so that two threads naming unknown
 * codes at once, or one line naming unknown codes of two lists, do not
 * overwrite each other's text. */

#include <stddef.h>

#define KORVI_UNKNOWN_CODE_TEXT_SIZE 64

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the text into `text` (`size` bytes, cut and always terminated) and
 * returns `text`. */
const char* korvi_unknown_code_text(char* text, size_t size, const char* what, unsigned code, const char* after);

#ifdef __cplusplus
}
#endif

#endif
