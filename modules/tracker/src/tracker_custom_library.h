#ifndef KORVI_TRACKER_CUSTOM_LIBRARY_H
#define KORVI_TRACKER_CUSTOM_LIBRARY_H

/* Loading a plug-in tracker library at run time; one body per platform. */

#include "tracker_custom.h"

/* The loaded library, or NULL when it cannot be loaded. */
void* tracker_custom_library_open(const char* path);
/* The exported function `name`, or NULL when the library lacks it. */
tracker_custom_entry_t tracker_custom_library_entry(void* library, const char* name);
void tracker_custom_library_close(void* library);

#endif
