#ifndef KORVI_LENS_CONFIGURATION_H
#define KORVI_LENS_CONFIGURATION_H

/* The lens positions of a head-mounted device. Each entry point checks its
 * device (NULL: invalid parameter, not logged) and its pointer (NULL: invalid
 * parameter, logged), refuses calls from inside an engine callback and runs
 * under the device's API mutex. */

#include "korvi_api.h"
#include "korvi_capabilities.h"
#include "korvi_error.h"
#include "korvi_export.h"

/* Millimetres, left lens then right lens. */
typedef struct korvi_lens_configuration_t {
    float left_x, left_y, left_z;
    float right_x, right_y, right_z;
} korvi_lens_configuration_t;

/* The caller's record is written only on success. */
KORVI_EXPORT korvi_error_t korvi_get_lens_configuration(korvi_device_t* device, korvi_lens_configuration_t* lens);
KORVI_EXPORT korvi_error_t korvi_set_lens_configuration(korvi_device_t* device, const korvi_lens_configuration_t* lens);
/* A device without the request answers 0 with *writable 0. */
KORVI_EXPORT korvi_error_t korvi_lens_configuration_writable(korvi_device_t* device, korvi_supported_t* writable);

#endif
