#ifndef KORVI_NYR_INTERNAL_H
#define KORVI_NYR_INTERNAL_H

/* The layer internals: the four layer-wide mutexes and the execution queue,
 * whose one worker (the layer-wide task thread) delivers log lines, stream
 * errors and the notifications the layer makes itself, one at a time and in
 * the order they were queued. */

#include "korvi_nyr_types.h"
#include "korvi_tasks.h"
#include "korvi_threads.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the four mutexes, then the execution queue (which starts the
 * layer-wide task thread). On failure everything made is undone and
 * KORVI_NYR_STATUS_INITIALIZE_FAILED is returned. */
KorviNyrStatus korvi_nyr_internal_initialize(void);

/* Delivers everything queued, stops and joins the task thread, forgets the
 * registered logger and destroys the mutexes. Returns 0. */
KorviNyrStatus korvi_nyr_internal_terminate(void);

/* Returns once every item queued before the call has been delivered. A no-op
 * without a queue. Must not be called from the layer-wide task thread. */
void korvi_nyr_internal_flush(void);

/* Queues deliver(record) on the layer-wide task thread. When it cannot be
 * queued (no queue, no memory) discard(record) is called at once instead and
 * 0 is returned; 1 when queued. The record then belongs to deliver, which must
 * free it. */
int korvi_nyr_internal_queue(korvi_tasks_callback_t deliver, void* record, void (*discard)(void* record));

/* The layer-wide mutexes; none outside initialisation. Lock order where two
 * are taken: logger call before logger registration. */
korvi_threads_mutex_t* korvi_nyr_stream_error_callbacks_mutex(void);
korvi_threads_mutex_t* korvi_nyr_logger_registration_mutex(void);
korvi_threads_mutex_t* korvi_nyr_logger_call_mutex(void);
korvi_threads_mutex_t* korvi_nyr_internal_notification_callbacks_mutex(void);

#ifdef __cplusplus
}
#endif

#endif
