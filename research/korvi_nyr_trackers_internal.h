#ifndef KORVI_NYR_TRACKERS_INTERNAL_H
#define KORVI_NYR_TRACKERS_INTERNAL_H

/* The eye tracker objects, the calls run on their task threads and the
 * tracker cache, as the rest of the layer uses them (the interface's entry
 * points are in korvi_nyr_eyetracker.h). */

#include <stdint.h>

#include "korvi_device.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A function run on the tracker's task thread. `device` is the tracker's
 * engine device slot (none while disconnected for the _no_context and
 * periodic forms); the status it returns is handed to a waiting caller. */
typedef KorviNyrStatus (*eyetracker_function_t)(KorviNyrEyeTracker* eyetracker, korvi_device_t** device,
                                                void* argument);
typedef KorviNyrStatus (*eyetracker_no_context_function_t)(void* argument);
typedef void (*eyetracker_periodic_function_t)(KorviNyrEyeTracker* eyetracker, korvi_device_t** device, void* argument);
typedef struct eyetracker_periodic_call_t eyetracker_periodic_call_t;

/* Objects. */
KorviNyrEyeTracker* eyetracker_create_from_browser(const char* address, const char* browser_name);
KorviNyrEyeTracker* eyetracker_create(const char* address);
void eyetracker_destroy(KorviNyrEyeTracker* eyetracker);
void eyetracker_get_property(KorviNyrEyeTracker* eyetracker, int32_t index,
                             char buffer[KORVI_NYR_PROPERTY_BUFFER_SIZE]);
void eyetracker_get_capabilities(KorviNyrEyeTracker* eyetracker, KorviNyrCapabilities* capabilities);
KorviNyrStatus eyetracker_get_status(KorviNyrEyeTracker* eyetracker);
void eyetracker_set_status(KorviNyrEyeTracker* eyetracker, KorviNyrStatus status);
void eyetracker_ensure_initialized(KorviNyrEyeTracker* eyetracker);
void eyetracker_set_device_name(KorviNyrEyeTracker* eyetracker, const char* name);
void eyetracker_set_address(KorviNyrEyeTracker* eyetracker, const char* address);

/* Runs `function` on the task thread after ensure_connected. With `wait` the
 * caller blocks and gets its status (or the connection status); without it
 * 0 is returned at once. 1 when the task cannot be queued. Never wait from the
 * tracker's own task thread. */
KorviNyrStatus eyetracker_call(KorviNyrEyeTracker* eyetracker, eyetracker_function_t function, void* argument,
                               int wait);
/* As eyetracker_call, without connecting first. */
KorviNyrStatus eyetracker_call_no_context(KorviNyrEyeTracker* eyetracker, eyetracker_no_context_function_t function,
                                          void* argument, int wait);
/* Runs `function` on the task thread at once and then every period_ms,
 * without connecting. */
KorviNyrStatus eyetracker_periodic_call_add(KorviNyrEyeTracker* eyetracker, eyetracker_periodic_function_t function,
                                            void* argument, int32_t period_ms, eyetracker_periodic_call_t** handle);
void eyetracker_periodic_call_remove(KorviNyrEyeTracker* eyetracker, eyetracker_periodic_call_t* handle);

/* Task thread only. */
KorviNyrStatus ensure_connected(KorviNyrEyeTracker* eyetracker);
void update_device_info(KorviNyrEyeTracker* eyetracker);
void check_connection(KorviNyrEyeTracker* eyetracker);

/* The cache. */
KorviNyrEyeTracker* eyetrackercache_create_or_get_by_address_from_browser(const char* address,
                                                                          const char* browser_name);
KorviNyrEyeTracker* eyetrackercache_create_or_get_by_address(const char* address);
KorviNyrEyeTracker* eyetrackercache_get_by_serial_number(const char* serial_number);
void eyetrackercache_remove(KorviNyrEyeTracker* host_eyetracker, KorviNyrEyeTracker* eyetracker);
void eyetrackercache_get_eyetrackers(KorviNyrEyeTracker** eyetrackers, int32_t capacity, int32_t* count);
void eyetrackercache_clear(void);

/* The "eye tracker cache" module row: starts nothing; terminating destroys
 * every cached tracker, flushes the layer queue and frees them together with
 * the retired ones. */
KorviNyrStatus eyetrackercache_initialize(void);
KorviNyrStatus eyetrackercache_terminate(void);

#ifdef __cplusplus
}
#endif

#endif
