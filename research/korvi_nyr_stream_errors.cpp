// Stream errors: the callback list, reporting and delivery on the layer-wide
// task thread, and the "stream errors" module.

#include "korvi_nyr_stream_errors.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "korvi_nyr_check.h"
#include "korvi_nyr_entry_list_internal.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_status.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_trackers_internal.h"

namespace {

// One subscription: the callback, its user data and the tracker object it was subscribed through.
// Delivery matches entries by that tracker's address rather than by object, so a callback also
// hears errors reported through another object with the same address.
struct stream_error_entry_t {
    KorviNyrEyeTracker* eyetracker;
    KorviNyrStreamErrorCallback callback;
    void* user_data;
    stream_error_entry_t* next;
};

// Newest first; guarded by the stream-error callback mutex.
stream_error_entry_t* entries = nullptr;

// An error copied at report time. message is a strdup copy released with free, and the record is
// released by free_pending whether or not it was delivered.
struct pending_stream_error_t {
    KorviNyrEyeTracker* eyetracker;
    KorviNyrStatus status;
    KorviNyrStreamErrorSource source;
    char* message;
    int64_t system_time_stamp;
};

// Turns the enum into text through the list macro; a value the list lacks falls through to the
// empty string.
const char* error_text(KorviNyrStreamError error) {
    switch (error) { KORVI_NYR_STREAM_ERROR_LIST(KORVI_ENUM_TEXT_CASE) }
    return "";
}

// Any user report becomes a user error whatever its status. Otherwise three connection-layer
// statuses keep their own kind and every other status, OK included, becomes internal error. For
// example, FC_CONNECTION_FAILED from the stream pump gives connection lost.
KorviNyrStreamError choose_error(KorviNyrStatus status, KorviNyrStreamErrorSource source) {
    if (source == KORVI_NYR_STREAM_ERROR_SOURCE_USER) return KORVI_NYR_STREAM_ERROR_USER_ERROR;
    switch (status) {
        case KORVI_NYR_STATUS_FC_CONNECTION_FAILED: return KORVI_NYR_STREAM_ERROR_CONNECTION_LOST;
        case KORVI_NYR_STATUS_FC_NOT_SUPPORTED: return KORVI_NYR_STREAM_ERROR_NOT_SUPPORTED;
        case KORVI_NYR_STATUS_FC_TOO_MANY_SUBSCRIBERS: return KORVI_NYR_STREAM_ERROR_TOO_MANY_SUBSCRIBERS;
        default: return KORVI_NYR_STREAM_ERROR_INTERNAL_ERROR;
    }
}

const char* source_text(KorviNyrStreamErrorSource source) {
    switch (source) { KORVI_NYR_STREAM_ERROR_SOURCE_LIST(KORVI_ENUM_TEXT_CASE) }
    return "";
}

// Passed to the queue together with each pending error, and also called by deliver_stream_error as
// its last step.
void free_pending(void* data) {
    pending_stream_error_t* pending = static_cast<pending_stream_error_t*>(data);
    free(pending->message);
    delete pending;
}

void deliver_stream_error(void* data) {
    pending_stream_error_t* pending = static_cast<pending_stream_error_t*>(data);
    // The 512 bytes cover the fixed labels, the two property strings and the source, error and
    // status texts. snprintf cuts the text short rather than overrunning if these ever need more.
    const size_t size = strlen(pending->message) + 512;
    char* text = static_cast<char*>(malloc(size));
    // When the allocation fails, no callback hears the error, but the pending record is still
    // released below.
    if (text != nullptr) {
        char address[KORVI_NYR_PROPERTY_BUFFER_SIZE];
        char serial_number[KORVI_NYR_PROPERTY_BUFFER_SIZE];
        eyetracker_get_property(pending->eyetracker, KORVI_NYR_PROPERTY_ADDRESS, address);
        eyetracker_get_property(pending->eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER, serial_number);
        const KorviNyrStreamError error = choose_error(pending->status, pending->source);
        // A user report carries status OK, so its text leaves out the Error line.
        if (pending->source == KORVI_NYR_STREAM_ERROR_SOURCE_USER)
            snprintf(text, size, "%s: %s\nEye Tracker Address: %s\nEye Tracker Serial Number: %s\nMessage: %s",
                     source_text(pending->source), error_text(error), address, serial_number, pending->message);
        else
            snprintf(text, size,
                     "%s: %s\nEye Tracker Address: %s\nEye Tracker Serial Number: %s\nError: %s\nMessage: %s",
                     source_text(pending->source), error_text(error), address, serial_number,
                     convert_status_to_string(pending->status), pending->message);
        // text is valid only while the callbacks run; it is freed right after the walk.
        KorviNyrStreamErrorData record{pending->system_time_stamp, error, pending->source, text};
        char entry_address[KORVI_NYR_PROPERTY_BUFFER_SIZE];
        // The callback mutex stays held across every callback, so the list cannot change during
        // the walk. Adds and removes made meanwhile wait until delivery ends.
        korvi_threads_scoped_lock lock(korvi_nyr_stream_error_callbacks_mutex());
        for (stream_error_entry_t* entry = entries; entry != nullptr; entry = entry->next) {
            // Each entry's address is read afresh, so an entry matches by the tracker's current
            // address, not by object.
            eyetracker_get_property(entry->eyetracker, KORVI_NYR_PROPERTY_ADDRESS, entry_address);
            if (strcmp(entry_address, address) == 0) entry->callback(&record, entry->user_data);
        }
    }
    // free on a null text is a no-op, so the malloc failure path needs no branch of its own.
    free(text);
    free_pending(pending);
}

// Built on the caller's stack and handed by address to the tracker call as its argument.
struct subscription_request_t {
    KorviNyrEyeTracker* eyetracker;
    KorviNyrStreamErrorCallback callback;
    void* user_data;
};

// Allocates before taking the mutex, then prepends the entry, so the list stays newest first.
// Duplicates are not checked: subscribing the same callback twice adds two entries, and both are
// called.
KorviNyrStatus add_entry(void* argument) {
    const subscription_request_t* request = static_cast<const subscription_request_t*>(argument);
    stream_error_entry_t* entry =
        new (std::nothrow) stream_error_entry_t{request->eyetracker, request->callback, request->user_data, nullptr};
    if (entry == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    korvi_threads_scoped_lock lock(korvi_nyr_stream_error_callbacks_mutex());
    entry->next = entries;
    entries = entry;
    return KORVI_NYR_STATUS_OK;
}

// Matches on callback and tracker address and ignores user data. It returns OK even when no entry
// matched.
KorviNyrStatus remove_entry(void* argument) {
    const subscription_request_t* request = static_cast<const subscription_request_t*>(argument);
    char address[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    char entry_address[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    // The request's address is read once, before locking. entry_address is reused by the predicate
    // for each entry it looks at.
    eyetracker_get_property(request->eyetracker, KORVI_NYR_PROPERTY_ADDRESS, address);
    korvi_threads_scoped_lock lock(korvi_nyr_stream_error_callbacks_mutex());
    erase_entries(
        &entries,
        [&](const stream_error_entry_t& entry) {
            if (entry.callback != request->callback) return false;
            eyetracker_get_property(entry.eyetracker, KORVI_NYR_PROPERTY_ADDRESS, entry_address);
            return strcmp(entry_address, address) == 0;
        },
        true);
    return KORVI_NYR_STATUS_OK;
}

// Reached only from stream_errors_terminate, after the queue flush, so no delivery still walks the
// list.
void free_entries() {
    korvi_threads_scoped_lock lock(korvi_nyr_stream_error_callbacks_mutex());
    erase_entries(&entries, [](const stream_error_entry_t&) { return true; });
}

}  // namespace

// Matches by object identity, so entries that other objects made for the same address stay.
void stream_errors_forget_eyetracker(KorviNyrEyeTracker* eyetracker) {
    korvi_threads_scoped_lock lock(korvi_nyr_stream_error_callbacks_mutex());
    erase_entries(&entries, [&](const stream_error_entry_t& entry) { return entry.eyetracker == eyetracker; });
}

KorviNyrStatus korvi_nyr_subscribe_to_stream_errors(KorviNyrEyeTracker* eyetracker,
                                                    KorviNyrStreamErrorCallback callback, void* user_data) {
    // Any failed check turns into INVALID_PARAMETER, whatever check_eyetracker returned.
    if (!korvi_nyr_is_initialized()) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    if (check_eyetracker(eyetracker, 1, reinterpret_cast<void*>(callback)) != KORVI_NYR_STATUS_OK)
        return KORVI_NYR_STATUS_INVALID_PARAMETER;
    subscription_request_t request{eyetracker, callback, user_data};
    return eyetracker_call_no_context(eyetracker, add_entry, &request, 1);
}

KorviNyrStatus korvi_nyr_unsubscribe_from_stream_errors(KorviNyrEyeTracker* eyetracker,
                                                        KorviNyrStreamErrorCallback callback) {
    if (!korvi_nyr_is_initialized()) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    if (check_eyetracker(eyetracker, 1, reinterpret_cast<void*>(callback)) != KORVI_NYR_STATUS_OK)
        return KORVI_NYR_STATUS_INVALID_PARAMETER;
    subscription_request_t request{eyetracker, callback, nullptr};
    return eyetracker_call_no_context(eyetracker, remove_entry, &request, 1);
}

// Returns OK once the report is attempted, even if report_stream_error dropped it for lack of
// memory.
KorviNyrStatus korvi_nyr_report_stream_error(KorviNyrEyeTracker* eyetracker, const char* message) {
    if (!korvi_nyr_is_initialized()) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    if (check_eyetracker(eyetracker, 1, message) != KORVI_NYR_STATUS_OK) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    report_stream_error(eyetracker, KORVI_NYR_STATUS_OK, KORVI_NYR_STREAM_ERROR_SOURCE_USER, message);
    return KORVI_NYR_STATUS_OK;
}

void report_stream_error(KorviNyrEyeTracker* eyetracker, KorviNyrStatus status, KorviNyrStreamErrorSource source,
                         const char* message) {
    // A null tracker, or a failed allocation or copy, drops the report silently; callers get no
    // status.
    if (eyetracker == nullptr) return;
    pending_stream_error_t* pending = new (std::nothrow) pending_stream_error_t{eyetracker, status, source, nullptr, 0};
    if (pending == nullptr) return;
    // The message is copied so that the caller's buffer may go at once. A null message becomes the
    // empty string.
    pending->message = strdup(message != nullptr ? message : "");
    if (pending->message == nullptr) {
        delete pending;
        return;
    }
    // The engine clock also while the layer starts or stops; 0 without it.
    if (korvi_nyr_read_system_clock(&pending->system_time_stamp) != KORVI_NYR_STATUS_OK) pending->system_time_stamp = 0;
    // Ownership of pending passes to the queue here.
    korvi_nyr_internal_queue(deliver_stream_error, pending, free_pending);
}

// Nothing to set up: the entry list starts empty.
KorviNyrStatus stream_errors_initialize(void) { return KORVI_NYR_STATUS_OK; }

KorviNyrStatus stream_errors_terminate(void) {
    // Everything queued is delivered before the callbacks go.
    korvi_nyr_internal_flush();
    // Only the entry lists go here. Queued errors were already delivered by the flush above, so no
    // delivery is left that could read the freed entries.
    free_entries();
    layer_notifications_free_callbacks();
    return KORVI_NYR_STATUS_OK;
}
