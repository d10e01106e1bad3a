#ifndef KORVI_FAILURE_LINE_H
#define KORVI_FAILURE_LINE_H

/* The failure line every module writes, each to its own sink at its own level:
 *   <file>(<line>): error "<name>" (<code as 8 hex digits>) in function "<function>"
 * with the file's name without folders. A line is at most
 * KORVI_FAILURE_LINE_SIZE - 1 characters; a longer one is not passed on, so a
 * sink sees whole lines only. */

#include <stddef.h>
#include <stdint.h>

#define KORVI_FAILURE_LINE_SIZE 256

#ifdef __cplusplus
extern "C" {
#endif

/* The part of a path after its last '/' or '\\'; "" for NULL. */
const char* korvi_file_basename(const char* path);

/* Formats the line into `text` (KORVI_FAILURE_LINE_SIZE bytes). 1 when the
 * line is whole and is to be passed on, 0 when it does not fit (or could not
 * be formatted). A NULL name or function counts as "". */
int korvi_format_failure_line(char* text, const char* file, int line, const char* error_name, uint32_t code,
                              const char* function);

#ifdef __cplusplus
}
#endif

#endif
