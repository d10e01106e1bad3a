#ifndef KORVI_NYR_STREAM_KIT_INTERNAL_H
#define KORVI_NYR_STREAM_KIT_INTERNAL_H

// What every stream module is made of: its row (subscriber registry, engine
// entry points and texts, and the steps of its own around the engine
// subscription) and the one walk that hands a record to the subscribers of an
// id. A module is its row plus its conversion: stream_module<row> gives it the
// engine side the subscription list runs, subscribe and unsubscribe, and its
// start and end.

#include <stdint.h>

#include "korvi_device.h"
#include "korvi_nyr_entry_list_internal.h"
#include "korvi_nyr_stream_engine_internal.h"
#include "korvi_nyr_stream_registry.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_threads.h"

// The engine device in a subscription list's device slot.
inline korvi_device_t* stream_device(void* device_slot) { return *static_cast<korvi_device_t**>(device_slot); }

// Calls call(subscriber) for every subscriber of the id, newest first. The
// registry's mutex is not held while call runs, so a subscriber may subscribe
// and unsubscribe; the meta data reference the step took (an entry whose user
// data the layer owns) is dropped after the call.
template <typename Call>
void stream_walk_subscribers(stream_registry_t* registry, int32_t id, Call call) {
    stream_walk_t walk = {};
    stream_subscriber_t subscriber;
    for (int more = stream_walk_first(registry, &walk, id, &subscriber); more;
         more = stream_walk_next(registry, &walk, &subscriber)) {
        call(subscriber);
        stream_unref_meta_data(registry, subscriber.meta_data);
    }
}

// Calls one subscriber with the record. Every subscriber was registered from
// the callback type its module subscribes with, and is called back as one.
template <typename Callback, typename Record>
void stream_call(const stream_subscriber_t& subscriber, Record* record) {
    reinterpret_cast<Callback>(subscriber.callback)(record, subscriber.user_data);
}

// Hands the record to every subscriber of the id.
template <typename Callback, typename Record>
void stream_deliver(stream_registry_t* registry, int32_t id, Record* record) {
    stream_walk_subscribers(registry, id, [record](const stream_subscriber_t& s) { stream_call<Callback>(s, record); });
}

// A stream module's row. Every function may be none.
template <typename EngineCallback = void (*)(void)>
struct stream_row_t {
    // The module's engine stream; without it the module has no engine side.
    korvi_error_t (*engine_subscribe)(korvi_device_t* device, EngineCallback callback, void* user_data);
    korvi_error_t (*engine_unsubscribe)(korvi_device_t* device);
    EngineCallback engine_callback;  // given the registry id as user data
    stream_engine_texts_t texts;
    // Task thread, before the engine subscription; a failure is the add's
    // result and the engine is not asked.
    KorviNyrStatus (*attach)(KorviNyrEyeTracker* eyetracker, int32_t id);
    // Task thread, after the engine unsubscription, which returns only once a
    // delivery in progress has finished: what the deliveries read goes here.
    KorviNyrStatus (*detach)(KorviNyrEyeTracker* eyetracker, int32_t id);
    // After the id's record went with its tracker object (the tracker the
    // record had, or none). Runs while the tracker object goes: it must queue
    // nothing on the tracker's task queue.
    void (*drop)(KorviNyrEyeTracker* eyetracker, int32_t id);
    stream_registry_t registry;
};

template <typename Row, Row& row>
struct stream_module {
    // The engine side the subscription list runs on the task thread.
    static KorviNyrStatus add(KorviNyrEyeTracker* eyetracker, void* device_slot, int32_t id) {
        if (row.attach != nullptr) {
            const KorviNyrStatus attached = row.attach(eyetracker, id);
            if (attached != KORVI_NYR_STATUS_OK) return attached;
        }
        if (row.engine_subscribe == nullptr) return KORVI_NYR_STATUS_OK;
        const korvi_error_t result =
            row.engine_subscribe(stream_device(device_slot), row.engine_callback, stream_id_to_user_data(id));
        return stream_engine_subscribed(eyetracker, result, &row.texts);
    }

    static KorviNyrStatus remove(KorviNyrEyeTracker* eyetracker, void* device_slot, int32_t id) {
        KorviNyrStatus status = KORVI_NYR_STATUS_OK;
        if (row.engine_unsubscribe != nullptr)
            status =
                stream_engine_unsubscribed(eyetracker, row.engine_unsubscribe(stream_device(device_slot)), &row.texts);
        if (row.detach != nullptr) {
            const KorviNyrStatus detached = row.detach(eyetracker, id);
            if (status == KORVI_NYR_STATUS_OK) status = detached;
        }
        return status;
    }

    static void free_data(int32_t id) {
        KorviNyrEyeTracker* eyetracker =
            row.drop != nullptr ? stream_get_callback_eyetracker(&row.registry, id) : nullptr;
        stream_data_remove(&row.registry, id);
        if (row.drop != nullptr) row.drop(eyetracker, id);
    }

    // The registry's add; the meta data record (may be none) passes to it.
    static KorviNyrStatus subscribe(KorviNyrEyeTracker* eyetracker, stream_callback_t key, void* user_data,
                                    int32_t kind = 0, stream_meta_data_t* meta_data = nullptr) {
        const stream_subscriber_t subscriber = {key, user_data, kind, meta_data};
        const stream_engine_side_t engine = {add, remove, free_data};
        return stream_subscription_add_subscriber(&row.registry, eyetracker, &subscriber, &engine);
    }

    static KorviNyrStatus unsubscribe(KorviNyrEyeTracker* eyetracker, stream_callback_t key) {
        return stream_subscription_remove(&row.registry, eyetracker, key, remove);
    }

    // The tracker of a delivery's id; none once its record has gone.
    static KorviNyrEyeTracker* eyetracker(int32_t id) { return stream_get_callback_eyetracker(&row.registry, id); }

    template <typename Callback, typename Record>
    static void deliver(int32_t id, Record* record) {
        stream_deliver<Callback>(&row.registry, id, record);
    }

    static KorviNyrStatus initialize() { return stream_registry_initialize(&row.registry, &subscription_hooks); }

    static KorviNyrStatus terminate() {
        stream_registry_terminate(&row.registry);
        return KORVI_NYR_STATUS_OK;
    }

    // For a module that keeps per-tracker records of its own (an entry list)
    // under a mutex of its own: the mutex first, then the registry; when
    // either fails nothing stays.
    static KorviNyrStatus initialize(korvi_threads_mutex_t** records_mutex) {
        *records_mutex = korvi_threads_mutex_create();
        if (*records_mutex == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
        const KorviNyrStatus status = initialize();
        if (status != KORVI_NYR_STATUS_OK) {
            korvi_threads_mutex_destroy(*records_mutex);
            *records_mutex = nullptr;
        }
        return status;
    }

    // The registry, then the records and their mutex; no delivery may run.
    template <typename Entry>
    static KorviNyrStatus terminate(korvi_threads_mutex_t** records_mutex, Entry** records) {
        terminate();
        erase_all_entries(records);
        korvi_threads_mutex_destroy(*records_mutex);
        *records_mutex = nullptr;
        return KORVI_NYR_STATUS_OK;
    }
};

#endif
