// Connecting an eye tracker object to its engine device, re-reading what the
// device is, and the periodic connection check with its log lines and
// notifications. Task thread only.

#include <stdlib.h>
#include <string.h>

#include "korvi_capabilities.h"
#include "korvi_lens_configuration.h"
#include "korvi_configuration.h"
#include "korvi_nyr_eyetracker_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_status.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_trackers_internal.h"
#include "korvi_time.h"

namespace {

constexpr uint64_t kReconnectPauseMs = 200;

// Heap copies of a few properties, freed together.
struct property_copies_t {
    char* address;
    char* serial_number;
    char* browser_name;
    explicit property_copies_t(KorviNyrEyeTracker* eyetracker)
        : address(eyetracker_copy_property(eyetracker, KORVI_NYR_PROPERTY_ADDRESS)),
          serial_number(eyetracker_copy_property(eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER)),
          browser_name(nullptr) {
        korvi_threads_scoped_lock lock(eyetracker->data_mutex);
        browser_name = strdup(eyetracker->browser_name != nullptr ? eyetracker->browser_name : "");
    }
    ~property_copies_t() {
        free(address);
        free(serial_number);
        free(browser_name);
    }
    property_copies_t(const property_copies_t&) = delete;
    property_copies_t& operator=(const property_copies_t&) = delete;
    const char* text(const char* value) const { return value != nullptr ? value : ""; }
};

bool is_failure(KorviNyrStatus result) {
    return result != KORVI_NYR_STATUS_OK && result != KORVI_NYR_STATUS_UNINITIALIZED;
}

void report_connection_event(KorviNyrEyeTracker* eyetracker, KorviNyrNotificationType type) {
    KorviNyrNotification notification{};
    notification.type = type;
    report_notification(eyetracker, notification);
}

// Creates the engine device (a refused connection is tried once more) and
// subscribes the tracker's streams again.
KorviNyrStatus connect_device(KorviNyrEyeTracker* eyetracker) {
    property_copies_t copies(eyetracker);
    if (copies.address == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    if (copies.address[0] == '\0') return KORVI_NYR_STATUS_FC_CONNECTION_FAILED;
    korvi_device_t* device = nullptr;
    korvi_error_t error = korvi_device_create(fc_api_context, copies.address, &device);
    if (error == KORVI_ERROR_CONNECTION_FAILED) {
        sleep_ms(kReconnectPauseMs);
        error = korvi_device_create(fc_api_context, copies.address, &device);
    }
    const KorviNyrStatus status = convert_fc_error_code(error);
    if (status != KORVI_NYR_STATUS_OK) return status;
    eyetracker->device = device;
    const bool restored = is_failure(eyetracker->last_connection_result.load());
    // Before the streams come back: their first external signal event marks
    // the restoration, whenever the queued notification arrives.
    if (restored) external_signal_stream_connection_restored(eyetracker);
    subscription_subscribe_all(eyetracker, device);
    if (restored) {
        log_message(2, "Connection to eye tracker restored %s (%s)", copies.text(copies.address),
                    copies.text(copies.serial_number));
        report_connection_event(eyetracker, KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED);
        eyetracker->last_connection_result.store(KORVI_NYR_STATUS_OK);
    }
    return KORVI_NYR_STATUS_OK;
}

// Capability bits, queried in this order while every query succeeds.
struct capability_query_t {
    KorviNyrCapabilities bit;
    bool stream;    // korvi_stream_supported, else korvi_capability_supported
    int32_t which;  // stream or capability id
};
const capability_query_t capability_queries[] = {
    {KORVI_NYR_CAPABILITIES_CAN_SET_DISPLAY_AREA, false, KORVI_CAPABILITY_DISPLAY_AREA_WRITABLE},
    {KORVI_NYR_CAPABILITIES_HAS_EXTERNAL_SIGNAL, true, KORVI_STREAM_DIGITAL_SYNCPORT},
    {KORVI_NYR_CAPABILITIES_HAS_EYE_IMAGES, true, KORVI_STREAM_DIAGNOSTICS_IMAGE},
    {KORVI_NYR_CAPABILITIES_HAS_GAZE_DATA, true, KORVI_STREAM_GAZE_DATA},
    {KORVI_NYR_CAPABILITIES_HAS_HMD_GAZE_DATA, true, KORVI_STREAM_WEARABLE_DATA},
    {KORVI_NYR_CAPABILITIES_CAN_DO_SCREEN_BASED_CALIBRATION, false, KORVI_CAPABILITY_CALIBRATION_2D},
    {KORVI_NYR_CAPABILITIES_CAN_DO_MONOCULAR_CALIBRATION, false, KORVI_CAPABILITY_CALIBRATION_PER_EYE},
    {KORVI_NYR_CAPABILITIES_CAN_DO_HMD_BASED_CALIBRATION, false, KORVI_CAPABILITY_CALIBRATION_3D},
};

korvi_error_t read_capabilities(korvi_device_t* device, KorviNyrCapabilities* capabilities) {
    *capabilities = KORVI_NYR_CAPABILITIES_NONE;
    for (const capability_query_t& query : capability_queries) {
        korvi_supported_t supported = 0;
        korvi_error_t error =
            query.stream ? korvi_stream_supported(device, static_cast<korvi_stream_t>(query.which), &supported)
                         : korvi_capability_supported(device, static_cast<korvi_capability_t>(query.which), &supported);
        if (error != KORVI_ERROR_NO_ERROR) return error;
        if (supported != 0) *capabilities |= query.bit;
    }
    korvi_supported_t writable = 0;
    const korvi_error_t error = korvi_lens_configuration_writable(device, &writable);
    if (error != KORVI_ERROR_NO_ERROR) return error;
    if (writable != 0) *capabilities |= KORVI_NYR_CAPABILITIES_HAS_HMD_LENS_CONFIG;
    return KORVI_ERROR_NO_ERROR;
}

// A device with another serial number answered. Returns the engine code the
// check fails with (0 when nothing is wrong).
korvi_error_t reconcile_identity(KorviNyrEyeTracker* eyetracker, const char* serial_number) {
    property_copies_t copies(eyetracker);
    if (copies.serial_number == nullptr || copies.address == nullptr) return KORVI_ERROR_INTERNAL;
    if (strcmp(copies.serial_number, serial_number) == 0) return KORVI_ERROR_NO_ERROR;
    if (copies.serial_number[0] != '\0') {
        // Another device now answers at this address: this object keeps its
        // device's identity and a new object takes the address.
        eyetracker_set_address(eyetracker, "");
        eyetrackercache_create_or_get_by_address_from_browser(copies.address, copies.text(copies.browser_name));
        return KORVI_ERROR_CONNECTION_FAILED;
    }
    KorviNyrEyeTracker* other = eyetrackercache_get_by_serial_number(serial_number);
    if (other == nullptr || other == eyetracker) return KORVI_ERROR_NO_ERROR;
    // The device is cached under another address. A connected one stays where
    // it is (the device answers under both addresses, and moving it would drop
    // its streams); one that is not connected moves here.
    if (eyetracker_is_connected(other))
        eyetrackercache_note_alias(copies.address, serial_number);
    else
        eyetracker_set_address(other, copies.address);
    eyetrackercache_remove(other, eyetracker);
    return KORVI_ERROR_CONNECTION_FAILED;
}

// The check's work; returns the status it set.
KorviNyrStatus refresh_device_info(KorviNyrEyeTracker* eyetracker) {
    if (eyetracker->destroying.load()) return eyetracker_closed_status(eyetracker);
    KorviNyrStatus status = eyetracker->device != nullptr ? KORVI_NYR_STATUS_OK : connect_device(eyetracker);
    if (status != KORVI_NYR_STATUS_OK) {
        eyetracker_set_status(eyetracker, status);
        return status;
    }
    korvi_device_t* device = eyetracker->device;
    korvi_device_info_t info{};
    KorviNyrCapabilities capabilities = KORVI_NYR_CAPABILITIES_NONE;
    char name[KORVI_DEVICE_NAME_SIZE] = "";
    korvi_error_t error = korvi_get_device_info(device, &info);
    if (error == KORVI_ERROR_NO_ERROR) error = read_capabilities(device, &capabilities);
    if (error == KORVI_ERROR_NO_ERROR) error = korvi_get_device_name(device, name);
    // The engine's texts are terminated within their arrays; make sure.
    info.serial_number[sizeof info.serial_number - 1] = '\0';
    info.model[sizeof info.model - 1] = '\0';
    info.firmware_version[sizeof info.firmware_version - 1] = '\0';
    name[sizeof name - 1] = '\0';
    if (error == KORVI_ERROR_NO_ERROR) error = reconcile_identity(eyetracker, info.serial_number);
    if (error != KORVI_ERROR_NO_ERROR) {
        status = convert_fc_error_code(error);
        eyetracker_set_status(eyetracker, status);
        return status;
    }
    {
        korvi_threads_scoped_lock lock(eyetracker->data_mutex);
        eyetracker_replace_text(&eyetracker->device_name, name);
        eyetracker_replace_text(&eyetracker->serial_number, info.serial_number);
        eyetracker_replace_text(&eyetracker->model, info.model);
        eyetracker_replace_text(&eyetracker->firmware_version, info.firmware_version);
        eyetracker->capabilities = capabilities;
        // Waiters wake with success only now, after the identity was checked.
        eyetracker_set_status(eyetracker, KORVI_NYR_STATUS_OK);
    }
    return KORVI_NYR_STATUS_OK;
}

}  // namespace

KorviNyrStatus ensure_connected(KorviNyrEyeTracker* eyetracker) {
    if (eyetracker->destroying.load()) return eyetracker_closed_status(eyetracker);
    if (eyetracker->device != nullptr) return KORVI_NYR_STATUS_OK;
    // A failed tracker is not retried for a call; the periodic check retries.
    const KorviNyrStatus status = eyetracker_get_status(eyetracker);
    if (status != KORVI_NYR_STATUS_OK && status != KORVI_NYR_STATUS_UNINITIALIZED) return status;
    return connect_device(eyetracker);
}

void update_device_info(KorviNyrEyeTracker* eyetracker) { refresh_device_info(eyetracker); }

void check_connection(KorviNyrEyeTracker* eyetracker) {
    const KorviNyrStatus status = refresh_device_info(eyetracker);
    // Classified by the last check's result, not by the status before: a
    // lookup sets 12 at any time, and a tracker that keeps failing is
    // reported once.
    const KorviNyrStatus last = eyetracker->last_connection_result.load();
    if (status != KORVI_NYR_STATUS_OK || last != KORVI_NYR_STATUS_OK) {
        property_copies_t copies(eyetracker);
        const char* address = copies.text(copies.address);
        const char* serial_number = copies.text(copies.serial_number);
        const char* browser_name = copies.text(copies.browser_name);
        if (status == KORVI_NYR_STATUS_OK) {
            // A restoration was reported while connecting.
            if (last == KORVI_NYR_STATUS_UNINITIALIZED) {
                if (browser_name[0] != '\0')
                    log_message(2, "%s found and connected to %s (%s)", browser_name, address, serial_number);
                else
                    log_message(2, "Successfully connected to %s (%s)", address, serial_number);
            }
        } else if (last == KORVI_NYR_STATUS_UNINITIALIZED) {
            if (browser_name[0] != '\0')
                log_message(0, "%s failed to connect to eye tracker on %s Error: %s", browser_name, address,
                            convert_status_to_string(status));
            else
                log_message(0, "Failed to connect to %s Error: %s", address, convert_status_to_string(status));
        } else if (last == KORVI_NYR_STATUS_OK) {
            log_message(0, "Connection to eye tracker lost %s (%s) Error: %s", address, serial_number,
                        convert_status_to_string(status));
            report_connection_event(eyetracker, KORVI_NYR_NOTIFICATION_CONNECTION_LOST);
        }
    }
    if (status != KORVI_NYR_STATUS_OK && eyetracker->device != nullptr)
        eyetracker_queue_task(eyetracker, destroy_eyetracker_context_task, eyetracker, nullptr, nullptr);
    eyetracker->last_connection_result.store(status);
}
