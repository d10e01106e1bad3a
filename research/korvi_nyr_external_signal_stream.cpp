// The external signal module: the engine's digital sync port events, each
// with a change type that marks the first event after subscribing (1) and
// the first after a restored connection (2).

#include <new>

#include "korvi_nyr_entry_list_internal.h"
#include "korvi_nyr_stream_kit_internal.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_subscriptions.h"
#include "korvi_threads.h"

namespace {

// One per tracker with external signal subscribers.
struct notification_subscriber_t {
    KorviNyrEyeTracker* eyetracker;
    int32_t id;            // the tracker's registry id; 0 until its engine stream is added
    uint32_t change_type;  // for the next event
    // Set by a restored connection on the task thread; the connection-restored
    // notification that follows is then already accounted for.
    int restored_pending_notification;
    notification_subscriber_t* next;
};

korvi_threads_mutex_t* notification_subscribers_mutex = nullptr;
notification_subscriber_t* notification_subscribers = nullptr;

void external_signal_data_callback(uint32_t value, int64_t device_time_stamp, int64_t system_time_stamp,
                                   void* user_data);
KorviNyrStatus note_id(KorviNyrEyeTracker* eyetracker, int32_t id);
void drop_notification_side(KorviNyrEyeTracker* eyetracker, int32_t id);

stream_row_t<korvi_digital_syncport_callback> external_signal = {
    korvi_digital_syncport_subscribe,
    korvi_digital_syncport_unsubscribe,
    external_signal_data_callback,
    {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_EXTERNAL_SIGNAL,
     "Failed to subscribe to external signal for eye tracker %s (%s) Error: %s",
     "Failed to subscribe to external signal.",
     "Failed to unsubscribe from external signal for eye tracker %s (%s) Error: %s"},
    note_id,
    nullptr,
    drop_notification_side,
    {}};

typedef stream_module<decltype(external_signal), external_signal> module;

void notification_callback(KorviNyrNotification* notification, void* user_data) {
    if (notification->type != KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED) return;
    korvi_threads_scoped_lock lock(notification_subscribers_mutex);
    notification_subscriber_t* s =
        find_tracker_entry(notification_subscribers, static_cast<KorviNyrEyeTracker*>(user_data));
    if (s == nullptr) return;
    if (s->restored_pending_notification)
        s->restored_pending_notification = 0;
    else
        s->change_type = 2;
}

KorviNyrStatus ensure_subscribed_to_notifications(KorviNyrEyeTracker* eyetracker) {
    korvi_threads_scoped_lock lock(notification_subscribers_mutex);
    if (find_tracker_entry(notification_subscribers, eyetracker) != nullptr) return KORVI_NYR_STATUS_OK;
    auto* s = new (std::nothrow) notification_subscriber_t{eyetracker, 0, 1, 0, nullptr};
    if (s == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    const KorviNyrStatus status = notification_stream_subscribe(eyetracker, notification_callback, eyetracker);
    if (status != KORVI_NYR_STATUS_OK) {
        delete s;
        return status;
    }
    append_entry(&notification_subscribers, s);
    return KORVI_NYR_STATUS_OK;
}

// The notification side is left without this module's mutex held: the layer
// delivers its notifications under its own lock, which this module's
// notification callback follows with this mutex.
void remove_notification_subscription_if_not_needed(KorviNyrEyeTracker* eyetracker) {
    {
        korvi_threads_scoped_lock lock(notification_subscribers_mutex);
        if (stream_eyetracker_has_callbacks(&external_signal.registry, eyetracker)) return;
        if (!erase_tracker_entry(&notification_subscribers, eyetracker)) return;
    }
    notification_stream_unsubscribe(eyetracker, notification_callback);
}

// Reads and clears the pending change type in one step, so it reaches
// exactly one event.
uint32_t get_change_type(int32_t id) {
    korvi_threads_scoped_lock lock(notification_subscribers_mutex);
    notification_subscriber_t* s =
        find_entry(notification_subscribers, [id](const notification_subscriber_t& entry) { return entry.id == id; });
    if (s == nullptr) return 0;
    const uint32_t change_type = s->change_type;
    s->change_type = 0;
    return change_type;
}

void external_signal_data_callback(uint32_t value, int64_t device_time_stamp, int64_t system_time_stamp,
                                   void* user_data) {
    const int32_t id = stream_id_from_user_data(user_data);
    KorviNyrEyeTracker* eyetracker = module::eyetracker(id);
    if (eyetracker == nullptr) return;
    KorviNyrExternalSignalData record;
    record.device_time_stamp = device_time_stamp;
    record.system_time_stamp = time_synchronization_calculate_stream_time_stamp(
        eyetracker, TIME_SYNCHRONIZATION_STREAM_EXTERNAL_SIGNAL, device_time_stamp, system_time_stamp);
    record.value = value;
    record.change_type = get_change_type(id);
    module::deliver<KorviNyrExternalSignalDataCallback>(id, &record);
}

// Task thread, before the engine stream: its events find the tracker's
// change type by the id.
KorviNyrStatus note_id(KorviNyrEyeTracker* eyetracker, int32_t id) {
    korvi_threads_scoped_lock lock(notification_subscribers_mutex);
    notification_subscriber_t* s = find_tracker_entry(notification_subscribers, eyetracker);
    if (s != nullptr) s->id = id;
    return KORVI_NYR_STATUS_OK;
}

// Runs while the tracker object goes: it must queue nothing on the tracker's
// task queue, so the notification side is dropped directly.
void drop_notification_side(KorviNyrEyeTracker* eyetracker, int32_t) {
    if (eyetracker == nullptr) return;
    int had_record;
    {
        korvi_threads_scoped_lock lock(notification_subscribers_mutex);
        had_record = erase_tracker_entry(&notification_subscribers, eyetracker);
    }
    if (had_record) notification_stream_drop_eyetracker(eyetracker);
}

}  // namespace

KorviNyrStatus external_signal_stream_subscribe(KorviNyrEyeTracker* eyetracker,
                                                KorviNyrExternalSignalDataCallback callback, void* user_data) {
    if (eyetracker == nullptr || callback == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    const KorviNyrStatus status = ensure_subscribed_to_notifications(eyetracker);
    if (status != KORVI_NYR_STATUS_OK) return status;
    const KorviNyrStatus added =
        module::subscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback), user_data);
    if (added != KORVI_NYR_STATUS_OK) remove_notification_subscription_if_not_needed(eyetracker);
    return added;
}

KorviNyrStatus external_signal_stream_unsubscribe(KorviNyrEyeTracker* eyetracker,
                                                  KorviNyrExternalSignalDataCallback callback) {
    const KorviNyrStatus status = module::unsubscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback));
    if (eyetracker != nullptr && callback != nullptr) remove_notification_subscription_if_not_needed(eyetracker);
    return status;
}

void external_signal_stream_connection_restored(KorviNyrEyeTracker* eyetracker) {
    korvi_threads_scoped_lock lock(notification_subscribers_mutex);
    notification_subscriber_t* s = find_tracker_entry(notification_subscribers, eyetracker);
    if (s == nullptr) return;
    s->change_type = 2;
    s->restored_pending_notification = 1;
}

KorviNyrStatus external_signal_stream_initialize(void) { return module::initialize(&notification_subscribers_mutex); }

KorviNyrStatus external_signal_stream_terminate(void) {
    return module::terminate(&notification_subscribers_mutex, &notification_subscribers);
}
