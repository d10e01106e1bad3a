#ifndef KORVI_NYR_STREAM_REGISTRY_H
#define KORVI_NYR_STREAM_REGISTRY_H

/* The subscriber registry of one stream module: per eye tracker a record with a
 * registry id and the list of subscribed callbacks (newest first). The first
 * callback of a tracker makes its record and hands the module's engine
 * subscription to the subscription list; removing the last one drops the
 * record and hands over the unsubscription. The id is what the module gives
 * the engine as user data, so a delivery finds its callbacks from the id alone.
 *
 * Deliveries walk the callbacks of an id one at a time; the registry's mutex is
 * held inside each step only, never while a callback runs, so callbacks may
 * subscribe and unsubscribe (their own callback too). Each walk keeps its
 * position in a stream_walk_t of its own, so walks of one id on several
 * threads do not disturb each other. When the entry a walk stands on is
 * removed, the walk's next step hands out that entry's successor; when the
 * record goes, the walk ends at its next step.
 *
 * Lock order: a registry's mutex comes before every lock the subscription
 * hooks take (they are called with it held, so that the subscription list sees
 * adds and removes of one tracker in the order the registry made them). */

#include <stddef.h>
#include <stdint.h>

#include "korvi_nyr_types.h"
#include "korvi_threads.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A subscriber: called with the module's record and the subscriber's user data. */
typedef void (*stream_callback_t)(const void* record, void* user_data);
/* Releases a subscriber's user data once no delivery uses it any more. */
typedef void (*stream_destroy_t)(void* user_data);

/* A module's engine side for one tracker, passed through to the subscription
 * list: subscribe (add) or unsubscribe (remove) the module's engine stream on
 * the device in *device_slot (the tracker's engine device handle) with the
 * registry id as user data. */
typedef KorviNyrStatus (*stream_engine_function_t)(KorviNyrEyeTracker* eyetracker, void* device_slot, int32_t id);
/* Drops the module's record of the id (when a tracker object goes). */
typedef void (*stream_free_function_t)(int32_t id);

/* The subscription list the registry hands engine subscriptions to. Both only
 * queue work for the tracker's task thread and must not wait for a thread that
 * may take this registry's mutex. */
typedef struct stream_subscription_hooks_t {
    KorviNyrStatus (*subscription_add)(KorviNyrEyeTracker* eyetracker, stream_engine_function_t add,
                                       stream_engine_function_t remove, stream_free_function_t free_function,
                                       int32_t id);
    KorviNyrStatus (*subscription_remove)(KorviNyrEyeTracker* eyetracker, stream_engine_function_t remove);
} stream_subscription_hooks_t;

/* Ownership of a subscriber's user data. While its entry is registered the
 * record holds one reference; each delivery in progress holds one more. The
 * last reference dropped calls destroy (when set) with the user data, on the
 * thread that dropped it, and frees the record. */
typedef struct stream_meta_data_t {
    int32_t reference_count;
    stream_callback_t user_callback; /* called in place of the entry's key */
    stream_destroy_t destroy;        /* may be none */
    void* user_data;
} stream_meta_data_t;

/* A record with no references; none when no memory. */
stream_meta_data_t* stream_meta_data_create(stream_callback_t user_callback, stream_destroy_t destroy, void* user_data);

/* One subscriber as a walk hands it out, and as a subscribe gives it. */
typedef struct stream_subscriber_t {
    stream_callback_t callback; /* the key; a walk hands out the meta data's user callback in its place */
    void* user_data;
    int32_t kind;                  /* the module's own tag of the entry (eye images: plain or GIF) */
    stream_meta_data_t* meta_data; /* may be none; a walk's carries one extra reference */
} stream_subscriber_t;

/* A module's engine side, as the subscription list takes it. */
typedef struct stream_engine_side_t {
    stream_engine_function_t add;
    stream_engine_function_t remove;
    stream_free_function_t free_function;
} stream_engine_side_t;

typedef struct stream_data_t stream_data_t;

/* One module's registry. */
typedef struct stream_registry_t {
    stream_data_t* callbacks;                  /* one record per tracker, newest first */
    korvi_threads_mutex_t* sync_callback_data; /* recursive */
    const stream_subscription_hooks_t* hooks;  /* none: no engine side */
} stream_registry_t;

/* The position of one walk; caller memory, zeroed before the first use. A walk
 * that stops before its step returned 0 must be ended with stream_walk_end. */
typedef struct stream_walk_t {
    stream_data_t* record;      /* none when not walking */
    void* position;             /* the entry handed out last */
    int before_head;            /* the handed-out entry was the head and is gone */
    struct stream_walk_t* next; /* the record's other walks */
} stream_walk_t;

