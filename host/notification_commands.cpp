/*
 * Turns tracker notifications into host warnings. enable_notifications subscribes
 * notifications_callback with the tracker itself as user data, so the callback can query that
 * tracker's address for the warning text. The callback builds an identifier and a message with
 * notification_text and queues them in pending_warnings, and the host thread raises them at its
 * next call. disable_notifications unsubscribes the same callback.
 */
#include "command_handlers.h"
#include "host_errors.h"
#include "input_checks.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_streams.h"
#include "notification_text.h"
#include "pending_warnings.h"

namespace {

// A research thread: the warning waits for the host thread's next call.
void notifications_callback(KorviNyrNotification* notification, void* user_data) {
    if (notification == nullptr) return;
    char address[KORVI_NYR_PROPERTY_BUFFER_SIZE] = "";
    // A refused query leaves the address empty.
    if (user_data != nullptr)
        korvi_nyr_get_property(static_cast<KorviNyrEyeTracker*>(user_data), KORVI_NYR_PROPERTY_ADDRESS, address);
    // Terminates the address even if the property query filled the whole buffer without a NUL.
    address[sizeof address - 1] = '\0';
    char identifier[KORVI_HOST_NOTIFICATION_TEXT_SIZE];
    char message[KORVI_HOST_NOTIFICATION_TEXT_SIZE];
    notification_text(notification, address, identifier, message);
    pending_warnings_add(identifier, message);
}

}  // namespace

void enable_notifications(const mex_arguments_t* arguments) {
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    // The tracker doubles as user data, because it is what the callback queries for the address.
    KorviNyrStatus status = korvi_nyr_subscribe_to_notifications(tracker, notifications_callback, tracker);
    if (status != KORVI_NYR_STATUS_OK) error_message("EnableNotifications", "error", "", status);
}

void disable_notifications(const mex_arguments_t* arguments) {
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    KorviNyrStatus status = korvi_nyr_unsubscribe_from_notifications(tracker, notifications_callback);
    if (status != KORVI_NYR_STATUS_OK) error_message("DisableNotifications", "error", "", status);
}
