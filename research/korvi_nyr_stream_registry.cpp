// Subscriber registry of a stream module: records per tracker, callback
// entries, walks with positions of their own, meta data references.

#include "korvi_nyr_stream_registry.h"
#include "korvi_threads.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// One subscription of a tracker, linked newest first into its record's list. While linked, the
// entry holds one reference on its meta data; drop_reference releases that reference when the
// entry is deleted.
struct callback_entry_t {
    stream_callback_t callback;  // the key within the tracker's record
    void* user_data;
    int32_t kind;
    // May be none; a walk then hands out the key callback itself.
    stream_meta_data_t* meta_data;
    callback_entry_t* next;
};

// Ids are unique across every registry of the process, never 0 and never
// reused: other modules key their own records by them.
std::atomic<int32_t> next_callback_id{1};

}  // namespace

// A tracker's record in the registry's doubly linked list, newest first. Outside the mutex a
// record always has at least one entry: each path that empties it also unlinks it.
struct stream_data_t {
    KorviNyrEyeTracker* eyetracker;
    int32_t id;
    callback_entry_t* entries;
    // Each walk here has walk->record pointing back at this record, so unlink_entry and
    // unlink_record can move or end it.
    stream_walk_t* walks;  // walks standing on this record
    stream_data_t* previous;
    stream_data_t* next;
};

