#ifndef KORVI_DEVICE_API_H
#define KORVI_DEVICE_API_H

/* Engine devices: creation for a URL, the pump (wait, then process
 * callbacks), clearing, reconnection and time synchronisation. */

#include <stdint.h>

#include "korvi_api.h"
#include "korvi_error.h"
#include "korvi_export.h"
#include "korvi_records.h"

/* The most devices korvi_wait_for_callbacks takes in one call. */
#define KORVI_WAIT_MAX_DEVICES 5

/* url: at most 255 characters. Connects; *device is NULL on failure. */
KORVI_EXPORT korvi_error_t korvi_device_create(korvi_api_t* api, const char* url, korvi_device_t** device);
/* Subscriptions must be removed first. */
KORVI_EXPORT korvi_error_t korvi_device_destroy(korvi_device_t* device);
/* Returns at once when records are buffered; otherwise waits up to 100 ms
 * for data on any of the devices (KORVI_ERROR_TIMED_OUT when none came). */
KORVI_EXPORT korvi_error_t korvi_wait_for_callbacks(korvi_engine_t* engine, int32_t device_count,
                                                    korvi_device_t* const* devices);
/* Decodes what has arrived and calls the subscribed callbacks, on the
 * calling thread. */
KORVI_EXPORT korvi_error_t korvi_device_process_callbacks(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_device_clear_callback_buffers(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_device_reconnect(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_update_timesync(korvi_device_t* device);

#endif
