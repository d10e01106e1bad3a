#ifndef KORVI_CAPABILITIES_INTERNAL_H
#define KORVI_CAPABILITIES_INTERNAL_H

/* The capability tests the queries, the subscriptions and the mode functions
 * share. All are called with the device's API mutex held; each sets the
 * answer and returns 0 or an error it has logged. A NULL device gives
 * KORVI_ERROR_INTERNAL. */

#include <stdint.h>

#include "device.h"
#include "korvi_capabilities.h"
#include "korvi_stream_types.h"

korvi_error_t display_area_writable(korvi_device_t* d, korvi_supported_t* answer) KORVI_REQUIRES(d->api_mutex);
korvi_error_t supports_persistent_file(korvi_device_t* d, korvi_supported_t* answer) KORVI_REQUIRES(d->api_mutex);
korvi_error_t supports_calibration_per_eye(korvi_device_t* d, korvi_supported_t* answer) KORVI_REQUIRES(d->api_mutex);
korvi_error_t supports_face_type(korvi_device_t* d, korvi_supported_t* answer) KORVI_REQUIRES(d->api_mutex);
/* The three below answer from the per-model lists, without a request. */
korvi_error_t supports_calibration_3d(korvi_device_t* d, korvi_supported_t* answer) KORVI_REQUIRES(d->api_mutex);
korvi_error_t supports_calibration_2d(korvi_device_t* d, korvi_supported_t* answer) KORVI_REQUIRES(d->api_mutex);
korvi_error_t supports_lowblinkmode(korvi_device_t* d, korvi_supported_t* answer) KORVI_REQUIRES(d->api_mutex);

/* Whether the device listed the stream at its last connection (a model that
 * cannot deliver images or clean IR answers false for them). */
bool supports_stream(korvi_device_t* device, korvi_stream_id_t id);
/* 1 when the device offers the stream and reports every wanted column (a
 * column it lists twice counts once). At most SUPPORTS_COLUMNS_MAX columns. */
#define SUPPORTS_COLUMNS_MAX 16
korvi_error_t supports_columns(korvi_device_t* device, korvi_supported_t* supported, korvi_stream_id_t id,
                               const uint32_t* columns, int32_t count) KORVI_REQUIRES(device->api_mutex);

#endif
