// The device's identity, track box, cached state and properties; listings;
// plain device requests; custom command and diagnostics; display
// information, configuration keys and statistics.
#include "korvi_capabilities_device.h"

#include <string.h>

#include "api_context.h"
#include "configuration.h"
#include "conversions.h"
#include "device_entry.h"
#include "services_client.h"
#include "string_copy.h"

// The public records must have the same sizes as the device's records, so a mismatch in either
// layout stops the build.
static_assert(sizeof(korvi_device_info_t) == sizeof(tracker_device_info_t), "device information layout");
static_assert(sizeof(korvi_track_box_t) == sizeof(tracker_track_box_t), "track box layout");
// The caller's configuration key buffer is filled by a full-size copy of the device's key buffer,
// so the two sizes must match.
static_assert(KORVI_CONFIGURATION_KEY_SIZE == TRACKER_CONFIGURATION_KEY_SIZE, "configuration key size");
// Only text_5's size is asserted here. text_6 is held by the same member pointer type in kStates,
// so a different size there would also fail to compile.
static_assert(KORVI_STATE_TEXT_SIZE == sizeof(((tracker_device_status_t*)0)->text_5), "state text size");
static_assert(KORVI_PROPERTY_TEXT_SIZE == sizeof(((tracker_device_properties_t*)0)->text_0), "property text size");