/* 0, or 1 (KORVI_NYR_STATUS_FATAL_ERROR) when the mutex cannot be made. */
KorviNyrStatus stream_registry_initialize(stream_registry_t* registry, const stream_subscription_hooks_t* hooks);
/* Drops what is left (destroy functions run) and the mutex; no walk may run. */
void stream_registry_terminate(stream_registry_t* registry);

/* 10 for a missing registry, tracker or callback. 0 when the tracker already
 * had a record: the callback is added, or it was there already and this call
 * is ignored (the first user data stays). Otherwise the result of the hook's
 * subscription_add for the new record; when that fails, the entry and record
 * are taken out again so that nothing of the call stays. The meta data record
 * (may be none) always passes to the registry: it is freed without a destroy
 * call whenever the entry is not kept (10, repeated, no memory, failed add). */
KorviNyrStatus stream_subscription_add_with_meta_data(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker,
                                                      stream_callback_t callback, stream_engine_function_t add,
                                                      stream_engine_function_t remove,
                                                      stream_free_function_t free_function, void* user_data,
                                                      stream_meta_data_t* meta_data);
KorviNyrStatus stream_subscription_add(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker,
                                       stream_callback_t callback, stream_engine_function_t add,
                                       stream_engine_function_t remove, stream_free_function_t free_function,
                                       void* user_data);
/* The same with the entry's kind: a repeated callback keeps its first kind
 * as it keeps its first user data. */
KorviNyrStatus stream_subscription_add_subscriber(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker,
                                                  const stream_subscriber_t* subscriber,
                                                  const stream_engine_side_t* engine);

/* 10 for a missing registry, tracker or callback. 0 while the tracker keeps a
 * record (also when the callback was not registered). Otherwise, the last
 * callback gone or no record at all, the result of the hook's
 * subscription_remove. The entry's meta data reference is dropped. */
KorviNyrStatus stream_subscription_remove(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker,
                                          stream_callback_t callback, stream_engine_function_t remove);

/* Adds the entry without the engine side: the new record's id when one was
 * made, 0 when the tracker had one (or the callback was there: the meta data
 * record is then freed without a destroy call), -1 when no memory. */
int32_t stream_data_add(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker, stream_callback_t callback,
                        void* user_data, stream_meta_data_t* meta_data);
/* Drops the record of the id with all its entries; walks of it end. */
void stream_data_remove(stream_registry_t* registry, int32_t id);

/* Walks: the first step hands out the newest callback of the id, each next
 * step the following one; 1 when a callback was handed out, else 0 (the walk
 * is then over). An entry with meta data hands out its user callback and the
 * meta data record with one extra reference, which the caller drops with
 * stream_unref_meta_data after the call. */
int stream_get_first_callback(stream_registry_t* registry, stream_walk_t* walk, int32_t id, stream_callback_t* callback,
                              void** user_data);
int stream_get_next_callback(stream_registry_t* registry, stream_walk_t* walk, stream_callback_t* callback,
                             void** user_data);
int stream_get_first_callback_with_meta(stream_registry_t* registry, stream_walk_t* walk, int32_t id,
                                        stream_callback_t* callback, void** user_data, stream_meta_data_t** meta_data);
int stream_get_next_callback_with_meta(stream_registry_t* registry, stream_walk_t* walk, stream_callback_t* callback,
                                       void** user_data, stream_meta_data_t** meta_data);
/* The same steps handing out the whole subscriber, with its kind and its
 * meta data (one extra reference, or none). */
int stream_walk_first(stream_registry_t* registry, stream_walk_t* walk, int32_t id, stream_subscriber_t* subscriber);
int stream_walk_next(stream_registry_t* registry, stream_walk_t* walk, stream_subscriber_t* subscriber);
/* Ends a walk early; a walk that is over is ignored. */
void stream_walk_end(stream_registry_t* registry, stream_walk_t* walk);

/* Take or drop one reference under the registry's mutex; none is ignored. */
void stream_ref_meta_data(stream_registry_t* registry, stream_meta_data_t* meta_data);
void stream_unref_meta_data(stream_registry_t* registry, stream_meta_data_t* meta_data);

/* The tracker of the id's record, or none. */
KorviNyrEyeTracker* stream_get_callback_eyetracker(stream_registry_t* registry, int32_t id);
/* The tracker's registry id, or -1 when it has no record. */
int32_t stream_get_callback_id(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker);
/* The user data of the tracker's entry for the callback, or none. */
void* stream_get_user_data(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker, stream_callback_t callback);
/* 1 when the tracker has a record, else 0. */
int stream_eyetracker_has_callbacks(stream_registry_t* registry, KorviNyrEyeTracker* eyetracker);

#ifdef __cplusplus
}
#endif

#endif
