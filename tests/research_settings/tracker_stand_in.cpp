// A stand-in for the research layer's eye tracker objects, for the settings
// and calibration tests only: one object per address with an engine device
// made at lookup, identity and capability bits read as a connection check
// reads them, engine calls run on the caller's thread, and notifications the
// layer makes recorded for the internal notification callbacks.

#include <string.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvi_capabilities.h"
#include "korvi_capabilities_device.h"
#include "korvi_configuration.h"
#include "korvi_device.h"
#include "korvi_lens_configuration.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_status.h"
#include "korvi_nyr_stream_errors.h"
#include "tracker_stand_in.h"

// connect fills properties as: 0 the address, 1 the device name, 2 the serial number, 3 the model,
// 4 the firmware version. The object owns device, which is destroyed on a failed connect or by
// stand_in_release_trackers. call_mutex guards properties and capabilities for the accessor
// functions.
struct KorviNyrEyeTracker {
    std::string properties[5];
    KorviNyrCapabilities capabilities = 0;
    korvi_device_t* device = nullptr;
    std::mutex call_mutex;
};

namespace {

std::mutex trackers_mutex;
// There is one object per address string. unique_ptr keeps each object's address fixed while the
// map grows, so returned pointers stay valid until the map is cleared.
std::map<std::string, std::unique_ptr<KorviNyrEyeTracker>> trackers;

struct notification_entry_t {
    void* user_data;
    KorviNyrEyeTracker* eyetracker;
    internal_notification_callback_t callback;
};
std::mutex notifications_mutex;
std::vector<notification_entry_t> notification_callbacks;

// If the device cannot be created or its info cannot be read, the converted engine error is
// returned, and t->device may already be set for the caller to destroy. A capability, lens or name
// query that fails only leaves its bit clear or its property empty, and the result is still OK.
KorviNyrStatus connect(KorviNyrEyeTracker* t) {
    korvi_error_t error = korvi_device_create(fc_api_context, t->properties[0].c_str(), &t->device);
    if (error != KORVI_ERROR_NO_ERROR) return convert_fc_error_code(error);
    korvi_device_info_t info;
    error = korvi_get_device_info(t->device, &info);
    if (error != KORVI_ERROR_NO_ERROR) return convert_fc_error_code(error);
    t->properties[2] = info.serial_number;
    t->properties[3] = info.model;
    t->properties[4] = info.firmware_version;
    // Each supported engine capability sets its bit. For example, 2D and per-eye calibration
    // together give 32 | 256 = 288.
    const struct {
        korvi_capability_t capability;
        KorviNyrCapabilities bit;
    } rows[] = {{KORVI_CAPABILITY_DISPLAY_AREA_WRITABLE, 1},
                {KORVI_CAPABILITY_CALIBRATION_2D, 32},
                {KORVI_CAPABILITY_CALIBRATION_PER_EYE, 256},
                {KORVI_CAPABILITY_CALIBRATION_3D, 64}};
    for (const auto& row : rows) {
        korvi_supported_t supported = 0;
        if (korvi_capability_supported(t->device, row.capability, &supported) == KORVI_ERROR_NO_ERROR && supported)
            t->capabilities |= row.bit;
    }
    korvi_supported_t writable = 0;
    // Bit 128 marks a writable lens configuration.
    if (korvi_lens_configuration_writable(t->device, &writable) == KORVI_ERROR_NO_ERROR && writable)
        t->capabilities |= 128;
    char name[KORVI_DEVICE_NAME_SIZE] = {0};
    if (korvi_get_device_name(t->device, name) == KORVI_ERROR_NO_ERROR) t->properties[1] = name;
    return KORVI_NYR_STATUS_OK;
}

}  // namespace