namespace {

// Wraps a device request that takes no arguments: validity is always true and the device's error
// is converted unchanged.
korvi_error_t plain_request(korvi_device_t* device, const char* function, tracker_error_t (*request)(tracker_t*)) {
    return device_call(device, function, true,
                       [&] { return korvi_error_from_tracker_error(request(device->tracker)); });
}

/* The identity and track box map: the device's refusal of the arguments stays
 * an invalid parameter. */
korvi_error_t identity_result(tracker_error_t error) {
    // Used by the identity and track box requests only.
    return device_result_keeping(error, TRACKER_ERROR_INVALID_PARAMETER, KORVI_ERROR_INVALID_PARAMETER);
}

/* ---- cached state ---- */

enum state_kind {
    STATE_BOOL,
    STATE_UINT32,
    STATE_TEXT
};

// One row per state number. The kind decides which getter may read it, and the member pointers
// select the value and its presence flag in the cached status.
struct state_row {
    state_kind kind;
    uint32_t tracker_device_status_t::*number; /* STATE_BOOL, STATE_UINT32 */
    // The pointer type fixes the array size at KORVI_STATE_TEXT_SIZE, the size
    // terminated_string_copy is given below.
    char (tracker_device_status_t::*text)[KORVI_STATE_TEXT_SIZE];
    // A row with NULL here depends only on status_valid. State 3 is the one such row.
    uint32_t tracker_device_status_t::*present; /* NULL: not consulted */
};

// By korvi_state_t.
const state_row kStates[] = {
    {STATE_BOOL, &tracker_device_status_t::flag_1, NULL, &tracker_device_status_t::flag_1_present},
    {STATE_BOOL, &tracker_device_status_t::flag_0, NULL, &tracker_device_status_t::flag_0_present},
    {STATE_BOOL, &tracker_device_status_t::flag_3, NULL, &tracker_device_status_t::flag_3_present},
    {STATE_BOOL, &tracker_device_status_t::flag_2, NULL, NULL},
    {STATE_TEXT, NULL, &tracker_device_status_t::text_5, &tracker_device_status_t::text_5_present},
    {STATE_TEXT, NULL, &tracker_device_status_t::text_6, &tracker_device_status_t::text_6_present},
    {STATE_UINT32, &tracker_device_status_t::number_7, NULL, &tracker_device_status_t::number_7_present},
    {STATE_BOOL, &tracker_device_status_t::flag_8, NULL, &tracker_device_status_t::flag_8_present},
};

/* One state query: the state must be of the query's kind; the answer comes
 * from the status cached at connection, under the state mutex. */
korvi_error_t get_state(korvi_device_t* device, const char* function, korvi_state_t state, state_kind kind, void* out) {
    // The state must index kStates and match the getter's kind. For example, state 4 (a text)
    // passed to korvi_get_state_bool is refused as an invalid argument, so the lambda never runs.
    const bool valid = out != NULL && state >= 0 && state < korvi_state_t(sizeof kStates / sizeof kStates[0]) &&
                       kStates[state].kind == kind;
    return device_call(device, function, valid, [&] {
        const state_row& row = kStates[state];
        sif_scoped_lock locked(device->state_mutex);
        const tracker_device_status_t& status = device->status;
        // The presence flag must equal exactly 1. Any other value answers not supported, as does a
        // status that was never read.
        if (!device->status_valid || (row.present != NULL && status.*row.present != 1)) {
            return KORVI_ERROR_NOT_SUPPORTED;
        }
        // kind equals row.kind here, so the member pointer used is the one the row fills; the
        // other is NULL.
        switch (kind) {
            case STATE_BOOL:
                *static_cast<int32_t*>(out) = korvi_state_bool_from_tracker_active_state(status.*row.number);
                break;
            case STATE_UINT32: *static_cast<uint32_t*>(out) = status.*row.number; break;
            case STATE_TEXT:
                // Copies at most KORVI_STATE_TEXT_SIZE bytes and always terminates the copy, even
                // if the cached text is not terminated.
                terminated_string_copy(static_cast<char*>(out), status.*row.text, KORVI_STATE_TEXT_SIZE);
                break;
        }
        return KORVI_ERROR_NO_ERROR;
    });
}

/* ---- properties ---- */

/* A text property answered from the properties read at creation. */
korvi_error_t get_property_text(korvi_device_t* device, const char* function, char* out,
                                char (tracker_device_properties_t::*text)[KORVI_PROPERTY_TEXT_SIZE],
                                uint32_t tracker_device_properties_t::*present) {
    return device_call(device, function, out != NULL, [&] {
        sif_scoped_lock locked(device->state_mutex);
        // Both the properties read and the property's own presence flag are required; otherwise
        // the output buffer is left untouched.
        if (!device->properties_valid || device->properties.*present != 1) {
            return KORVI_ERROR_NOT_SUPPORTED;
        }
        terminated_string_copy(out, device->properties.*text, KORVI_PROPERTY_TEXT_SIZE);
        return KORVI_ERROR_NO_ERROR;
    });
}

/* ---- listings: the receiver runs with the callback flag set ---- */

template <typename Record, typename Receiver>
struct forward_context {
    // The receiver and user data the device-side forwarders unpack from their user_data pointer.
    // Record is not stored.
    Receiver receiver;
    void* user_data;
};

void forward_stream_type(const tracker_stream_type_t* type, void* user_data) {
    auto* context = static_cast<forward_context<korvi_stream_type_t, korvi_stream_type_receiver_t>*>(user_data);
    // Null records from the device are skipped without calling the receiver.
    if (type == NULL) {
        return;
    }
    korvi_stream_type_t record;
    // Zeroing first keeps padding and the unused tail of each text defined before the record
    // reaches the caller.
    memset(&record, 0, sizeof record);
    // The device's stream id is converted to the public numbering, so the caller sees the same ids
    // korvi_enumerate_stream_type_columns takes.
    record.stream_id = korvi_stream_id_from_tracker_stream_id(type->stream_id);
    record.number = type->number;
    // Names and descriptions longer than the record's 64 bytes are cut and terminated.
    terminated_string_copy(record.name, type->name, sizeof record.name);
    terminated_string_copy(record.description, type->description, sizeof record.description);
    context->receiver(&record, context->user_data);
}

void forward_column(const tracker_stream_type_column_t* column, void* user_data) {
    auto* context =
        static_cast<forward_context<korvi_stream_type_column_t, korvi_stream_type_column_receiver_t>*>(user_data);
    // As with stream types, a null column never reaches the receiver.
    if (column == NULL) {
        return;
    }
    korvi_stream_type_column_t record;
    memset(&record, 0, sizeof record);
    record.first_number = column->first_number;
    record.second_number = column->second_number;
    record.third_number = column->third_number;
    terminated_string_copy(record.name, column->name, sizeof record.name);
    terminated_string_copy(record.description, column->description, sizeof record.description);
    // The record lives on this stack frame, so the receiver must copy anything it keeps.
    context->receiver(&record, context->user_data);
}

void forward_extension(const tracker_extension_t* extension, void* user_data) {
    auto* context = static_cast<forward_context<korvi_extension_t, korvi_extension_receiver_t>*>(user_data);
    if (extension == NULL) {
        // A null extension is skipped.
        return;
    }
    korvi_extension_t record;
    memset(&record, 0, sizeof record);
    record.first_number = extension->first_number;
    record.second_number = extension->second_number;
    terminated_string_copy(record.name, extension->name, sizeof record.name);
    record.third_number = extension->third_number;
    context->receiver(&record, context->user_data);
}

korvi_error_t enumerate_extensions(korvi_device_t* device, const char* function,
                                   tracker_error_t (*request)(tracker_t*, tracker_extension_receiver_t, void*),
                                   korvi_extension_receiver_t receiver, void* user_data) {
    return device_call(device, function, receiver != NULL, [&] {
        // The context is a local whose address the device hands back to forward_extension. It
        // stays valid because the request completes before the lambda returns.
        forward_context<korvi_extension_t, korvi_extension_receiver_t> context = {receiver, user_data};
        // The flag is set before the request, so every receiver call made during the enumeration
        // sees a callback in progress.
        callback_in_progress_guard in_callback(device->api);
        return korvi_error_from_tracker_error(request(device->tracker, forward_extension, &context));
    });
}

/* ---- custom command and diagnostics: no callback flag, see the header ---- */

void forward_data(const void* data, uint64_t size, void* user_data) {
    auto* context = static_cast<forward_context<void, korvi_data_receiver_t>*>(user_data);
    // Only possible where size_t is narrower than 64 bits: such a reply is dropped without
    // reaching the receiver.
    if (size > SIZE_MAX) {
        return;
    }
    // No callback flag is set on this path, and the API mutex is still held, as the header
    // describes.
    context->receiver(data, static_cast<size_t>(size), context->user_data);
}

}  // namespace

