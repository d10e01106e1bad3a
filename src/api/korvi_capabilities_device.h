#ifndef KORVI_CAPABILITIES_DEVICE_H
#define KORVI_CAPABILITIES_DEVICE_H

/* The device's identity, track box and cached state; listings of stream
 * types, columns and extensions; properties, configuration keys, statistics,
 * custom commands and diagnostics. Texts in records are always terminated. */

#include <stddef.h>
#include <stdint.h>

#include "korvi_api.h"
#include "korvi_configuration.h"
#include "korvi_error.h"
#include "korvi_export.h"
#include "korvi_records.h"
#include "korvi_stream_types.h"
#include "korvi_services_records.h"

typedef struct korvi_device_info_t {
    char serial_number[128];
    char model[64];
    char generation[64];
    char firmware_version[128];
} korvi_device_info_t;

/* Eight corners of three floats each, in the device's order. */
typedef struct korvi_track_box_t {
    float corners[8][3];
} korvi_track_box_t;

typedef struct korvi_stream_type_t {
    korvi_stream_id_t stream_id;
    uint32_t number;
    char name[64];
    char description[64];
} korvi_stream_type_t;

typedef struct korvi_stream_type_column_t {
    uint32_t first_number;
    uint32_t second_number;
    uint32_t third_number;
    char name[64];
    char description[64];
} korvi_stream_type_column_t;

typedef struct korvi_extension_t {
    uint32_t first_number;
    uint32_t second_number;
    char name[64];
    uint32_t third_number;
} korvi_extension_t;

/* The cached device states: 0, 1, 2, 3 and 7 are booleans, 4 and 5 texts, 6
 * a number. */
typedef int32_t korvi_state_t;

#define KORVI_STATE_TEXT_SIZE 512
#define KORVI_PROPERTY_TEXT_SIZE 120
#define KORVI_CONFIGURATION_KEY_SIZE 512
/* The longest statistics text is one less. */
#define KORVI_STATISTICS_TEXT_SIZE 256

typedef void (*korvi_stream_type_receiver_t)(const korvi_stream_type_t* type, void* user_data);
typedef void (*korvi_stream_type_column_receiver_t)(const korvi_stream_type_column_t* column, void* user_data);
typedef void (*korvi_extension_receiver_t)(const korvi_extension_t* extension, void* user_data);
/* Receivers of replies and diagnostics data. They run during the request on
 * the calling thread with the device's API mutex held and without the
 * callback flag: they must not call the engine for the same device (that
 * call would wait for the mutex it already holds). */
typedef void (*korvi_data_receiver_t)(const void* data, size_t size, void* user_data);
typedef void (*korvi_enumerated_device_receiver_t)(const korvi_enumerated_device_t* device, void* user_data);

/* A fresh device request, not the identity cached at connection. */
KORVI_EXPORT korvi_error_t korvi_get_device_info(korvi_device_t* device, korvi_device_info_t* info);
KORVI_EXPORT korvi_error_t korvi_get_track_box(korvi_device_t* device, korvi_track_box_t* track_box);

/* Answered from the status read at connection and kept by notifications. */
KORVI_EXPORT korvi_error_t korvi_get_state_bool(korvi_device_t* device, korvi_state_t state, int32_t* value);
KORVI_EXPORT korvi_error_t korvi_get_state_uint32(korvi_device_t* device, korvi_state_t state, uint32_t* value);
/* value: KORVI_STATE_TEXT_SIZE bytes. */
KORVI_EXPORT korvi_error_t korvi_get_state_string(korvi_device_t* device, korvi_state_t state, char* value);

/* Answered from the properties read when the device was created; texts are
 * KORVI_PROPERTY_TEXT_SIZE bytes. */
