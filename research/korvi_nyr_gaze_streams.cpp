// The gaze data and head-mounted gaze data modules: one body, two rows of
// engine functions and texts.

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_stream_conversions.h"
#include "korvi_nyr_stream_kit_internal.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_subscriptions.h"

namespace {

// A stream row extended with the engine and public record types and a conversion, so one
// data_callback and one subscribe serve both gaze streams.
template <typename EngineRecord, typename Record, typename Callback>
struct gaze_row_t : stream_row_t<void (*)(const EngineRecord*, void*)> {
    typedef EngineRecord engine_record_t;
    typedef Record record_t;
    typedef Callback callback_t;
    // Fills the public record from the engine sample; data_callback then overwrites
    // record.system_time_stamp with the synchronised value.
    void (*convert)(const EngineRecord*, Record*);
};

typedef gaze_row_t<korvi_gaze_data_t, KorviNyrGazeData, KorviNyrGazeDataCallback> gaze_t;
typedef gaze_row_t<korvi_wearable_data_t, KorviNyrHMDGazeData, KorviNyrHMDGazeDataCallback> hmd_t;

// Pump thread: order check, time stamp conversion, NaN for invalid fields,
// then every subscriber of the id, newest first.
template <typename Row, Row& row>
void data_callback(const typename Row::engine_record_t* sample, void* user_data) {
    // Recovers the subscription id from the callback's user data.
    const int32_t id = stream_id_from_user_data(user_data);
    KorviNyrEyeTracker* eyetracker = stream_module<Row, row>::eyetracker(id);
    // With no tracker for the id the sample is dropped.
    if (eyetracker == nullptr) return;
    // An out-of-order sample is dropped before any conversion; the order record counts it for
    // report_dropped.
    if (time_synchronization_gaze_time_stamps_are_in_wrong_order(id, sample->device_time_stamp,
                                                                 sample->system_time_stamp))
        return;
    typename Row::record_t record;
    row.convert(sample, &record);
    // Derived from the sample's device and system stamps using the tracker's gaze time
    // synchronisation.
    record.system_time_stamp = time_synchronization_calculate_stream_time_stamp(
        eyetracker, TIME_SYNCHRONIZATION_STREAM_GAZE, sample->device_time_stamp, sample->system_time_stamp);
    // Hands the one converted record to the subscribers through the row's public callback type.
    stream_module<Row, row>::template deliver<typename Row::callback_t>(id, &record);
}

// Task thread. The order record comes first, so the first sample finds it.
KorviNyrStatus add_order_record(KorviNyrEyeTracker* eyetracker, int32_t id) {
    // If the record cannot be allocated nothing is reported: the subscription still succeeds, and
    // since the check treats an unknown id as in order, its samples pass unchecked.
    time_synchronization_gaze_time_stamps_add(id, eyetracker);
    return KORVI_NYR_STATUS_OK;
}

// Task thread, after the engine unsubscription: the pump never reaches a
// freed order record.
KorviNyrStatus remove_order_record(KorviNyrEyeTracker*, int32_t id) {
    // Removing an id that has no record does nothing.
    time_synchronization_gaze_time_stamps_remove(id);
    return KORVI_NYR_STATUS_OK;
}

// The ordinary gaze row: engine subscribe and unsubscribe, the callback instantiated for this very
// row, the error source and its three texts, the add and remove hooks, a null slot and a
// value-initialised last member, then the conversion.
gaze_t gaze = {
    {korvi_gaze_data_subscribe,
     korvi_gaze_data_unsubscribe,
     data_callback<gaze_t, gaze>,
     {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_GAZE_DATA,
      "Failed to subscribe to gaze data for eye tracker %s (%s) Error: %s", "Failed to subscribe to gaze data.",
      "Failed to unsubscribe from gaze data for eye tracker %s (%s) Error: %s"},
     add_order_record,
     remove_order_record,
     nullptr,
     {}},
    convert_gaze_data};

// Same layout for head-mounted gaze; only the engine functions, texts, error source and conversion
// differ.
hmd_t hmd = {
    {korvi_wearable_data_subscribe,
     korvi_wearable_data_unsubscribe,
     data_callback<hmd_t, hmd>,
     {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_HMD_GAZE_DATA,
      "Failed to subscribe to HMD gaze data for eye tracker %s (%s) Error: %s", "Failed to subscribe to HMD gaze data.",
      "Failed to unsubscribe from HMD gaze data for eye tracker %s (%s) Error: %s"},
     add_order_record,
     remove_order_record,
     nullptr,
     {}},
    convert_hmd_gaze_data};

typedef stream_module<gaze_t, gaze> gaze_module;
typedef stream_module<hmd_t, hmd> hmd_module;

// A meta data record (may be none) hands the user data's lifetime to the
// layer; its identifying function is then the key.
template <typename Module, typename Callback>
KorviNyrStatus subscribe(KorviNyrEyeTracker* eyetracker, Callback callback, void* user_data,
                         const KorviNyrSubscriptionMetaData* meta) {
    // Without meta data the callback itself is the key that unsubscribe must later pass.
    stream_callback_t key = reinterpret_cast<stream_callback_t>(callback);
    stream_meta_data_t* meta_data = nullptr;
    if (meta != nullptr) {
        // A destroy function with no user data to destroy is refused before anything is allocated.
        if (user_data == nullptr && meta->destroy != nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
        // With meta data the identifying function becomes the key, so a caller can unsubscribe
        // without the callback pointer.
        key = reinterpret_cast<stream_callback_t>(meta->identifying_function);
        // The meta record keeps the real callback, destroy and user data; if it cannot be made,
        // nothing is subscribed.
        meta_data = stream_meta_data_create(reinterpret_cast<stream_callback_t>(callback), meta->destroy, user_data);
        if (meta_data == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    }
    return Module::subscribe(eyetracker, key, user_data, 0, meta_data);
}

}  // namespace

// Each entry point beside its head-mounted twin.
KorviNyrStatus gaze_data_stream_subscribe(KorviNyrEyeTracker* eyetracker, KorviNyrGazeDataCallback callback,
                                          void* user_data, const KorviNyrSubscriptionMetaData* meta_data) {
    return subscribe<gaze_module>(eyetracker, callback, user_data, meta_data);
}

KorviNyrStatus hmd_gaze_data_stream_subscribe(KorviNyrEyeTracker* eyetracker, KorviNyrHMDGazeDataCallback callback,
                                              void* user_data, const KorviNyrSubscriptionMetaData* meta_data) {
    return subscribe<hmd_module>(eyetracker, callback, user_data, meta_data);
}

// The callback must be the key chosen at subscribe time: the identifying function when meta data
// was given.
KorviNyrStatus gaze_data_stream_unsubscribe(KorviNyrEyeTracker* eyetracker, stream_callback_t callback) {
    return gaze_module::unsubscribe(eyetracker, callback);
}

KorviNyrStatus hmd_gaze_data_stream_unsubscribe(KorviNyrEyeTracker* eyetracker, stream_callback_t callback) {
    return hmd_module::unsubscribe(eyetracker, callback);
}

// Each stream's initialise and terminate go straight to its module.
KorviNyrStatus gaze_data_stream_initialize(void) { return gaze_module::initialize(); }
KorviNyrStatus hmd_gaze_data_stream_initialize(void) { return hmd_module::initialize(); }
KorviNyrStatus gaze_data_stream_terminate(void) { return gaze_module::terminate(); }
KorviNyrStatus hmd_gaze_data_stream_terminate(void) { return hmd_module::terminate(); }