KORVI_EXPORT korvi_error_t korvi_get_device_info(korvi_device_t* device, korvi_device_info_t* info) {
    return device_call(device, "korvi_get_device_info", info != NULL, [&] {
        // The device writes into a zeroed local, so info is changed only when the request
        // succeeds.
        tracker_device_info_t local;
        memset(&local, 0, sizeof local);
        const korvi_error_t result = identity_result(tracker_get_device_info(device->tracker, &local));
        if (result == KORVI_ERROR_NO_ERROR) {
            terminated_string_copy(info->serial_number, local.serial_number, sizeof info->serial_number);
            terminated_string_copy(info->model, local.model, sizeof info->model);
            terminated_string_copy(info->generation, local.generation, sizeof info->generation);
            terminated_string_copy(info->firmware_version, local.firmware_version, sizeof info->firmware_version);
        }
        return result;
    });
}

KORVI_EXPORT korvi_error_t korvi_get_track_box(korvi_device_t* device, korvi_track_box_t* track_box) {
    return device_call(device, "korvi_get_track_box", track_box != NULL, [&] {
        tracker_track_box_t local;
        memset(&local, 0, sizeof local);
        const korvi_error_t result = identity_result(tracker_get_track_box(device->tracker, &local));
        // Each device corner (x, y, z) becomes one row of three floats, keeping the device's
        // corner order.
        if (result == KORVI_ERROR_NO_ERROR) {
            for (int i = 0; i < 8; ++i) {
                track_box->corners[i][0] = local.corners[i].x;
                track_box->corners[i][1] = local.corners[i].y;
                track_box->corners[i][2] = local.corners[i].z;
            }
        }
        return result;
    });
}

