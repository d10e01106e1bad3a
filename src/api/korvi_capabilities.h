#ifndef KORVI_CAPABILITIES_H
#define KORVI_CAPABILITIES_H

/* What a device supports: answered from what it reported at its connection,
 * from a device request, or from fixed per-model lists. Answers are kept per
 * device until its next (re)connection. */

#include <stdint.h>

#include "korvi_error.h"
#include "korvi_export.h"
#include "korvi_records.h"

/* 1 supported, 0 not supported. */
typedef int32_t korvi_supported_t;

typedef enum korvi_capability_t {
    KORVI_CAPABILITY_DISPLAY_AREA_WRITABLE = 0,
    KORVI_CAPABILITY_CALIBRATION_2D = 1,
    KORVI_CAPABILITY_CALIBRATION_3D = 2,
    KORVI_CAPABILITY_PERSISTENT_FILE = 3,
    KORVI_CAPABILITY_CALIBRATION_PER_EYE = 4,
    /* The wearable stream together with its columns 18 to 21. */
    KORVI_CAPABILITY_WEARABLE_DATA = 5,
    KORVI_CAPABILITY_FACE_TYPE = 6
} korvi_capability_t;

/* The public stream ids of korvi_stream_supported. */
typedef enum korvi_stream_t {
    KORVI_STREAM_GAZE_POINT = 0,
    KORVI_STREAM_GAZE_ORIGIN = 1,
    KORVI_STREAM_EYE_POSITION_NORMALIZED = 2,
    KORVI_STREAM_USER_PRESENCE = 3,
    KORVI_STREAM_HEAD_POSE = 4,
    KORVI_STREAM_WEARABLE_DATA = 5,
    KORVI_STREAM_GAZE_DATA = 6,
    KORVI_STREAM_DIGITAL_SYNCPORT = 7,
    KORVI_STREAM_DIAGNOSTICS_IMAGE = 8
} korvi_stream_t;

KORVI_EXPORT korvi_error_t korvi_capability_supported(korvi_device_t* device, korvi_capability_t capability,
                                                      korvi_supported_t* supported);
KORVI_EXPORT korvi_error_t korvi_stream_supported(korvi_device_t* device, korvi_stream_t stream,
                                                  korvi_supported_t* supported);
/* Capability 0: the gaze stream with its columns 23 and 24. */
KORVI_EXPORT korvi_error_t korvi_internal_capability_supported(korvi_device_t* device, int capability,
                                                               korvi_supported_t* supported);
/* Streams 0, 1 and 2: the engine streams 2 (image), 3 (clean IR) and 7 (custom). */
KORVI_EXPORT korvi_error_t korvi_internal_stream_supported(korvi_device_t* device, int stream,
                                                           korvi_supported_t* supported);

#include "korvi_capabilities_device.h"

#endif
