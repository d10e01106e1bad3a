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

/* Property indexes of korvi_nyr_get_property. */
enum {
    KORVI_NYR_PROPERTY_ADDRESS = 0,
    KORVI_NYR_PROPERTY_DEVICE_NAME = 1,
    KORVI_NYR_PROPERTY_SERIAL_NUMBER = 2,
    KORVI_NYR_PROPERTY_MODEL = 3,
    KORVI_NYR_PROPERTY_FIRMWARE_VERSION = 4
};
#define KORVI_NYR_PROPERTY_BUFFER_SIZE 128

/* Research interface entry points. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_find_all_eyetrackers(KorviNyrEyeTracker** eyetrackers, int32_t capacity,
                                                            int32_t* count);
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_eyetracker(const char* address, KorviNyrEyeTracker** eyetracker);
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_property(KorviNyrEyeTracker* eyetracker, int32_t index, char* buffer);
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_capabilities(KorviNyrEyeTracker* eyetracker,
                                                        KorviNyrCapabilities* capabilities);

/* 1 when `eyetracker` is an object of the live cache (checked under the cache
 * mutex), else 0: a handle that came from a script is checked with this before
 * any use. For a host binding linked into the same module; not an exported
 * entry point. */
int eyetrackercache_contains(const void* eyetracker);

#ifdef __cplusplus
}
#endif

#endif
