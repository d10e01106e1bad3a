// Notifications the layer makes itself (connection lost and restored,
// calibration mode, output frequency): queued on the layer-wide task thread
// and handed to the reporting object's internal notification callback.

#include <new>

#include "korvi_nyr_entry_list_internal.h"
#include "korvi_nyr_internal.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"

namespace {

struct notification_entry_t {
    void* user_data;  // the entry's key
    KorviNyrEyeTracker* eyetracker;
    internal_notification_callback_t callback;
    notification_entry_t* next;
};

// Newest first; guarded by the internal notification callback mutex.
notification_entry_t* entries = nullptr;

// A copy of one notification and its tracker, owned by the queue until it is delivered or
// discarded.
struct pending_notification_t {
    KorviNyrEyeTracker* eyetracker;
    KorviNyrNotification notification;
};

// Serves as the queue's discard function and as the last step of delivery.
void free_pending(void* data) { delete static_cast<pending_notification_t*>(data); }

// Runs on the layer-wide task thread; the copy is freed whether or not an entry matched.
void deliver_notification(void* data) {
    pending_notification_t* pending = static_cast<pending_notification_t*>(data);
    {
        korvi_threads_scoped_lock lock(korvi_nyr_internal_notification_callbacks_mutex());
        for (notification_entry_t* entry = entries; entry != nullptr; entry = entry->next) {
            if (entry->eyetracker != pending->eyetracker) continue;
            // The callback runs with the notification mutex held.
            entry->callback(&pending->notification, entry->user_data);
            // Only the newest entry for the tracker is called; older entries for the same tracker
            // are skipped.
            break;
        }
    }
    free_pending(pending);
}

// Under the mutex.
notification_entry_t** find_link(void* user_data) {
    // Returns the link that points at the match, or the final null link when no entry has that
    // key.
    notification_entry_t** link = &entries;
    while (*link != nullptr && (*link)->user_data != user_data) link = &(*link)->next;
    return link;
}

}  // namespace

void report_notification(KorviNyrEyeTracker* eyetracker, KorviNyrNotification notification) {
    if (eyetracker == nullptr) return;
    pending_notification_t* pending = new (std::nothrow) pending_notification_t{eyetracker, notification};
    // Without memory the notification is dropped silently.
    if (pending == nullptr) return;
    // When queueing fails, korvi_nyr_internal_queue runs free_pending at once, so pending is freed
    // in either case.
    korvi_nyr_internal_queue(deliver_notification, pending, free_pending);
}

void add_internal_notification_callback(void* user_data, KorviNyrEyeTracker* eyetracker,
                                        internal_notification_callback_t callback) {
    // Null tracker or callback adds nothing.
    if (eyetracker == nullptr || callback == nullptr) return;
    korvi_threads_scoped_lock lock(korvi_nyr_internal_notification_callbacks_mutex());
    // A key already present stays as it is, even if the tracker or callback differs.
    if (*find_link(user_data) != nullptr) return;
    notification_entry_t* entry = new (std::nothrow) notification_entry_t{user_data, eyetracker, callback, entries};
    // Without memory no entry is added.
    if (entry != nullptr) entries = entry;
}

void remove_internal_notification_callback(void* user_data) {
    korvi_threads_scoped_lock lock(korvi_nyr_internal_notification_callbacks_mutex());
    erase_entries(
        &entries, [&](const notification_entry_t& entry) { return entry.user_data == user_data; }, true);
}

int has_internal_notification_callback(void* user_data) {
    korvi_threads_scoped_lock lock(korvi_nyr_internal_notification_callbacks_mutex());
    return *find_link(user_data) != nullptr ? 1 : 0;
}

// Drops every entry for the tracker, whatever its key.
void layer_notifications_forget_eyetracker(KorviNyrEyeTracker* eyetracker) {
    korvi_threads_scoped_lock lock(korvi_nyr_internal_notification_callbacks_mutex());
    erase_entries(&entries, [&](const notification_entry_t& entry) { return entry.eyetracker == eyetracker; });
}

void layer_notifications_free_callbacks(void) {
    korvi_threads_scoped_lock lock(korvi_nyr_internal_notification_callbacks_mutex());
    // Drops all entries.
    erase_entries(&entries, [](const notification_entry_t&) { return true; });
}
