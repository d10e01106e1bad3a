// The external signal module: the engine's digital sync port events, each
// with a change type that marks the first event after subscribing (1) and
// the first after a restored connection (2).

#include <cstdlib>

#include "korvi_nyr_stream_engine_internal.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_subscriptions.h"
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

stream_registry_t registry;
korvi_threads_mutex_t* notification_subscribers_mutex = nullptr;
notification_subscriber_t* notification_subscribers = nullptr;

const stream_engine_texts_t texts = {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_EXTERNAL_SIGNAL,
                                     "Failed to subscribe to external signal for eye tracker %s (%s) Error: %s",
                                     "Failed to subscribe to external signal.",
                                     "Failed to unsubscribe from external signal for eye tracker %s (%s) Error: %s"};

// Mutex held.
notification_subscriber_t* find_subscriber(KorviNyrEyeTracker* eyetracker) {
    for (notification_subscriber_t* s = notification_subscribers; s != nullptr; s = s->next)
        if (s->eyetracker == eyetracker) return s;
    return nullptr;
}

// Mutex held: unlinks and frees the tracker's record; 1 when there was one.
int unlink_subscriber(KorviNyrEyeTracker* eyetracker) {
    for (notification_subscriber_t** link = &notification_subscribers; *link != nullptr; link = &(*link)->next) {
        if ((*link)->eyetracker == eyetracker) {
            notification_subscriber_t* gone = *link;
            *link = gone->next;
            std::free(gone);
            return 1;
        }
    }
    return 0;
}

void notification_callback(KorviNyrNotification* notification, void* user_data) {
    if (notification->type != KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED) return;
    korvi_threads_scoped_lock lock(notification_subscribers_mutex);
    notification_subscriber_t* s = find_subscriber(static_cast<KorviNyrEyeTracker*>(user_data));
    if (s == nullptr) return;
    if (s->restored_pending_notification)
        s->restored_pending_notification = 0;
    else
        s->change_type = 2;
}

