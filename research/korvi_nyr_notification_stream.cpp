// The notification module: the engine's device notifications, converted into
// the layer's kinds, and the notifications the layer makes itself, which
// arrive through the internal notification entry of the tracker's id.

#include <cstring>

#include "korvi_api.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_stream_conversions.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_stream_kit_internal.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_subscriptions.h"

namespace {

void notification_callback_fc(const korvi_notification_t* engine_notification, void* user_data);
KorviNyrStatus add_internal_entry(KorviNyrEyeTracker* eyetracker, int32_t id);
void drop_internal_entry(KorviNyrEyeTracker*, int32_t id);

// The internal entry is registered even when the engine subscription fails,
// so the layer's own notifications still reach the subscribers.
stream_row_t<korvi_notification_callback> notifications = {
    korvi_notifications_subscribe,
    korvi_notifications_unsubscribe,
    notification_callback_fc,
    {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_NOTIFICATION,
     "Failed to subscribe to notifications for eye tracker %s (%s) Error: %s", "Failed to subscribe to notifications.",
     "Failed to unsubscribe from notifications for eye tracker %s (%s) Error: %s"},
    add_internal_entry,
    nullptr,
    drop_internal_entry,
    {}};

// Every subscribe, unsubscribe, delivery and release below goes through this instantiation bound
// to the notifications row.
typedef stream_module<decltype(notifications), notifications> module;

// Pump thread (device notifications) or layer-wide task thread (the layer's
// own); the two may overlap, and each walk keeps its own position.
void notification_callback(KorviNyrNotification* notification, int32_t id) {
    // Unknown notifications reach no subscriber.
    if (notification->type == KORVI_NYR_NOTIFICATION_UNKNOWN) return;
    int64_t now = 0;
    // Both paths overwrite the time stamp with the current system clock at delivery. Without an
    // engine context, or when the clock fails, the stamp is 0 and a level 0 line is logged.
    if (fc_api_context == nullptr || korvi_system_clock(fc_api_context, &now) != KORVI_ERROR_NO_ERROR) {
        now = 0;
        log_message(0, "Failed to get system time stamp in notification callback!");
    }
    notification->system_time_stamp = now;
    // The id chooses which tracker's subscribers receive the notification.
    module::deliver<KorviNyrNotificationCallback>(id, notification);
}

void notification_callback_fc(const korvi_notification_t* engine_notification, void* user_data) {
    KorviNyrNotification notification;
    // On a failed conversion the raw engine type is logged. The record is still passed on, and
    // notification_callback decides whether it is dropped.
    if (!convert_fc_notification(engine_notification, &notification)) {
        int32_t type;
        // Copies the type's bytes into an int32_t so they can be printed with %d whatever the
        // engine's type is.
        std::memcpy(&type, &engine_notification->type, sizeof type);
        log_message(0, "Unknown notification type (%d) received from flow core!", static_cast<int>(type));
    }
    notification_callback(&notification, stream_id_from_user_data(user_data));
}

void notification_callback_internal(KorviNyrNotification* notification, void* user_data) {
    // notification_callback writes the time stamp into the record it receives, so a copy keeps the
    // caller's record unchanged.
    KorviNyrNotification copy = *notification;
    notification_callback(&copy, stream_id_from_user_data(user_data));
}

// The internal entry's user data is the stream id itself, so notification_callback_internal
// recovers the id without a lookup. This function always returns OK.
KorviNyrStatus add_internal_entry(KorviNyrEyeTracker* eyetracker, int32_t id) {
    add_internal_notification_callback(stream_id_to_user_data(id), eyetracker, notification_callback_internal);
    return KORVI_NYR_STATUS_OK;
}

void drop_internal_entry(KorviNyrEyeTracker*, int32_t id) {
    remove_internal_notification_callback(stream_id_to_user_data(id));
}

}  // namespace

KorviNyrStatus notification_stream_subscribe(KorviNyrEyeTracker* eyetracker, KorviNyrNotificationCallback callback,
                                             void* user_data) {
    return module::subscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback), user_data);
}

KorviNyrStatus notification_stream_unsubscribe(KorviNyrEyeTracker* eyetracker, KorviNyrNotificationCallback callback) {
    // The id is read before unsubscribing. If the tracker's id differs afterwards, the stream
    // entry was removed, and the internal entry under the old id is removed with it. An id of 0 or
    // less means no entry.
    const int32_t before = eyetracker != nullptr ? stream_get_callback_id(&notifications.registry, eyetracker) : -1;
    const KorviNyrStatus status = module::unsubscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback));
    if (before > 0 && stream_get_callback_id(&notifications.registry, eyetracker) != before)
        remove_internal_notification_callback(stream_id_to_user_data(before));
    return status;
}

void notification_stream_drop_eyetracker(KorviNyrEyeTracker* eyetracker) {
    const int32_t id = stream_get_callback_id(&notifications.registry, eyetracker);
    // An id of 0 or less means the tracker has no entry, so nothing is freed.
    if (id <= 0) return;
    module::free_data(id);
}

KorviNyrStatus notification_stream_initialize(void) { return module::initialize(); }

KorviNyrStatus notification_stream_terminate(void) { return module::terminate(); }