KORVI_EXPORT korvi_error_t korvi_get_state_bool(korvi_device_t* device, korvi_state_t state, int32_t* value) {
    // The three state getters differ only in the kind they require and the output type the pointer
    // is cast to.
    return get_state(device, "korvi_get_state_bool", state, STATE_BOOL, value);
}

KORVI_EXPORT korvi_error_t korvi_get_state_uint32(korvi_device_t* device, korvi_state_t state, uint32_t* value) {
    return get_state(device, "korvi_get_state_uint32", state, STATE_UINT32, value);
}

KORVI_EXPORT korvi_error_t korvi_get_state_string(korvi_device_t* device, korvi_state_t state, char* value) {
    return get_state(device, "korvi_get_state_string", state, STATE_TEXT, value);
}

KORVI_EXPORT korvi_error_t korvi_get_integration_type(korvi_device_t* device, char* type) {
    // The property text getters differ only in which text and presence flag they read: text 0, 3
    // or 4.
    return get_property_text(device, "korvi_get_integration_type", type, &tracker_device_properties_t::text_0,
                             &tracker_device_properties_t::text_0_present);
}

KORVI_EXPORT korvi_error_t korvi_get_platform_type(korvi_device_t* device, char* type) {
    return get_property_text(device, "korvi_get_platform_type", type, &tracker_device_properties_t::text_3,
                             &tracker_device_properties_t::text_3_present);
}

KORVI_EXPORT korvi_error_t korvi_get_subplatform_type(korvi_device_t* device, char* type) {
    return get_property_text(device, "korvi_get_subplatform_type", type, &tracker_device_properties_t::text_4,
                             &tracker_device_properties_t::text_4_present);
}

KORVI_EXPORT korvi_error_t korvi_get_gaze_hid_enabled(korvi_device_t* device, int32_t* enabled) {
    return device_call(device, "korvi_get_gaze_hid_enabled", enabled != NULL, [&] {
        sif_scoped_lock locked(device->state_mutex);
        // Like the text properties, the answer comes from the properties read at creation and
        // needs flag_5_present to equal 1.
        if (!device->properties_valid || device->properties.flag_5_present != 1) {
            return KORVI_ERROR_NOT_SUPPORTED;
        }
        *enabled = device->properties.flag_5 == 1 ? 1 : 0;
        return KORVI_ERROR_NO_ERROR;
    });
}

KORVI_EXPORT korvi_error_t korvi_enumerate_stream_types(korvi_device_t* device, korvi_stream_type_receiver_t receiver,
                                                        void* user_data) {
    return device_call(device, "korvi_enumerate_stream_types", receiver != NULL, [&] {
        forward_context<korvi_stream_type_t, korvi_stream_type_receiver_t> context = {receiver, user_data};
        // The flag covers the whole enumeration, so a receiver's engine calls are refused rather
        // than waiting on the held API mutex.
        callback_in_progress_guard in_callback(device->api);
        return korvi_error_from_tracker_error(
            tracker_enumerate_stream_types(device->tracker, forward_stream_type, &context));
    });
}

KORVI_EXPORT korvi_error_t korvi_enumerate_stream_type_columns(korvi_device_t* device, korvi_stream_id_t stream,
                                                               korvi_stream_type_column_receiver_t receiver,
                                                               void* user_data) {
    return device_call(device, "korvi_enumerate_stream_type_columns", receiver != NULL, [&] {
        // Head pose comes from the engine service: the device has no columns for it.
        if (stream == KORVI_STREAM_ID_HEAD_POSE) {
            return KORVI_ERROR_NOT_SUPPORTED;
        }
        forward_context<korvi_stream_type_column_t, korvi_stream_type_column_receiver_t> context = {receiver,
                                                                                                    user_data};
        callback_in_progress_guard in_callback(device->api);
        // The public stream id is converted to the device's numbering for the request, while
        // forward_column passes the column numbers through unchanged.
        return korvi_error_from_tracker_error(tracker_enumerate_stream_type_columns(
            device->tracker, tracker_stream_id_from_korvi_stream_id(stream), forward_column, &context));
    });
}

