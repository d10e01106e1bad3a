#ifndef KORVI_NYR_SUBSCRIPTIONS_H
#define KORVI_NYR_SUBSCRIPTIONS_H

/* Per tracker: which stream modules hold an engine subscription, the
 * tracker's stream pump thread and its periodic time synchronisation. All
 * work on engine subscriptions runs on the tracker's task thread. */

#include <stddef.h>

#include "korvi_device.h"
#include "korvi_nyr_stream_registry.h"
#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The hooks the stream registries are given. */
KorviNyrStatus subscription_add(KorviNyrEyeTracker* eyetracker, stream_engine_function_t add,
                                stream_engine_function_t remove, stream_free_function_t free_function, int32_t id);
KorviNyrStatus subscription_remove(KorviNyrEyeTracker* eyetracker, stream_engine_function_t remove);
extern const stream_subscription_hooks_t subscription_hooks;

/* Task thread: subscribes every stream the tracker had again, right after an
 * engine device was made. */
void subscription_subscribe_all(KorviNyrEyeTracker* eyetracker, korvi_device_t* device);
/* Task thread: unsubscribes everything, stops the pump and the time
 * synchronisation, destroys the engine device and clears *device. */
void subscription_destroy_context(KorviNyrEyeTracker* eyetracker, korvi_device_t** device);
/* Frees the tracker's subscription records; after subscription_destroy_context. */
void subscription_destroy(KorviNyrEyeTracker* eyetracker);
/* Stream modules the tracker's record holds now; call on the tracker's task
 * thread (or once it is idle). */
size_t subscription_item_count(KorviNyrEyeTracker* eyetracker);

/* The "subscriptions" and "stream pumps" module rows. */
KorviNyrStatus subscription_initialize(void);
KorviNyrStatus subscription_terminate(void);
KorviNyrStatus stream_pump_initialize(void);
KorviNyrStatus stream_pump_terminate(void);

#ifdef __cplusplus
}
#endif

#endif
