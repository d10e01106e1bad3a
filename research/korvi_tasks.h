#ifndef KORVI_TASKS_H
#define KORVI_TASKS_H

/* A task queue with one worker thread that runs one-shot and periodic tasks.
 * Queued one-shot tasks run first, oldest first; then the periodic tasks that
 * are due. A periodic task's period runs from the start of one run to the start
 * of the next. Callbacks run on the worker one at a time without the queue's
 * lock, so they may add or remove tasks of their own queue, but must not wait
 * for one. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct korvi_tasks_context_t korvi_tasks_context_t;
typedef struct korvi_tasks_task_t korvi_tasks_task_t;

typedef void (*korvi_tasks_callback_t)(void* data);

/* None when memory, a lock, a signal or the worker thread cannot be had. */
korvi_tasks_context_t* korvi_tasks_context_create(void);
/* Runs the tasks that are ready, ends the worker, then drops every task still
 * queued (waiters on them wake up; a task that never ran has its discard
 * function called on its data) and frees the queue. Handles the caller still
 * holds stay valid until released. */
void korvi_tasks_context_destroy(korvi_tasks_context_t* queue);

/* One-shot task; none for a missing queue or callback or no memory. */
korvi_tasks_task_t* korvi_tasks_task_add(korvi_tasks_context_t* queue, korvi_tasks_callback_t callback, void* data);
/* One-shot task owning `data`: the callback frees it when it runs; when the
 * queue is destroyed before it ran, discard(data) is called instead, outside
 * the queue's lock. */
korvi_tasks_task_t* korvi_tasks_task_add_discardable(korvi_tasks_context_t* queue, korvi_tasks_callback_t callback,
                                                     void* data, korvi_tasks_callback_t discard);
/* Runs at once, then every period_ms (0 = one-shot; negative gives none). */
korvi_tasks_task_t* korvi_tasks_task_add_periodic(korvi_tasks_context_t* queue, korvi_tasks_callback_t callback,
                                                  void* data, int32_t period_ms);
/* Takes the task off the queue; for a running task, once its callback returns. */
void korvi_tasks_task_remove(korvi_tasks_context_t* queue, korvi_tasks_task_t* task);
/* Drops the caller's reference; every handle an add returned must be released
 * exactly once, and also after the queue was destroyed. */
void korvi_tasks_task_release(korvi_tasks_context_t* queue, korvi_tasks_task_t* task);
/* Waits until the task has left the queue (a one-shot task has run, or the task
 * was removed, or its queue destroyed). The caller must still hold its handle. */
void korvi_tasks_task_wait(korvi_tasks_task_t* task);

#ifdef __cplusplus
}
#endif

#endif