KORVI_EXPORT korvi_error_t korvi_enumerate_extensions(korvi_device_t* device, korvi_extension_receiver_t receiver,
                                                      void* user_data) {
    // Both extension listings share one path and differ only in the device request.
    return enumerate_extensions(device, "korvi_enumerate_extensions", tracker_enumerate_extensions, receiver,
                                user_data);
}

KORVI_EXPORT korvi_error_t korvi_enumerate_enabled_extensions(korvi_device_t* device,
                                                              korvi_extension_receiver_t receiver, void* user_data) {
    return enumerate_extensions(device, "korvi_enumerate_enabled_extensions", tracker_enumerate_enabled_extensions,
                                receiver, user_data);
}

KORVI_EXPORT korvi_error_t korvi_enable_extension(korvi_device_t* device, uint32_t extension) {
    // Any extension number is accepted and sent as given.
    return device_call(device, "korvi_enable_extension", true, [&] {
        return korvi_error_from_tracker_error(tracker_enable_extension(device->tracker, extension));
    });
}

KORVI_EXPORT korvi_error_t korvi_diagnostics_dump_images(korvi_device_t* device, uint32_t first, uint32_t second) {
    return device_call(device, "korvi_diagnostics_dump_images", true, [&] {
        // Passed through bit for bit: the device reads them as unsigned.
        return korvi_error_from_tracker_error(
            tracker_diagnostics_dump_images(device->tracker, static_cast<int>(first), static_cast<int>(second)));
    });
}

// The device requests without arguments, one row each.
#define KORVI_PLAIN_REQUESTS(X) \
    X(power_save_activate)      \
    X(power_save_deactivate)    \
    X(remote_wake_activate)     \
    X(remote_wake_deactivate)   \
    X(pause_device)             \
    X(resume_device)

// Defines korvi_<name> for each row above. For example, pause_device becomes korvi_pause_device,
// which calls tracker_pause_device through plain_request and logs under the name
// "korvi_pause_device".
#define KORVI_DEFINE_PLAIN_REQUEST(name)                              \
    KORVI_EXPORT korvi_error_t korvi_##name(korvi_device_t* device) { \
        return plain_request(device, "korvi_" #name, tracker_##name); \
    }
KORVI_PLAIN_REQUESTS(KORVI_DEFINE_PLAIN_REQUEST)
#undef KORVI_DEFINE_PLAIN_REQUEST

KORVI_EXPORT korvi_error_t korvi_send_custom_command(korvi_device_t* device, const void* data, size_t size,
                                                     korvi_data_receiver_t receiver, void* user_data) {
    // An empty command (size 0) is refused along with null data or a null receiver.
    const bool valid = data != NULL && size != 0 && receiver != NULL;
    return device_call(device, "korvi_send_custom_command", valid, [&] {
        forward_context<void, korvi_data_receiver_t> context = {receiver, user_data};
        // The size is widened to 64 bits for the device, and forward_data narrows each reply size
        // back.
        return korvi_error_from_tracker_error(
            tracker_send_custom_command(device->tracker, data, static_cast<uint64_t>(size), forward_data, &context));
    });
}

