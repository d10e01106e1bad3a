#ifndef KORVI_API_H
#define KORVI_API_H

/* The engine's API context: one per process, carrying the caller's allocator
 * and log sink, the engine clock and the per-thread callback-in-progress
 * flag. It must outlive every device made with it. */

#include <stddef.h>
#include <stdint.h>

#include "korvi_error.h"
#include "korvi_export.h"

typedef struct korvi_api_t korvi_api_t;

/* Levels handed to the log function. The engine's own failure lines use
 * level 0; lines of the modules below arrive as 3 (their levels 0 to 3),
 * 4 (their level 4) or 0 (anything else). */
typedef int32_t korvi_log_level_t;

typedef struct korvi_custom_alloc_t {
    void* user_data;
    void* (*malloc_func)(void* user_data, size_t size);
    void (*free_func)(void* user_data, void* pointer);
} korvi_custom_alloc_t;

/* The text is valid only during the call. The function may be called from
 * several threads at once. */
typedef struct korvi_custom_log_t {
    void* user_data;
    void (*log_func)(void* user_data, korvi_log_level_t level, const char* text);
} korvi_custom_log_t;

typedef struct korvi_version_t {
    int32_t major;
    int32_t minor;
    int32_t revision;
    int32_t build;
} korvi_version_t;

/* alloc and log may each be NULL (the C library allocates; nothing is
 * logged). A record given without its functions is refused. */
KORVI_EXPORT korvi_error_t korvi_api_create(korvi_api_t** api, const korvi_custom_alloc_t* alloc,
                                            const korvi_custom_log_t* log);
/* Refused from inside an engine callback. Devices must be destroyed first. */
KORVI_EXPORT korvi_error_t korvi_api_destroy(korvi_api_t* api);
KORVI_EXPORT korvi_error_t korvi_get_api_version(korvi_version_t* version);
/* Microseconds of the engine's system clock; callable from callbacks. */
KORVI_EXPORT korvi_error_t korvi_system_clock(korvi_api_t* api, int64_t* time_stamp_us);

#endif
