#ifndef KORVI_FILEBROWSER_OPEN_INTERNAL_H
#define KORVI_FILEBROWSER_OPEN_INTERNAL_H

/* Opening the address file, one body per platform: every C runtime takes
 * its modes, and the file is not inherited by child processes (a plug-in
 * tracker library may start some). */

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the file at `path` (UTF-8) for reading in text mode; NULL when it
 * cannot be opened. */
FILE* filebrowser_open(const char* path);

#ifdef __cplusplus
}
#endif

#endif