KORVI_EXPORT korvi_error_t korvi_diagnostics_get_data(korvi_device_t* device, uint32_t selector,
                                                      korvi_data_receiver_t receiver, void* user_data) {
    // Any selector is accepted and passed to the device as an int.
    return device_call(device, "korvi_diagnostics_get_data", receiver != NULL, [&] {
        forward_context<void, korvi_data_receiver_t> context = {receiver, user_data};
        return korvi_error_from_tracker_error(
            tracker_diagnostics_get_data(device->tracker, static_cast<int>(selector), forward_data, &context));
    });
}

KORVI_EXPORT korvi_error_t korvi_get_display_info(korvi_device_t* device, korvi_display_info_t* info) {
    // The validity flag is always true here, so a null info is answered from inside the call,
    // after device_call's own entry checks.
    return device_call(device, "korvi_get_display_info", true, [&] {
        if (info == NULL) {
            return KORVI_ERROR_INVALID_PARAMETER;
        }
        // Without the engine service the answer is not available, whatever the platform.
        if (!device->services_connected) {
            return KORVI_ERROR_NOT_AVAILABLE;
        }
        return korvi_error_from_service_error(services_get_display_info(&device->services, info));
    });
}

KORVI_EXPORT korvi_error_t korvi_get_configuration_key(korvi_device_t* device, unsigned char* value, const char* key) {
    return device_call(device, "korvi_get_configuration_key", value != NULL && key != NULL, [&] {
        {
            // The scoped block releases the state mutex before the device request below.
            sif_scoped_lock locked(device->state_mutex);
            // This generation answers no configuration key; only the exact name.
            if (strncmp(device->device_info.generation, "QK9", sizeof device->device_info.generation) == 0) {
                return KORVI_ERROR_NOT_SUPPORTED;
            }
        }
        // The device fills a zeroed local buffer, and all KORVI_CONFIGURATION_KEY_SIZE bytes reach
        // value only on success.
        unsigned char local[KORVI_CONFIGURATION_KEY_SIZE];
        memset(local, 0, sizeof local);
        const korvi_error_t result =
            korvi_error_from_tracker_error(tracker_get_configuration_key(device->tracker, local, key));
        if (result == KORVI_ERROR_NO_ERROR) {
            memcpy(value, local, sizeof local);
        }
        return result;
    });
}

KORVI_EXPORT korvi_error_t korvi_send_statistics(korvi_device_t* device, const char* first, const char* second) {
    // A null device cannot be logged against, so it is refused without a log line.
    if (device == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    const char* const function = "korvi_send_statistics";
    // strnlen reads at most KORVI_STATISTICS_TEXT_SIZE bytes. A 255-character text passes, while a
    // 256-character or unterminated text gives 256 and is refused.
    if (first == NULL || second == NULL || strnlen(first, KORVI_STATISTICS_TEXT_SIZE) >= KORVI_STATISTICS_TEXT_SIZE ||
        strnlen(second, KORVI_STATISTICS_TEXT_SIZE) >= KORVI_STATISTICS_TEXT_SIZE) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_INVALID_PARAMETER, function);
    }
    // The service connection is checked before device_entry_check, so a disconnected service is
    // reported even when the entry check would also refuse.
    if (!device->services_connected) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_NOT_AVAILABLE, function);
    }
    const korvi_error_t checked = device_entry_check(device, function);
    if (checked != KORVI_ERROR_NO_ERROR) {
        return checked;
    }
    // The services client's own command lock serialises this with the
    // device's other service traffic; the API mutex is not taken.
    const services_error_t error = services_send_statistics(&device->services, first, second);
    // Only the three known service errors keep their meaning; every other service error becomes
    // KORVI_ERROR_INTERNAL.
    const korvi_error_t result = error == SERVICES_ERROR_NO_ERROR        ? KORVI_ERROR_NO_ERROR
                                 : error == SERVICES_ERROR_NOT_AVAILABLE ? KORVI_ERROR_NOT_AVAILABLE
                                 : error == SERVICES_ERROR_NOT_SUPPORTED ? KORVI_ERROR_NOT_SUPPORTED
                                                                         : KORVI_ERROR_INTERNAL;
    return KORVI_LOG_FAILURE(device->api, result, function);
}

