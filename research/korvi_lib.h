#ifndef KORVI_LIB_H
#define KORVI_LIB_H

/* Loading a library at run time (the firmware-upgrade library): one body per
 * platform. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct korvi_lib_t korvi_lib_t;

/* The library, or none when it cannot be loaded. A path is used as given. A
 * bare file name is never looked up in the working folder (a library planted
 * beside a script must not run inside the host): on Windows it is looked up
 * beside this module, then in the system folder; on POSIX in the dynamic
 * loader's search path. */
korvi_lib_t* korvi_lib_load(const char* file_name);
/* The address of the exported `name`; none for a missing library or name. */
void* korvi_lib_function(korvi_lib_t* library, const char* name);
/* Unloads the library (none allowed). */
void korvi_lib_free(korvi_lib_t* library);

#ifdef __cplusplus
}
#endif

#endif
