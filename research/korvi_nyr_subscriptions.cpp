/*
 * Keeps, for each tracker, a record of the stream modules that want an engine subscription, each
 * as an item keyed by the module's remove function, and drives the engine subscriptions, the
 * stream pump thread and the periodic time synchronisation from that record. subscription_add
 * queues the item onto the task thread and then runs subscribe_callback, which starts the pump
 * when none runs and calls the module's add. subscription_remove unsubscribes first and then
 * queues the item's removal; removing the last item stops the pump and frees the record. On
 * reconnection subscription_subscribe_all adds every unsubscribed item again,
 * subscription_destroy_context undoes all engine state and destroys the device, and
 * subscription_destroy frees what is left. subscription_initialize must run before any of these,
 * because all of them lock the list mutex it creates.
 */
#include "korvi_nyr_subscriptions.h"

#include <new>

#include "korvi_nyr_entry_list_internal.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_status.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_stream_pump.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_nyr_trackers_internal.h"

/* The subscription records, one per tracker with subscriptions. A record and
 * its items are read and changed on the tracker's task thread only (and by
 * subscription_destroy once the task thread is done with the tracker); the
 * list mutex guards the list itself, which the task threads of all trackers
 * share. */

namespace {

// subscribed is 1 only while the module's add has succeeded and no remove has followed; id is
// handed back to add, remove and free_function.
struct subscriber_item_t {
    KorviNyrEyeTracker* eyetracker;
    stream_engine_function_t add;
    stream_engine_function_t remove;  // the item's key
    stream_free_function_t free_function;
    int32_t id;
    int32_t subscribed;
    subscriber_item_t* next;
};

// pump_started is 1 only after stream_pump_start succeeded; a null periodic_synchronization means
// no tick is running.
struct subscription_record_t {
    KorviNyrEyeTracker* eyetracker;
    KorviNyrStatus last_synchronization_status;
    eyetracker_periodic_call_t* periodic_synchronization;
    int32_t pump_started;
    subscriber_item_t* items;  // newest first
    subscription_record_t* next;
};

// Carries two values through a task's single void* argument; once the call is queued,
// remove_subscription_callback owns and deletes it.
struct removal_request_t {
    KorviNyrEyeTracker* eyetracker;
    stream_engine_function_t remove;
};

// The period in milliseconds of the time_synchronize tick.
constexpr int32_t kSynchronizationTickMs = 100;

korvi_threads_mutex_t* eyetracker_subscriptions_mutex = nullptr;
subscription_record_t* eyetracker_subscriptions = nullptr;

// The lock covers only the lookup; the pointer is still used after it is released, which the
// task-thread rule above permits.
subscription_record_t* find_record(KorviNyrEyeTracker* eyetracker) {
    korvi_threads_scoped_lock lock(eyetracker_subscriptions_mutex);
    return find_tracker_entry(eyetracker_subscriptions, eyetracker);
}

// Matches by record identity rather than by tracker, and only unlinks; the caller still frees.
void unlink_record(subscription_record_t* record) {
    korvi_threads_scoped_lock lock(eyetracker_subscriptions_mutex);
    take_entries(&eyetracker_subscriptions, [record](const subscription_record_t& r) { return &r == record; });
}

// Unlink the record first: this clears its items and deletes it without touching the shared list.
void free_record(subscription_record_t* record) {
    erase_all_entries(&record->items);
    delete record;
}

// Items are keyed by their module's remove function.
struct same_remove {
    stream_engine_function_t remove;
    bool operator()(const subscriber_item_t& item) const { return item.remove == remove; }
};

// Null when no item carries this remove function.
subscriber_item_t* find_item(subscription_record_t* record, stream_engine_function_t remove) {
    return find_entry(record->items, same_remove{remove});
}

/* A function pointer carried through a task's void* argument. */
void* to_argument(stream_engine_function_t function) { return reinterpret_cast<void*>(function); }
// The inverse of to_argument, used by the task callbacks to recover the key.
stream_engine_function_t from_argument(void* argument) { return reinterpret_cast<stream_engine_function_t>(argument); }

// Used only to name the tracker in log messages.
struct tracker_names_t {
    char address[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    char serial[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    explicit tracker_names_t(KorviNyrEyeTracker* eyetracker) {
        eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_ADDRESS, address);
        eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER, serial);
    }
};

/* Periodic, every 100 ms on the task thread: a failure is reported once
 * until the status changes; a return to 0 is silent. */
void time_synchronize(KorviNyrEyeTracker* eyetracker, korvi_device_t**, void* argument) {
    subscription_record_t* record = static_cast<subscription_record_t*>(argument);
    const KorviNyrStatus status = time_synchronization_eyetracker_synchronize(eyetracker);
    // A repeated status does nothing. For example, the statuses OK, E, E, OK, E report twice: at
    // the first E and at the last one.
    if (status == record->last_synchronization_status) return;
    if (status != KORVI_NYR_STATUS_OK) {
        tracker_names_t names(eyetracker);
        log_message(0, "Failed to time synchronize eye tracker %s (%s) Error: %s", names.address, names.serial,
                    convert_status_to_string(status));
        report_stream_error(eyetracker, status, KORVI_NYR_STREAM_ERROR_SOURCE_STREAM_PUMP,
                            "Failed to synchronize time stamps!");
    }
    record->last_synchronization_status = status;
}

void stop_periodic_synchronization(KorviNyrEyeTracker* eyetracker, subscription_record_t* record) {
    // Safe to call twice: the handle is cleared after removal.
    if (record->periodic_synchronization == nullptr) return;
    eyetracker_periodic_call_remove(eyetracker, record->periodic_synchronization);
    record->periodic_synchronization = nullptr;
}

/* Task thread: time synchronisation, its periodic tick and the pump. A pump
 * that cannot be started takes the synchronisation down again and leaves the
 * pump not started, so the next subscription or reconnection tries again. */
void start_stream_pump(KorviNyrEyeTracker* eyetracker, korvi_device_t* device, subscription_record_t* record) {
    const KorviNyrStatus synchronized = time_synchronization_eyetracker_initialize(eyetracker, device);
    // A failed initialisation is reported, but the pump still starts below, without
    // synchronisation.
    if (synchronized != KORVI_NYR_STATUS_OK) {
        tracker_names_t names(eyetracker);
        log_message(0, "Failed to initialize time synchronization for eye tracker %s (%s) Error: %s", names.address,
                    names.serial, convert_status_to_string(synchronized));
        report_stream_error(eyetracker, synchronized, KORVI_NYR_STREAM_ERROR_SOURCE_STREAM_PUMP,
                            "Failed to initialize time synchronization!");
    } else {
        record->last_synchronization_status = KORVI_NYR_STATUS_OK;
        eyetracker_periodic_call_add(eyetracker, time_synchronize, record, kSynchronizationTickMs,
                                     &record->periodic_synchronization);
        // The periodic call shows its failure only by leaving the handle null; this is logged but
        // not reported as a stream error, and the pump still starts.
        if (record->periodic_synchronization == nullptr) {
            tracker_names_t names(eyetracker);
            log_message(0, "Failed to start time synchronization thread for eye tracker %s (%s)", names.address,
                        names.serial);
        }
    }
    const KorviNyrStatus started = stream_pump_start(eyetracker, device);
    if (started == KORVI_NYR_STATUS_OK) {
        record->pump_started = 1;
        return;
    }
    // Release runs even if the synchronisation initialisation above failed.
    stop_periodic_synchronization(eyetracker, record);
    time_synchronization_eyetracker_release(eyetracker);
    tracker_names_t names(eyetracker);
    log_message(0, "Failed to start stream pump for eye tracker %s (%s) Error: %s", names.address, names.serial,
                convert_status_to_string(started));
    report_stream_error(eyetracker, started, KORVI_NYR_STREAM_ERROR_SOURCE_STREAM_PUMP,
                        "Failed to start stream pump thread!");
}

/* Task thread: the pump, its tick and the synchronisation state go. */
void stop_stream_pump(KorviNyrEyeTracker* eyetracker, subscription_record_t* record) {
    // The pump goes first, then the tick, then the synchronisation state.
    stream_pump_stop(eyetracker);
    stop_periodic_synchronization(eyetracker, record);
    time_synchronization_eyetracker_release(eyetracker);
    record->pump_started = 0;
}

KorviNyrStatus add_subscription_callback(void* argument) {
    subscriber_item_t* item = static_cast<subscriber_item_t*>(argument);
    subscription_record_t* record = find_record(item->eyetracker);
    if (record == nullptr) {
        // A tracker's first item creates its record; the list lock is taken only to push it.
        record = new (std::nothrow) subscription_record_t{};
        if (record == nullptr) {
            delete item;
            return KORVI_NYR_STATUS_FATAL_ERROR;
        }
        record->eyetracker = item->eyetracker;
        korvi_threads_scoped_lock lock(eyetracker_subscriptions_mutex);
        push_entry(&eyetracker_subscriptions, record);
    }
    // A second add with the same remove function keeps the first item, with its add, id and free
    // function, and drops the new one.
    if (find_item(record, item->remove) != nullptr) {
        delete item;
        return KORVI_NYR_STATUS_OK;
    }
    push_entry(&record->items, item);
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus subscribe_callback(KorviNyrEyeTracker* eyetracker, korvi_device_t** device, void* argument) {
    subscription_record_t* record = find_record(eyetracker);
    // With no device yet the item simply waits; subscription_subscribe_all adds it when a device
    // is made.
    if (record == nullptr || *device == nullptr) return KORVI_NYR_STATUS_OK;
    // The pump starts before the module's add; if the add fails, the pump keeps running and the
    // failed status is returned.
    if (!record->pump_started) start_stream_pump(eyetracker, *device, record);
    subscriber_item_t* item = find_item(record, from_argument(argument));
    if (item == nullptr || item->subscribed) return KORVI_NYR_STATUS_OK;
    const KorviNyrStatus status = item->add(eyetracker, device, item->id);
    if (status == KORVI_NYR_STATUS_OK) item->subscribed = 1;
    return status;
}

KorviNyrStatus unsubscribe_callback(KorviNyrEyeTracker* eyetracker, korvi_device_t** device, void* argument) {
    subscription_record_t* record = find_record(eyetracker);
    if (record == nullptr) return KORVI_NYR_STATUS_OK;
    subscriber_item_t* item = find_item(record, from_argument(argument));
    if (item == nullptr || !item->subscribed) return KORVI_NYR_STATUS_OK;
    // The result of remove is ignored, so the item counts as unsubscribed whatever happened.
    item->remove(eyetracker, device, item->id);  // a failure is logged by the module
    item->subscribed = 0;
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus remove_subscription_callback(void* argument) {
    removal_request_t* request = static_cast<removal_request_t*>(argument);
    KorviNyrEyeTracker* eyetracker = request->eyetracker;
    stream_engine_function_t remove = request->remove;
    // The request is deleted before any lookup, so it is freed on every path.
    delete request;
    subscription_record_t* record = find_record(eyetracker);
    if (record == nullptr) return KORVI_NYR_STATUS_OK;
    erase_entries(&record->items, same_remove{remove}, true);
    if (record->items != nullptr) return KORVI_NYR_STATUS_OK;
    unlink_record(record);
    // The last item leaving ends the pump and the synchronisation for this tracker.
    stop_stream_pump(eyetracker, record);
    free_record(record);
    return KORVI_NYR_STATUS_OK;
}

/* Queues the removal of the item without an engine unsubscription. */
KorviNyrStatus queue_item_removal(KorviNyrEyeTracker* eyetracker, stream_engine_function_t remove) {
    removal_request_t* request = new (std::nothrow) removal_request_t{eyetracker, remove};
    if (request == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    const KorviNyrStatus status = eyetracker_call_no_context(eyetracker, remove_subscription_callback, request, 0);
    // The request belongs to the task only if queuing succeeded; otherwise it is freed here.
    if (status != KORVI_NYR_STATUS_OK) delete request;
    return status;
}

}  // namespace

KorviNyrStatus subscription_add(KorviNyrEyeTracker* eyetracker, stream_engine_function_t add,
                                stream_engine_function_t remove, stream_free_function_t free_function, int32_t id) {
    // A null free_function is accepted; only the tracker and the two engine functions are
    // required.
    if (eyetracker == nullptr || add == nullptr || remove == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    subscriber_item_t* item =
        new (std::nothrow) subscriber_item_t{eyetracker, add, remove, free_function, id, 0, nullptr};
    if (item == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    // The item is queued through a no-context call, so it is recorded even while no device exists.
    KorviNyrStatus status = eyetracker_call_no_context(eyetracker, add_subscription_callback, item, 0);
    if (status != KORVI_NYR_STATUS_OK) {
        delete item;
        return status;
    }
    // The key, not the item, is passed, because a duplicate item was already deleted by
    // add_subscription_callback.
    status = eyetracker_call(eyetracker, subscribe_callback, to_argument(remove), 0);
    if (status != KORVI_NYR_STATUS_OK) {
        // The caller undoes its registry record: take the queued item out too.
        queue_item_removal(eyetracker, remove);
    }
    return status;
}

KorviNyrStatus subscription_remove(KorviNyrEyeTracker* eyetracker, stream_engine_function_t remove) {
    if (eyetracker == nullptr || remove == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    // The unsubscribe's status is ignored; only the queuing of the removal decides the result.
    eyetracker_call(eyetracker, unsubscribe_callback, to_argument(remove), 0);
    return queue_item_removal(eyetracker, remove);
}

// The add hook comes first, then the remove hook.
const stream_subscription_hooks_t subscription_hooks = {subscription_add, subscription_remove};

void subscription_subscribe_all(KorviNyrEyeTracker* eyetracker, korvi_device_t* device) {
    subscription_record_t* record = find_record(eyetracker);
    if (record == nullptr || device == nullptr) return;
    // add takes a device slot, so a local copy is passed; nothing written to it reaches the
    // caller.
    korvi_device_t* slot = device;
    for (subscriber_item_t* item = record->items; item != nullptr; item = item->next) {
        if (item->subscribed) continue;
        // A failed add is silent and leaves the item unsubscribed for the next attempt.
        if (item->add(eyetracker, &slot, item->id) == KORVI_NYR_STATUS_OK) item->subscribed = 1;
    }
    // The tracker's status stays as the connection check sets it: that check
    // has not yet compared the device's identity.
    if (!record->pump_started) start_stream_pump(eyetracker, device, record);
}

void subscription_destroy_context(KorviNyrEyeTracker* eyetracker, korvi_device_t** device) {
    // Without a device nothing is unsubscribed, stopped or destroyed.
    if (device == nullptr || *device == nullptr) return;
    subscription_record_t* record = find_record(eyetracker);
    if (record != nullptr) {
        for (subscriber_item_t* item = record->items; item != nullptr; item = item->next) {
            if (!item->subscribed) continue;
            item->remove(eyetracker, device, item->id);
            // Items stay in the record marked unsubscribed, so subscription_subscribe_all can add
            // them again on reconnection.
            item->subscribed = 0;
        }
        stop_stream_pump(eyetracker, record);
    }
    // A pump without a record cannot exist; stop one all the same before its
    // device goes.
    stream_pump_stop(eyetracker);
    korvi_device_destroy(*device);
    *device = nullptr;
}

void subscription_destroy(KorviNyrEyeTracker* eyetracker) {
    subscription_record_t* record = find_record(eyetracker);
    if (record == nullptr) return;
    // Every item's free function runs, subscribed or not; no engine remove is called here.
    for (subscriber_item_t* item = record->items; item != nullptr; item = item->next)
        if (item->free_function != nullptr) item->free_function(item->id);
    unlink_record(record);
    // The pump is stopped again, which stop_stream_pump would also have done.
    stream_pump_stop(eyetracker);
    stop_periodic_synchronization(eyetracker, record);
    time_synchronization_eyetracker_release(eyetracker);
    free_record(record);
}

size_t subscription_item_count(KorviNyrEyeTracker* eyetracker) {
    subscription_record_t* record = find_record(eyetracker);
    // Zero when the tracker has no record.
    return record != nullptr ? size_t(count_entries(record->items)) : 0;
}

KorviNyrStatus subscription_initialize(void) {
    // A second call keeps the existing mutex.
    if (eyetracker_subscriptions_mutex == nullptr) eyetracker_subscriptions_mutex = korvi_threads_mutex_create();
    return eyetracker_subscriptions_mutex != nullptr ? KORVI_NYR_STATUS_OK : KORVI_NYR_STATUS_INITIALIZE_FAILED;
}

KorviNyrStatus subscription_terminate(void) {
    // Every tracker freed its record when it was destroyed; free what is left.
    {
        korvi_threads_scoped_lock lock(eyetracker_subscriptions_mutex);
        // Records are freed without stopping pumps or synchronisation; the mutex is then destroyed
        // and cleared so that initialisation can create it again.
        while (eyetracker_subscriptions != nullptr) {
            subscription_record_t* record = eyetracker_subscriptions;
            eyetracker_subscriptions = record->next;
            free_record(record);
        }
    }
    korvi_threads_mutex_destroy(eyetracker_subscriptions_mutex);
    eyetracker_subscriptions_mutex = nullptr;
    return KORVI_NYR_STATUS_OK;
}
