#ifndef KORVI_NYR_EYETRACKER_H
#define KORVI_NYR_EYETRACKER_H

/* Eye tracker objects and the process-wide tracker cache.
 *
 * One KorviNyrEyeTracker per address (trailing '/' cut). Each object owns a
 * task queue whose worker (the tracker's task thread) runs every engine call
 * made for the tracker, one at a time, after making sure an engine device
 * exists; the connection is checked at once and then every 2000 ms.
 *
 * Lifetime: an object a caller was handed stays allocated until
 * korvi_nyr_terminate. One removed from the cache while running (another
 * cached object turned out to be the same device) moves to a retired list:
 * every call on it answers its failure status, and it is freed at terminate
 * after the layer queue was flushed. The handle value is the object's
 * address. */

#include <stdint.h>

#include "korvi_device.h"
#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Capability bits computed by each successful connection check. */
typedef int32_t KorviNyrCapabilities;
enum {
    KORVI_NYR_CAPABILITIES_NONE = 0,
    KORVI_NYR_CAPABILITIES_CAN_SET_DISPLAY_AREA = 1,
    KORVI_NYR_CAPABILITIES_HAS_EXTERNAL_SIGNAL = 2,
    KORVI_NYR_CAPABILITIES_HAS_EYE_IMAGES = 4,
    KORVI_NYR_CAPABILITIES_HAS_GAZE_DATA = 8,
    KORVI_NYR_CAPABILITIES_HAS_HMD_GAZE_DATA = 16,
    KORVI_NYR_CAPABILITIES_CAN_DO_SCREEN_BASED_CALIBRATION = 32,
    KORVI_NYR_CAPABILITIES_CAN_DO_HMD_BASED_CALIBRATION = 64,
    KORVI_NYR_CAPABILITIES_HAS_HMD_LENS_CONFIG = 128,
    KORVI_NYR_CAPABILITIES_CAN_DO_MONOCULAR_CALIBRATION = 256
};

/* Property indexes of korvi_nyr_get_property / eyetracker_get_property. */
enum {
    KORVI_NYR_PROPERTY_ADDRESS = 0,
    KORVI_NYR_PROPERTY_DEVICE_NAME = 1,
    KORVI_NYR_PROPERTY_SERIAL_NUMBER = 2,
    KORVI_NYR_PROPERTY_MODEL = 3,
    KORVI_NYR_PROPERTY_FIRMWARE_VERSION = 4
};
#define KORVI_NYR_PROPERTY_BUFFER_SIZE 128

/* A function run on the tracker's task thread. `device` is the tracker's
 * engine device slot (none while disconnected for the _no_context and
 * periodic forms); the status it returns is handed to a waiting caller. */
typedef KorviNyrStatus (*eyetracker_function_t)(KorviNyrEyeTracker* eyetracker, korvi_device_t** device,
                                                void* argument);
typedef KorviNyrStatus (*eyetracker_no_context_function_t)(void* argument);
typedef void (*eyetracker_periodic_function_t)(KorviNyrEyeTracker* eyetracker, korvi_device_t** device, void* argument);
typedef struct eyetracker_periodic_call_t eyetracker_periodic_call_t;

/* Research interface entry points. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_find_all_eyetrackers(KorviNyrEyeTracker** eyetrackers, int32_t capacity,
                                                            int32_t* count);
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_eyetracker(const char* address, KorviNyrEyeTracker** eyetracker);
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_property(KorviNyrEyeTracker* eyetracker, int32_t index, char* buffer);
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_capabilities(KorviNyrEyeTracker* eyetracker,
                                                        KorviNyrCapabilities* capabilities);

/* 1 when `eyetracker` is an object of the live cache (checked under the cache
 * mutex), else 0: a handle that came from a script is checked with this before
 * any use. */
int eyetrackercache_contains(const void* eyetracker);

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