KORVI_EXPORT korvi_error_t korvi_get_integration_type(korvi_device_t* device, char* type);
KORVI_EXPORT korvi_error_t korvi_get_platform_type(korvi_device_t* device, char* type);
KORVI_EXPORT korvi_error_t korvi_get_subplatform_type(korvi_device_t* device, char* type);
KORVI_EXPORT korvi_error_t korvi_get_gaze_hid_enabled(korvi_device_t* device, int32_t* enabled);

/* Listings: the receiver runs with the calling thread's callback flag set, so
 * engine calls from it are refused. Records are valid during the call only. */
KORVI_EXPORT korvi_error_t korvi_enumerate_stream_types(korvi_device_t* device, korvi_stream_type_receiver_t receiver,
                                                        void* user_data);
KORVI_EXPORT korvi_error_t korvi_enumerate_stream_type_columns(korvi_device_t* device, korvi_stream_id_t stream,
                                                               korvi_stream_type_column_receiver_t receiver,
                                                               void* user_data);
KORVI_EXPORT korvi_error_t korvi_enumerate_extensions(korvi_device_t* device, korvi_extension_receiver_t receiver,
                                                      void* user_data);
KORVI_EXPORT korvi_error_t korvi_enumerate_enabled_extensions(korvi_device_t* device,
                                                              korvi_extension_receiver_t receiver, void* user_data);

/* Plain device requests; the values are handed to the device unchanged. */
KORVI_EXPORT korvi_error_t korvi_enable_extension(korvi_device_t* device, uint32_t extension);
KORVI_EXPORT korvi_error_t korvi_diagnostics_dump_images(korvi_device_t* device, uint32_t first, uint32_t second);
KORVI_EXPORT korvi_error_t korvi_power_save_activate(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_power_save_deactivate(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_remote_wake_activate(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_remote_wake_deactivate(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_pause_device(korvi_device_t* device);
KORVI_EXPORT korvi_error_t korvi_resume_device(korvi_device_t* device);
/* See korvi_data_receiver_t: the receiver must not call this device. */
KORVI_EXPORT korvi_error_t korvi_send_custom_command(korvi_device_t* device, const void* data, size_t size,
                                                     korvi_data_receiver_t receiver, void* user_data);
KORVI_EXPORT korvi_error_t korvi_diagnostics_get_data(korvi_device_t* device, uint32_t selector,
                                                      korvi_data_receiver_t receiver, void* user_data);

/* From the engine service; only a platform with a display lookup fills it,
 * elsewhere KORVI_ERROR_NOT_AVAILABLE. */
KORVI_EXPORT korvi_error_t korvi_get_display_info(korvi_device_t* device, korvi_display_info_t* info);
/* value: KORVI_CONFIGURATION_KEY_SIZE bytes, all written on success. */
KORVI_EXPORT korvi_error_t korvi_get_configuration_key(korvi_device_t* device, unsigned char* value, const char* key);
/* Each text shorter than KORVI_STATISTICS_TEXT_SIZE characters. */
KORVI_EXPORT korvi_error_t korvi_send_statistics(korvi_device_t* device, const char* first, const char* second);

/* Which eye or eyes the device's combined gaze follows; refused with
 * KORVI_ERROR_NOT_SUPPORTED by a device whose capabilities do not offer it.
 * Any value other than left or right asks for both eyes. */
KORVI_EXPORT korvi_error_t korvi_set_combined_gaze_factor(korvi_device_t* device, korvi_enabled_eye_t eyes);
KORVI_EXPORT korvi_error_t korvi_get_combined_gaze_factor(korvi_device_t* device, korvi_enabled_eye_t* eyes);

/* Always KORVI_ERROR_NOT_AVAILABLE on a valid call: devices are listed by
 * their local URLs instead, and firmware upgrades are not offered. */
KORVI_EXPORT korvi_error_t korvi_enumerate_devices(korvi_api_t* api, korvi_enumerated_device_receiver_t receiver,
                                                   void* user_data);
KORVI_EXPORT korvi_error_t korvi_set_fw_upgrade_allowed(korvi_api_t* api, int32_t allowed);

#endif