/* Whether the capabilities read at the last connection offer the combined
 * gaze setting. */
static bool combined_gaze_offered(korvi_device_t* device) {
    // Reads the capabilities under the state mutex. Both the valid flag and key_2 equal to 1 are
    // needed.
    sif_scoped_lock locked(device->state_mutex);
    return device->capabilities_valid && device->capabilities.key_2 == 1;
}

KORVI_EXPORT korvi_error_t korvi_set_combined_gaze_factor(korvi_device_t* device, korvi_enabled_eye_t eyes) {
    return device_call(device, "korvi_set_combined_gaze_factor", true, [&] {
        // This is checked before the value is read, so an unsupported device answers not supported
        // for any eyes argument.
        if (!combined_gaze_offered(device)) {
            return KORVI_ERROR_NOT_SUPPORTED;
        }
        // Read as an integer: a C caller may pass any int, which C++ may not
        // load as the enum type. Anything but left or right is both eyes.
        int32_t value = 0;
        static_assert(sizeof value == sizeof eyes, "enum arguments are 32-bit");
        memcpy(&value, &eyes, sizeof value);
        // For example, the value 7 or a value for both eyes each map to TRACKER_ENABLED_EYE_BOTH.
        const tracker_enabled_eye_t tracker_eyes = value == KORVI_ENABLED_EYE_LEFT    ? TRACKER_ENABLED_EYE_LEFT
                                                   : value == KORVI_ENABLED_EYE_RIGHT ? TRACKER_ENABLED_EYE_RIGHT
                                                                                      : TRACKER_ENABLED_EYE_BOTH;
        return korvi_error_from_tracker_error(tracker_set_combined_gaze_factor(device->tracker, tracker_eyes));
    });
}

KORVI_EXPORT korvi_error_t korvi_get_combined_gaze_factor(korvi_device_t* device, korvi_enabled_eye_t* eyes) {
    return device_call(device, "korvi_get_combined_gaze_factor", eyes != NULL, [&] {
        if (!combined_gaze_offered(device)) {
            return KORVI_ERROR_NOT_SUPPORTED;
        }
        // eyes is written only on success, and korvi_eye_from_tracker converts the device's
        // answer.
        tracker_enabled_eye_t local = TRACKER_ENABLED_EYE_BOTH;
        const korvi_error_t result =
            korvi_error_from_tracker_error(tracker_get_combined_gaze_factor(device->tracker, &local));
        if (result == KORVI_ERROR_NO_ERROR) {
            *eyes = korvi_eye_from_tracker(local);
        }
        return result;
    });
}

/* The two answers that need the API context only. */
static korvi_error_t not_available(korvi_api_t* api, const char* function, bool arguments_valid) {
    // Checks run in a fixed order: a null API (unlogged), invalid arguments, a callback in
    // progress, and finally not available for every call that passes.
    if (api == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    if (!arguments_valid) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_INVALID_PARAMETER, function);
    }
    if (is_callback_in_progress(api)) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_CALLBACK_IN_PROGRESS, function);
    }
    return KORVI_LOG_FAILURE(api, KORVI_ERROR_NOT_AVAILABLE, function);
}

KORVI_EXPORT korvi_error_t korvi_enumerate_devices(korvi_api_t* api, korvi_enumerated_device_receiver_t receiver,
                                                   void* user_data) {
    (void)user_data;
    // The receiver is never called; a null receiver only changes the answer to an invalid
    // argument.
    return not_available(api, "korvi_enumerate_devices", receiver != NULL);
}

KORVI_EXPORT korvi_error_t korvi_set_fw_upgrade_allowed(korvi_api_t* api, int32_t allowed) {
    (void)allowed;
    // Every value of allowed is accepted and then answered as not available.
    return not_available(api, "korvi_set_fw_upgrade_allowed", true);
}