// The initialization check comes before the null checks. operator[] inserts an empty slot, and
// only an empty slot connects, so a second lookup of the same address returns the same object with
// no new connection. The lock is held through connect, so two concurrent lookups cannot make two
// objects.
KorviNyrStatus korvi_nyr_get_eyetracker(const char* address, KorviNyrEyeTracker** eyetracker) {
    if (!korvi_nyr_is_initialized()) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    if (address == nullptr || eyetracker == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(trackers_mutex);
    std::unique_ptr<KorviNyrEyeTracker>& slot = trackers[address];
    if (!slot) {
        slot.reset(new KorviNyrEyeTracker);
        slot->properties[0] = address;
        const KorviNyrStatus status = connect(slot.get());
        if (status != KORVI_NYR_STATUS_OK) {
            if (slot->device != nullptr) korvi_device_destroy(slot->device);
            // A failed connect leaves no entry behind, so the next lookup of the address tries
            // again.
            trackers.erase(address);
            *eyetracker = nullptr;
            return status;
        }
    }
    *eyetracker = slot.get();
    return KORVI_NYR_STATUS_OK;
}

// Clearing the map frees every object, so no pointer handed out before this call may be used
// afterward. Callbacks are dropped as well, because they refer to those objects.
void stand_in_release_trackers() {
    std::lock_guard<std::mutex> lock(trackers_mutex);
    for (auto& entry : trackers) {
        if (entry.second->device != nullptr) korvi_device_destroy(entry.second->device);
    }
    trackers.clear();
    std::lock_guard<std::mutex> notifications(notifications_mutex);
    notification_callbacks.clear();
}

// Answers 1 only for a pointer currently held in the map, found by comparing addresses one by one.
int eyetrackercache_contains(const void* eyetracker) {
    std::lock_guard<std::mutex> lock(trackers_mutex);
    for (auto& entry : trackers) {
        if (entry.second.get() == eyetracker) return 1;
    }
    return 0;
}

// An index outside 0..4 leaves an empty string. Longer values are cut to the buffer size minus
// one, and the buffer always ends with a terminator.
void eyetracker_get_property(KorviNyrEyeTracker* eyetracker, int32_t index,
                             char buffer[KORVI_NYR_PROPERTY_BUFFER_SIZE]) {
    std::lock_guard<std::mutex> lock(eyetracker->call_mutex);
    buffer[0] = '\0';
    if (index >= 0 && index < 5) {
        strncpy(buffer, eyetracker->properties[index].c_str(), KORVI_NYR_PROPERTY_BUFFER_SIZE - 1);
        buffer[KORVI_NYR_PROPERTY_BUFFER_SIZE - 1] = '\0';
    }
}

void eyetracker_get_capabilities(KorviNyrEyeTracker* eyetracker, KorviNyrCapabilities* capabilities) {
    std::lock_guard<std::mutex> lock(eyetracker->call_mutex);
    *capabilities = eyetracker->capabilities;
}

// Changes only the cached name property; nothing is sent to the device.
void eyetracker_set_device_name(KorviNyrEyeTracker* eyetracker, const char* name) {
    std::lock_guard<std::mutex> lock(eyetracker->call_mutex);
    eyetracker->properties[1] = name;
}

// The function runs at once on the caller's thread. It receives the address of the device field,
// so it can change that field.
KorviNyrStatus eyetracker_call(KorviNyrEyeTracker* eyetracker, eyetracker_function_t function, void* argument,
                               int wait) {
    (void)wait;
    return function(eyetracker, &eyetracker->device, argument);
}

// Callbacks run synchronously while notifications_mutex is held. A callback must therefore not add
// or remove callbacks, because std::mutex is not recursive.
void report_notification(KorviNyrEyeTracker* eyetracker, KorviNyrNotification notification) {
    std::lock_guard<std::mutex> lock(notifications_mutex);
    for (const notification_entry_t& entry : notification_callbacks) {
        if (entry.eyetracker == eyetracker) entry.callback(&notification, entry.user_data);
    }
}

// A user_data already registered is ignored, even when it comes with another tracker, so each
// user_data has at most one entry.
void add_internal_notification_callback(void* user_data, KorviNyrEyeTracker* eyetracker,
                                        internal_notification_callback_t callback) {
    std::lock_guard<std::mutex> lock(notifications_mutex);
    for (const notification_entry_t& entry : notification_callbacks) {
        if (entry.user_data == user_data) return;
    }
    notification_callbacks.push_back({user_data, eyetracker, callback});
}

// Because add refuses duplicates, removing the first match removes the only one. An unknown
// user_data changes nothing.
void remove_internal_notification_callback(void* user_data) {
    std::lock_guard<std::mutex> lock(notifications_mutex);
    for (size_t i = 0; i < notification_callbacks.size(); ++i) {
        if (notification_callbacks[i].user_data == user_data) {
            notification_callbacks.erase(notification_callbacks.begin() + long(i));
            return;
        }
    }
}

KorviNyrStatus korvi_nyr_get_property(KorviNyrEyeTracker* eyetracker, int32_t index, char* buffer) {
    if (eyetracker == nullptr || buffer == nullptr || index < 0 || index > 4) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    eyetracker_get_property(eyetracker, index, buffer);
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus korvi_nyr_get_capabilities(KorviNyrEyeTracker* eyetracker, KorviNyrCapabilities* capabilities) {
    if (eyetracker == nullptr || capabilities == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    eyetracker_get_capabilities(eyetracker, capabilities);
    return KORVI_NYR_STATUS_OK;
}