namespace {

// Linear search under the caller's lock. Ids are handed out from 1 upward, so 0 and -1 find no
// record.
stream_data_t* find_by_id(stream_registry_t* registry, int32_t id) {
    for (stream_data_t* r = registry->callbacks; r != nullptr; r = r->next) {
        if (r->id == id) return r;
    }
    return nullptr;
}

// Records are only made for non-null trackers, so a null tracker finds nothing.
stream_data_t* find_by_tracker(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker) {
    for (stream_data_t* r = registry->callbacks; r != nullptr; r = r->next) {
        if (r->eyetracker == eyetracker) return r;
    }
    return nullptr;
}

// Drops one reference (mutex held); the record to finish after unlocking when
// it was the last one, else none.
stream_meta_data_t* drop_reference(stream_meta_data_t* meta_data) {
    if (meta_data == nullptr) return nullptr;
    // A count of 2 (registered entry plus one delivery) dropped by a remove leaves 1. The
    // delivery's later unref takes it to 0 and returns the record, so destroy runs on the
    // delivering thread.
    return --meta_data->reference_count <= 0 ? meta_data : nullptr;
}

// Runs the destroy function without the registry's mutex, which it may need.
void finish(stream_meta_data_t* meta_data) {
    // Accepts none, so callers can pass drop_reference's result straight through.
    if (meta_data == nullptr) return;
    if (meta_data->destroy != nullptr) meta_data->destroy(meta_data->user_data);
    delete meta_data;
}

// Tolerates a walk that is already detached. Resetting every field makes walk_next see record ==
// nullptr and return 0, and lets a zeroed walk be reused.
void detach_walk(stream_walk_t* walk) {
    // Removes the walk from the record's singly linked walk list by pointer-to-link, so removing
    // the head needs no special case.
    stream_data_t* record = walk->record;
    if (record != nullptr) {
        for (stream_walk_t** link = &record->walks; *link != nullptr; link = &(*link)->next) {
            if (*link == walk) {
                *link = walk->next;
                break;
            }
        }
    }
    walk->record = nullptr;
    walk->position = nullptr;
    walk->before_head = 0;
    walk->next = nullptr;
}

// Unlinks an entry (mutex held). Walks standing on it step back to its
// predecessor, so that their next step hands out its successor.
void unlink_entry(stream_data_t* record, callback_entry_t* previous, callback_entry_t* entry) {
    if (previous != nullptr)
        previous->next = entry->next;
    else
        record->entries = entry->next;
    // With entries A->B->C, removing B moves walks on B back to A, whose next is now C. Removing
    // head A leaves position null, which would mean "over", so before_head marks that the next
    // step must restart at the new head.
    for (stream_walk_t* w = record->walks; w != nullptr; w = w->next) {
        if (w->position == entry) {
            w->position = previous;
            w->before_head = previous == nullptr ? 1 : 0;
        }
    }
}

// Unlinks and frees a record without entries (mutex held); its walks end.
void unlink_record(stream_registry_t* registry, stream_data_t* record) {
    // Precondition: the record has no entries left.
    if (record->previous != nullptr)
        record->previous->next = record->next;
    else
        registry->callbacks = record->next;
    if (record->next != nullptr) record->next->previous = record->previous;
    while (record->walks != nullptr) detach_walk(record->walks);
    delete record;
}

// Meta data records whose last reference went while the mutex was held, to be
// finished after unlocking.
struct released_t {
    // Grown with realloc, which starts from nullptr like malloc. Sizes go 4, 8, 16, so the list
    // has no fixed limit.
    stream_meta_data_t** items = nullptr;
    size_t count = 0;
    size_t size = 0;
    // Without memory for the list the record is finished at once, under the
    // mutex: its destroy function then runs with the registry locked.
    void add(stream_meta_data_t* meta_data) {
        if (meta_data == nullptr) return;
        if (count == size) {
            // Capacity doubles; the first add allocates room for 4.
            size_t grown = size == 0 ? 4 : 2 * size;
            auto* more = static_cast<stream_meta_data_t**>(std::realloc(items, grown * sizeof *items));
            if (more == nullptr) {
                finish(meta_data);
                return;
            }
            items = more;
            size = grown;
        }
        items[count++] = meta_data;
    }
    // Called after the mutex is released; it leaves the list empty, so a second call does nothing.
    void finish_all() {
        for (size_t i = 0; i < count; ++i) finish(items[i]);
        std::free(items);
        items = nullptr;
        count = size = 0;
    }
};

// Frees every entry of a record (mutex held).
void drop_entries(stream_data_t* record, released_t* released) {
    // Always unlinks the head with no predecessor, so walks on it get before_head. unlink_record
    // then detaches them anyway.
    while (record->entries != nullptr) {
        callback_entry_t* entry = record->entries;
        unlink_entry(record, nullptr, entry);
        released->add(drop_reference(entry->meta_data));
        delete entry;
    }
}

// Frees a meta data record without its destroy call; used only where the registry takes no
// reference, so the caller's user data stays the caller's.
void discard_meta_data(stream_meta_data_t* meta_data) { delete meta_data; }

enum add_result_t {
    added_to_record,
    made_record,
    repeated,
    no_memory
};

// stream_data_add's work (mutex held).
add_result_t add_entry(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker,
                       const stream_subscriber_t& subscriber, stream_data_t** made) {
    // The duplicate check comes before any allocation, so a repeated callback costs nothing and
    // keeps the first entry's user data and kind.
    const stream_callback_t callback = subscriber.callback;
    stream_meta_data_t* meta_data = subscriber.meta_data;
    stream_data_t* record = find_by_tracker(registry, eyetracker);
    if (record != nullptr) {
        for (callback_entry_t* e = record->entries; e != nullptr; e = e->next) {
            if (e->callback == callback) {
                discard_meta_data(meta_data);
                return repeated;
            }
        }
    }
    auto* entry =
        new (std::nothrow) callback_entry_t{callback, subscriber.user_data, subscriber.kind, meta_data, nullptr};
    if (entry == nullptr) {
        discard_meta_data(meta_data);
        return no_memory;
    }
    add_result_t result = added_to_record;
    if (record == nullptr) {
        // The new record goes to the front: previous is none and next is the old head. The id is
        // taken only once the allocation succeeded, so failures consume no id.
        record = new (std::nothrow) stream_data_t{eyetracker, 0, nullptr, nullptr, nullptr, registry->callbacks};
        if (record == nullptr) {
            delete entry;
            discard_meta_data(meta_data);
            return no_memory;
        }
        record->id = next_callback_id.fetch_add(1);
        if (registry->callbacks != nullptr) registry->callbacks->previous = record;
        registry->callbacks = record;
        result = made_record;
        if (made != nullptr) *made = record;
    }
    // The reference is taken last, so every failure path above can still delete the meta data
    // without a destroy call.
    if (meta_data != nullptr) ++meta_data->reference_count;
    // Pushing at the head makes the newest callback the first a walk hands out.
    entry->next = record->entries;
    record->entries = entry;
    return result;
}

// Hands out the walk's position (mutex held); without with_meta the entry's
// key and no meta data.
int hand_out(stream_walk_t* walk, stream_subscriber_t* out, bool with_meta) {
    auto* entry = static_cast<callback_entry_t*>(walk->position);
    // A null position means the walk ran past the last entry. The walk is detached here, so the
    // caller need not call stream_walk_end.
    if (entry == nullptr) {
        detach_walk(walk);
        return 0;
    }
    *out = stream_subscriber_t{entry->callback, entry->user_data, entry->kind, nullptr};
    // Only the meta path takes a reference, so callers stepping without meta have nothing to drop
    // afterwards.
    if (with_meta && entry->meta_data != nullptr) {
        ++entry->meta_data->reference_count;
        out->meta_data = entry->meta_data;
        // The delivery calls the meta data's user callback, not the key the entry is stored under.
        out->callback = entry->meta_data->user_callback;
    }
    return 1;
}

int walk_first(stream_registry_t* registry, stream_walk_t* walk, int32_t id, stream_subscriber_t* out, bool with_meta) {
    *out = stream_subscriber_t{};
    if (registry == nullptr || walk == nullptr) return 0;
    korvi_threads_scoped_lock lock(registry->sync_callback_data);
    detach_walk(walk);  // a walk started again leaves its old place first
    stream_data_t* record = find_by_id(registry, id);
    // An unknown id, including a record dropped since the id was read, ends the walk at once.
    if (record == nullptr || record->entries == nullptr) return 0;
    walk->record = record;
    walk->next = record->walks;
    record->walks = walk;
    walk->position = record->entries;
    return hand_out(walk, out, with_meta);
}

int walk_next(stream_registry_t* registry, stream_walk_t* walk, stream_subscriber_t* out, bool with_meta) {
    *out = stream_subscriber_t{};
    if (registry == nullptr || walk == nullptr) return 0;
    korvi_threads_scoped_lock lock(registry->sync_callback_data);
    if (walk->record == nullptr) return 0;
    // The entry handed out last was the head and is gone, so the step restarts at the current
    // head. If a callback was added since, that newest entry is handed out.
    if (walk->before_head != 0) {
        walk->before_head = 0;
        walk->position = walk->record->entries;
    } else if (walk->position != nullptr) {
        walk->position = static_cast<callback_entry_t*>(walk->position)->next;
    }
    return hand_out(walk, out, with_meta);
}

// The step's parts into the out-arguments the callers gave (each may be none).
int handed(int found, const stream_subscriber_t& subscriber, stream_callback_t* callback, void** user_data,
           stream_meta_data_t** meta_data) {
    // meta_data is written even when nothing was found; it is then none because walk_first and
    // walk_next clear the subscriber.
    if (found) {
        if (callback != nullptr) *callback = subscriber.callback;
        if (user_data != nullptr) *user_data = subscriber.user_data;
    }
    if (meta_data != nullptr) *meta_data = subscriber.meta_data;
    return found;
}

}  // namespace