KorviNyrStatus ensure_subscribed_to_notifications(KorviNyrEyeTracker* eyetracker) {
    korvi_threads_scoped_lock lock(notification_subscribers_mutex);
    if (find_subscriber(eyetracker) != nullptr) return KORVI_NYR_STATUS_OK;
    auto* s = static_cast<notification_subscriber_t*>(std::calloc(1, sizeof(notification_subscriber_t)));
    if (s == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    const KorviNyrStatus status = notification_stream_subscribe(eyetracker, notification_callback, eyetracker);
    if (status != KORVI_NYR_STATUS_OK) {
        std::free(s);
        return status;
    }
    s->eyetracker = eyetracker;
    s->change_type = 1;
    s->next = notification_subscribers;
    notification_subscribers = s;
    return KORVI_NYR_STATUS_OK;
}

// The notification side is left without this module's mutex held: the layer
// delivers its notifications under its own lock, which this module's
// notification callback follows with this mutex.
void remove_notification_subscription_if_not_needed(KorviNyrEyeTracker* eyetracker) {
    {
        korvi_threads_scoped_lock lock(notification_subscribers_mutex);
        if (stream_eyetracker_has_callbacks(&registry, eyetracker)) return;
        if (!unlink_subscriber(eyetracker)) return;
    }
    notification_stream_unsubscribe(eyetracker, notification_callback);
}

// Reads and clears the pending change type in one step, so it reaches
// exactly one event.
uint32_t get_change_type(int32_t id) {
    korvi_threads_scoped_lock lock(notification_subscribers_mutex);
    for (notification_subscriber_t* s = notification_subscribers; s != nullptr; s = s->next) {
        if (s->id == id) {
            const uint32_t change_type = s->change_type;
            s->change_type = 0;
            return change_type;
        }
    }
    return 0;
}

void external_signal_data_callback(uint32_t value, int64_t device_time_stamp, int64_t system_time_stamp,
                                   void* user_data) {
    const int32_t id = stream_id_from_user_data(user_data);
    KorviNyrEyeTracker* eyetracker = stream_get_callback_eyetracker(&registry, id);
    if (eyetracker == nullptr) return;
    KorviNyrExternalSignalData record;
    record.device_time_stamp = device_time_stamp;
    record.system_time_stamp = time_synchronization_calculate_stream_time_stamp(
        eyetracker, TIME_SYNCHRONIZATION_STREAM_EXTERNAL_SIGNAL, device_time_stamp, system_time_stamp);
    record.value = value;
    record.change_type = get_change_type(id);
    stream_walk_t walk = {};
    stream_callback_t callback = nullptr;
    void* callback_user_data = nullptr;
    for (int more = stream_get_first_callback(&registry, &walk, id, &callback, &callback_user_data); more;
         more = stream_get_next_callback(&registry, &walk, &callback, &callback_user_data))
        reinterpret_cast<KorviNyrExternalSignalDataCallback>(callback)(&record, callback_user_data);
}

KorviNyrStatus add_subscription(KorviNyrEyeTracker* eyetracker, void* device_slot, int32_t id) {
    {
        korvi_threads_scoped_lock lock(notification_subscribers_mutex);
        notification_subscriber_t* s = find_subscriber(eyetracker);
        if (s != nullptr) s->id = id;
    }
    korvi_device_t* device = *static_cast<korvi_device_t**>(device_slot);
    return stream_engine_subscribed(
        eyetracker, korvi_digital_syncport_subscribe(device, external_signal_data_callback, stream_id_to_user_data(id)),
        &texts);
}

KorviNyrStatus remove_subscription(KorviNyrEyeTracker* eyetracker, void* device_slot, int32_t) {
    korvi_device_t* device = *static_cast<korvi_device_t**>(device_slot);
    return stream_engine_unsubscribed(eyetracker, korvi_digital_syncport_unsubscribe(device), &texts);
}

// Runs while the tracker object goes: it must queue nothing on the tracker's
// task queue, so the notification side is dropped directly.
void free_stream_data(int32_t id) {
    KorviNyrEyeTracker* eyetracker = stream_get_callback_eyetracker(&registry, id);
    stream_data_remove(&registry, id);
    if (eyetracker == nullptr) return;
    int had_record;
    {
        korvi_threads_scoped_lock lock(notification_subscribers_mutex);
        had_record = unlink_subscriber(eyetracker);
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
        stream_subscription_add(&registry, eyetracker, reinterpret_cast<stream_callback_t>(callback), add_subscription,
                                remove_subscription, free_stream_data, user_data);
    if (added != KORVI_NYR_STATUS_OK) remove_notification_subscription_if_not_needed(eyetracker);
    return added;
}

KorviNyrStatus external_signal_stream_unsubscribe(KorviNyrEyeTracker* eyetracker,
                                                  KorviNyrExternalSignalDataCallback callback) {
    const KorviNyrStatus status = stream_subscription_remove(
        &registry, eyetracker, reinterpret_cast<stream_callback_t>(callback), remove_subscription);
    if (eyetracker != nullptr && callback != nullptr) remove_notification_subscription_if_not_needed(eyetracker);
    return status;
}

void external_signal_stream_connection_restored(KorviNyrEyeTracker* eyetracker) {
    korvi_threads_scoped_lock lock(notification_subscribers_mutex);
    notification_subscriber_t* s = find_subscriber(eyetracker);
    if (s == nullptr) return;
    s->change_type = 2;
    s->restored_pending_notification = 1;
}

KorviNyrStatus external_signal_stream_initialize(void) {
    notification_subscribers_mutex = korvi_threads_mutex_create();
    if (notification_subscribers_mutex == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    const KorviNyrStatus status = stream_registry_initialize(&registry, &subscription_hooks);
    if (status != KORVI_NYR_STATUS_OK) {
        korvi_threads_mutex_destroy(notification_subscribers_mutex);
        notification_subscribers_mutex = nullptr;
    }
    return status;
}

KorviNyrStatus external_signal_stream_terminate(void) {
    stream_registry_terminate(&registry);
    while (notification_subscribers != nullptr) unlink_subscriber(notification_subscribers->eyetracker);
    korvi_threads_mutex_destroy(notification_subscribers_mutex);
    notification_subscribers_mutex = nullptr;
    return KORVI_NYR_STATUS_OK;
}
