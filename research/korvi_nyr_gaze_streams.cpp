// The gaze data and head-mounted gaze data modules: one body, two rows of
// engine functions and texts.

#include <cstdlib>

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_stream_conversions.h"
#include "korvi_nyr_stream_engine_internal.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_subscriptions.h"

namespace {

template <typename EngineRecord, typename Record>
struct gaze_module {
    typedef void (*engine_callback_t)(const EngineRecord*, void*);
    typedef void (*callback_t)(Record*, void*);
    korvi_error_t (*engine_subscribe)(korvi_device_t*, engine_callback_t, void*);
    korvi_error_t (*engine_unsubscribe)(korvi_device_t*);
    void (*convert)(const EngineRecord*, Record*);
    stream_engine_texts_t texts;
    stream_registry_t registry;
};

typedef gaze_module<korvi_gaze_data_t, KorviNyrGazeData> gaze_t;
typedef gaze_module<korvi_wearable_data_t, KorviNyrHMDGazeData> hmd_t;

gaze_t gaze = {
    korvi_gaze_data_subscribe,
    korvi_gaze_data_unsubscribe,
    convert_gaze_data,
    {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_GAZE_DATA,
     "Failed to subscribe to gaze data for eye tracker %s (%s) Error: %s", "Failed to subscribe to gaze data.",
     "Failed to unsubscribe from gaze data for eye tracker %s (%s) Error: %s"},
    {}};

hmd_t hmd = {
    korvi_wearable_data_subscribe,
    korvi_wearable_data_unsubscribe,
    convert_hmd_gaze_data,
    {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_HMD_GAZE_DATA,
     "Failed to subscribe to HMD gaze data for eye tracker %s (%s) Error: %s", "Failed to subscribe to HMD gaze data.",
     "Failed to unsubscribe from HMD gaze data for eye tracker %s (%s) Error: %s"},
    {}};

// Pump thread: order check, time stamp conversion, NaN for invalid fields,
// then every subscriber of the id, newest first.
template <typename Module, Module& module, typename EngineRecord, typename Record>
void data_callback(const EngineRecord* sample, void* user_data) {
    const int32_t id = stream_id_from_user_data(user_data);
    KorviNyrEyeTracker* eyetracker = stream_get_callback_eyetracker(&module.registry, id);
    if (eyetracker == nullptr) return;
    if (time_synchronization_gaze_time_stamps_are_in_wrong_order(id, sample->device_time_stamp,
                                                                 sample->system_time_stamp))
        return;
    Record record;
    module.convert(sample, &record);
    record.system_time_stamp = time_synchronization_calculate_stream_time_stamp(
        eyetracker, TIME_SYNCHRONIZATION_STREAM_GAZE, sample->device_time_stamp, sample->system_time_stamp);

    stream_walk_t walk = {};
    stream_callback_t callback = nullptr;
    void* callback_user_data = nullptr;
    stream_meta_data_t* meta_data = nullptr;
    int more =
        stream_get_first_callback_with_meta(&module.registry, &walk, id, &callback, &callback_user_data, &meta_data);
    while (more) {
        // Registered from the module's own callback type; called back as one.
        reinterpret_cast<typename Module::callback_t>(callback)(&record, callback_user_data);
        stream_unref_meta_data(&module.registry, meta_data);
        more = stream_get_next_callback_with_meta(&module.registry, &walk, &callback, &callback_user_data, &meta_data);
    }
}

// Task thread. The order record comes first, so the first sample finds it.
template <typename Module, Module& module, typename EngineRecord, typename Record>
KorviNyrStatus add_subscription(KorviNyrEyeTracker* eyetracker, void* device_slot, int32_t id) {
    korvi_device_t* device = *static_cast<korvi_device_t**>(device_slot);
    time_synchronization_gaze_time_stamps_add(id, eyetracker);
    const korvi_error_t result = module.engine_subscribe(device, data_callback<Module, module, EngineRecord, Record>,
                                                         stream_id_to_user_data(id));
    return stream_engine_subscribed(eyetracker, result, &module.texts);
}

// Task thread. The engine unsubscription returns only after a delivery in
// progress has finished, so the order record goes after it: the pump never
// reaches a freed record.
template <typename Module, Module& module>
KorviNyrStatus remove_subscription(KorviNyrEyeTracker* eyetracker, void* device_slot, int32_t id) {
    korvi_device_t* device = *static_cast<korvi_device_t**>(device_slot);
    const KorviNyrStatus status =
        stream_engine_unsubscribed(eyetracker, module.engine_unsubscribe(device), &module.texts);
    time_synchronization_gaze_time_stamps_remove(id);
    return status;
}

template <typename Module, Module& module>
void free_stream_data(int32_t id) {
    stream_data_remove(&module.registry, id);
}

template <typename Module, Module& module, typename EngineRecord, typename Record>
KorviNyrStatus subscribe(KorviNyrEyeTracker* eyetracker, typename Module::callback_t callback, void* user_data,
                         const KorviNyrSubscriptionMetaData* meta) {
    stream_callback_t key = reinterpret_cast<stream_callback_t>(callback);
    stream_meta_data_t* meta_data = nullptr;
    if (meta != nullptr) {
        if (user_data == nullptr && meta->destroy != nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
        key = reinterpret_cast<stream_callback_t>(meta->identifying_function);
        meta_data = stream_meta_data_create(reinterpret_cast<stream_callback_t>(callback), meta->destroy, user_data);
        if (meta_data == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    }
    return stream_subscription_add_with_meta_data(
        &module.registry, eyetracker, key, add_subscription<Module, module, EngineRecord, Record>,
        remove_subscription<Module, module>, free_stream_data<Module, module>, user_data, meta_data);
}

template <typename Module, Module& module>
KorviNyrStatus unsubscribe(KorviNyrEyeTracker* eyetracker, stream_callback_t callback) {
    return stream_subscription_remove(&module.registry, eyetracker, callback, remove_subscription<Module, module>);
}

}  // namespace

KorviNyrStatus gaze_data_stream_subscribe(KorviNyrEyeTracker* eyetracker, KorviNyrGazeDataCallback callback,
                                          void* user_data, const KorviNyrSubscriptionMetaData* meta_data) {
    return subscribe<gaze_t, gaze, korvi_gaze_data_t, KorviNyrGazeData>(eyetracker, callback, user_data, meta_data);
}

KorviNyrStatus gaze_data_stream_unsubscribe(KorviNyrEyeTracker* eyetracker, stream_callback_t callback) {
    return unsubscribe<gaze_t, gaze>(eyetracker, callback);
}

KorviNyrStatus gaze_data_stream_initialize(void) {
    return stream_registry_initialize(&gaze.registry, &subscription_hooks);
}

KorviNyrStatus gaze_data_stream_terminate(void) {
    stream_registry_terminate(&gaze.registry);
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus hmd_gaze_data_stream_subscribe(KorviNyrEyeTracker* eyetracker, KorviNyrHMDGazeDataCallback callback,
                                              void* user_data, const KorviNyrSubscriptionMetaData* meta_data) {
    return subscribe<hmd_t, hmd, korvi_wearable_data_t, KorviNyrHMDGazeData>(eyetracker, callback, user_data,
                                                                             meta_data);
}

KorviNyrStatus hmd_gaze_data_stream_unsubscribe(KorviNyrEyeTracker* eyetracker, stream_callback_t callback) {
    return unsubscribe<hmd_t, hmd>(eyetracker, callback);
}

KorviNyrStatus hmd_gaze_data_stream_initialize(void) {
    return stream_registry_initialize(&hmd.registry, &subscription_hooks);
}

KorviNyrStatus hmd_gaze_data_stream_terminate(void) {
    stream_registry_terminate(&hmd.registry);
    return KORVI_NYR_STATUS_OK;
}