extern "C" {

stream_meta_data_t* stream_meta_data_create(stream_callback_t user_callback, stream_destroy_t destroy,
                                            void* user_data) {
    // Starts with a reference count of 0; the registry takes the first reference only when the
    // entry is kept.
    return new (std::nothrow) stream_meta_data_t{0, user_callback, destroy, user_data};
}

KorviNyrStatus stream_registry_initialize(stream_registry_t* registry, const stream_subscription_hooks_t* hooks) {
    if (registry == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    registry->callbacks = nullptr;
    // Only the pointer is kept, so the hooks must outlive the registry; none disables the engine
    // side.
    registry->hooks = hooks;
    registry->sync_callback_data = korvi_threads_mutex_create();
    return registry->sync_callback_data != nullptr ? KORVI_NYR_STATUS_OK : KORVI_NYR_STATUS_FATAL_ERROR;
}

void stream_registry_terminate(stream_registry_t* registry) {
    if (registry == nullptr) return;
    released_t released;
    {
        korvi_threads_scoped_lock lock(registry->sync_callback_data);
        while (registry->callbacks != nullptr) {
            stream_data_t* record = registry->callbacks;
            drop_entries(record, &released);
            unlink_record(registry, record);
        }
    }
    released.finish_all();
    // Destroyed after finish_all, because destroy functions may still take the registry's mutex.
    korvi_threads_mutex_destroy(registry->sync_callback_data);
    registry->sync_callback_data = nullptr;
}

KorviNyrStatus stream_subscription_add_subscriber(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker,
                                                  const stream_subscriber_t* subscriber,
                                                  const stream_engine_side_t* engine) {
    // Read before validation so the meta data is freed even when a parameter is missing.
    stream_meta_data_t* meta_data = subscriber != nullptr ? subscriber->meta_data : nullptr;
    if (registry == nullptr || eyetracker == nullptr || subscriber == nullptr || subscriber->callback == nullptr ||
        engine == nullptr) {
        discard_meta_data(meta_data);
        return KORVI_NYR_STATUS_INVALID_PARAMETER;
    }
    korvi_threads_scoped_lock lock(registry->sync_callback_data);
    stream_data_t* record = nullptr;
    switch (add_entry(registry, eyetracker, *subscriber, &record)) {
        case added_to_record:
        // A repeated callback still returns OK; the meta data given was already freed by
        // add_entry.
        case repeated: return KORVI_NYR_STATUS_OK;
        case no_memory: return KORVI_NYR_STATUS_FATAL_ERROR;
        case made_record: break;
    }
    if (registry->hooks == nullptr || registry->hooks->subscription_add == nullptr) return KORVI_NYR_STATUS_OK;
    // Called with the mutex held, so hook calls of one tracker reach the subscription list in
    // registry order.
    KorviNyrStatus status =
        registry->hooks->subscription_add(eyetracker, engine->add, engine->remove, engine->free_function, record->id);
    if (status != KORVI_NYR_STATUS_OK) {
        // Nothing may stay: a later subscribe must again ask for the engine
        // subscription. The mutex was held throughout, so nobody else saw the
        // record, and the caller keeps its user data (no destroy call).
        callback_entry_t* entry = record->entries;
        record->entries = nullptr;
        // The new record's only entry; its meta data reference is not dropped through
        // drop_reference, so no destroy call runs.
        delete entry;
        discard_meta_data(meta_data);
        unlink_record(registry, record);
    }
    return status;
}

KorviNyrStatus stream_subscription_add_with_meta_data(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker,
                                                      stream_callback_t callback, stream_engine_function_t add,
                                                      stream_engine_function_t remove,
                                                      stream_free_function_t free_function, void* user_data,
                                                      stream_meta_data_t* meta_data) {
    // Kind 0 for the plain subscribe paths.
    const stream_subscriber_t subscriber = {callback, user_data, 0, meta_data};
    const stream_engine_side_t engine = {add, remove, free_function};
    return stream_subscription_add_subscriber(registry, eyetracker, &subscriber, &engine);
}

KorviNyrStatus stream_subscription_add(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker,
                                       stream_callback_t callback, stream_engine_function_t add,
                                       stream_engine_function_t remove, stream_free_function_t free_function,
                                       void* user_data) {
    return stream_subscription_add_with_meta_data(registry, eyetracker, callback, add, remove, free_function, user_data,
                                                  nullptr);
}

KorviNyrStatus stream_subscription_remove(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker,
                                          stream_callback_t callback, stream_engine_function_t remove) {
    if (registry == nullptr || eyetracker == nullptr || callback == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    stream_meta_data_t* released = nullptr;
    KorviNyrStatus status = KORVI_NYR_STATUS_OK;
    bool record_stays = false;
    {
        korvi_threads_scoped_lock lock(registry->sync_callback_data);
        stream_data_t* record = find_by_tracker(registry, eyetracker);
        if (record != nullptr) {
            callback_entry_t* previous = nullptr;
            callback_entry_t* entry = record->entries;
            while (entry != nullptr && entry->callback != callback) {
                previous = entry;
                entry = entry->next;
            }
            // Returns with the lock released by its scope. The tracker still has callbacks, so no
            // unsubscription is needed.
            if (entry == nullptr) return KORVI_NYR_STATUS_OK;
            unlink_entry(record, previous, entry);
            released = drop_reference(entry->meta_data);
            delete entry;
            record_stays = record->entries != nullptr;
            // The hook below runs even when no record existed, so an unsubscribe of an unknown
            // tracker still reaches the subscription list.
            if (!record_stays) unlink_record(registry, record);
        }
        // The last callback went, or the tracker had none here: the subscription
        // list finds out which.
        if (!record_stays && registry->hooks != nullptr && registry->hooks->subscription_remove != nullptr) {
            status = registry->hooks->subscription_remove(eyetracker, remove);
        }
    }
    // After the lock: destroy may take the registry's mutex or block.
    finish(released);
    return status;
}

int32_t stream_data_add(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker, stream_callback_t callback,
                        void* user_data, stream_meta_data_t* meta_data) {
    if (registry == nullptr || eyetracker == nullptr || callback == nullptr) {
        discard_meta_data(meta_data);
        return 0;
    }
    korvi_threads_scoped_lock lock(registry->sync_callback_data);
    stream_data_t* record = nullptr;
    // Same as a subscribe but without hooks; the caller gets the new id to register with the
    // engine itself.
    switch (add_entry(registry, eyetracker, stream_subscriber_t{callback, user_data, 0, meta_data}, &record)) {
        case made_record: return record->id;
        case no_memory: return -1;
        // Covers both an added entry and a repeated callback.
        default: return 0;
    }
}

void stream_data_remove(stream_registry_t* registry, int32_t id) {
    if (registry == nullptr) return;
    released_t released;
    {
        korvi_threads_scoped_lock lock(registry->sync_callback_data);
        stream_data_t* record = find_by_id(registry, id);
        // The scoped lock releases on this return; released is still empty and holds no memory.
        if (record == nullptr) return;
        drop_entries(record, &released);
        unlink_record(registry, record);
    }
    released.finish_all();
}

int stream_get_first_callback(stream_registry_t* registry, stream_walk_t* walk, int32_t id, stream_callback_t* callback,
                              void** user_data) {
    // These steps pass with_meta false: the entry's key callback is handed out and no reference is
    // taken, even when the entry has meta data.
    stream_subscriber_t subscriber;
    return handed(walk_first(registry, walk, id, &subscriber, false), subscriber, callback, user_data, nullptr);
}

int stream_get_next_callback(stream_registry_t* registry, stream_walk_t* walk, stream_callback_t* callback,
                             void** user_data) {
    stream_subscriber_t subscriber;
    return handed(walk_next(registry, walk, &subscriber, false), subscriber, callback, user_data, nullptr);
}

int stream_get_first_callback_with_meta(stream_registry_t* registry, stream_walk_t* walk, int32_t id,
                                        stream_callback_t* callback, void** user_data, stream_meta_data_t** meta_data) {
    stream_subscriber_t subscriber;
    return handed(walk_first(registry, walk, id, &subscriber, true), subscriber, callback, user_data, meta_data);
}

int stream_get_next_callback_with_meta(stream_registry_t* registry, stream_walk_t* walk, stream_callback_t* callback,
                                       void** user_data, stream_meta_data_t** meta_data) {
    stream_subscriber_t subscriber;
    return handed(walk_next(registry, walk, &subscriber, true), subscriber, callback, user_data, meta_data);
}

int stream_walk_first(stream_registry_t* registry, stream_walk_t* walk, int32_t id, stream_subscriber_t* subscriber) {
    // With no subscriber to receive the meta data, the step runs without meta so no reference is
    // taken that nobody could drop.
    stream_subscriber_t ignored;
    return subscriber != nullptr ? walk_first(registry, walk, id, subscriber, true)
                                 : walk_first(registry, walk, id, &ignored, false);
}

int stream_walk_next(stream_registry_t* registry, stream_walk_t* walk, stream_subscriber_t* subscriber) {
    stream_subscriber_t ignored;
    return subscriber != nullptr ? walk_next(registry, walk, subscriber, true)
                                 : walk_next(registry, walk, &ignored, false);
}

void stream_walk_end(stream_registry_t* registry, stream_walk_t* walk) {
    if (registry == nullptr || walk == nullptr) return;
    korvi_threads_scoped_lock lock(registry->sync_callback_data);
    detach_walk(walk);
}

void stream_ref_meta_data(stream_registry_t* registry, stream_meta_data_t* meta_data) {
    if (registry == nullptr || meta_data == nullptr) return;
    korvi_threads_scoped_lock lock(registry->sync_callback_data);
    // The count is a plain int32_t, so every change happens under the mutex that walks and removes
    // also hold.
    ++meta_data->reference_count;
}

void stream_unref_meta_data(stream_registry_t* registry, stream_meta_data_t* meta_data) {
    if (registry == nullptr || meta_data == nullptr) return;
    stream_meta_data_t* released = nullptr;
    {
        korvi_threads_scoped_lock lock(registry->sync_callback_data);
        released = drop_reference(meta_data);
    }
    // After the lock, as in stream_subscription_remove.
    finish(released);
}

KorviNyrEyeTracker* stream_get_callback_eyetracker(stream_registry_t* registry, int32_t id) {
    if (registry == nullptr) return nullptr;
    // Reads of a record happen under the lock; the result may be stale once returned.
    korvi_threads_scoped_lock lock(registry->sync_callback_data);
    stream_data_t* record = find_by_id(registry, id);
    return record != nullptr ? record->eyetracker : nullptr;
}

int32_t stream_get_callback_id(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker) {
    if (registry == nullptr) return -1;
    korvi_threads_scoped_lock lock(registry->sync_callback_data);
    stream_data_t* record = find_by_tracker(registry, eyetracker);
    // -1 rather than 0, since a caller may compare ids.
    return record != nullptr ? record->id : -1;
}

void* stream_get_user_data(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker, stream_callback_t callback) {
    if (registry == nullptr) return nullptr;
    korvi_threads_scoped_lock lock(registry->sync_callback_data);
    stream_data_t* record = find_by_tracker(registry, eyetracker);
    if (record == nullptr) return nullptr;
    for (callback_entry_t* e = record->entries; e != nullptr; e = e->next) {
        // Keyed by the stored callback, not by the meta data's user callback.
        if (e->callback == callback) return e->user_data;
    }
    return nullptr;
}

int stream_eyetracker_has_callbacks(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker) {
    if (registry == nullptr) return 0;
    korvi_threads_scoped_lock lock(registry->sync_callback_data);
    // A record exists only while it has entries, so this is also "has at least one callback".
    return find_by_tracker(registry, eyetracker) != nullptr ? 1 : 0;
}

}  // extern "C"
