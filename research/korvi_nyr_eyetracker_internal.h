#ifndef KORVI_NYR_EYETRACKER_INTERNAL_H
#define KORVI_NYR_EYETRACKER_INTERNAL_H

/* The eye tracker object itself, shared by the files that make up the object,
 * its connection handling and the cache. */

#include <atomic>

#include "korvi_device.h"
#include "korvi_linked_list.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_tasks.h"
#include "korvi_threads.h"

struct KorviNyrEyeTracker {
    // Guarded by data_mutex: the six texts, capabilities, status and the task
    // queue pointer (which shutdown swaps out before destroying the queue).
    char* address;
    char* device_name;
    char* serial_number;
    char* model;
    char* firmware_version;
    char* browser_name;
    KorviNyrCapabilities capabilities;
    KorviNyrStatus status;
    korvi_tasks_context_t* tasks;
    korvi_threads_mutex_t* data_mutex;
    // The queue as created: only handed to korvi_tasks_task_release, which
    // does not touch the queue, so handles can be released after shutdown.
    korvi_tasks_context_t* release_token;

    korvi_threads_cond_t* init_signal;

    // Task thread only.
    korvi_device_t* device;
    // Result of the last connection check; 12 until the first one ended.
    // Written on the task thread; the cache reads it from others.
    std::atomic<KorviNyrStatus> last_connection_result;

    // Guarded by check_mutex.
    korvi_tasks_task_t* connection_check;
    korvi_threads_mutex_t* check_mutex;

    korvi_linked_list_t* periodic_calls;

    // Set (under check_mutex) when shutdown begins: no connection is made and
    // no check is started again from then on.
    std::atomic<bool> destroying;
    // Set once shutdown has run; a second shutdown does nothing.
    std::atomic<bool> shut_down;
};

/* Stops everything that runs for the tracker (check, engine device,
 * subscriptions, task thread, periodic calls) but keeps the object and its
 * texts readable, so that handles and queued records stay valid. Runs once;
 * never on the tracker's own task thread. */
void eyetracker_shutdown(KorviNyrEyeTracker* eyetracker);
/* Frees an object after eyetracker_shutdown. */
void eyetracker_free(KorviNyrEyeTracker* eyetracker);

/* Task thread: drops the engine device (subscriptions, pump and time
 * synchronisation with it). */
void destroy_eyetracker_context_task(void* eyetracker);

/* 1 on the tracker's own task thread. */
int eyetracker_on_task_thread(const KorviNyrEyeTracker* eyetracker);
/* Marks the calling thread as the tracker's task thread; every task the
 * object queues calls it first. */
void eyetracker_enter_task(const KorviNyrEyeTracker* eyetracker);

/* The status a call on a tracker that is shut down answers: its failure
 * status, or 204 when it had none. */
KorviNyrStatus eyetracker_closed_status(KorviNyrEyeTracker* eyetracker);

/* Queues a one-shot task on the tracker's task thread: 1 when queued, 0 when
 * the tracker has no task thread (any more) or no memory. With a handle out
 * the caller must release it; without one it is released at once. `discard`
 * frees `data` when the queue is destroyed before the task ran. */
int eyetracker_queue_task(KorviNyrEyeTracker* eyetracker, korvi_tasks_callback_t callback, void* data,
                          korvi_tasks_callback_t discard, korvi_tasks_task_t** handle);

/* Drops a handle eyetracker_queue_task handed out. */
void eyetracker_release_task(KorviNyrEyeTracker* eyetracker, korvi_tasks_task_t* task);

/* A heap copy (free with free()) of property `index`, whole; none without
 * memory. */
char* eyetracker_copy_property(KorviNyrEyeTracker* eyetracker, int32_t index);

/* Waits until the status is no longer 12 (re-checked every 100 ms, so every
 * waiter wakes whichever of them consumed the signal) and returns it; a tracker
 * shut down meanwhile answers eyetracker_closed_status. */
KorviNyrStatus eyetracker_wait_for_check(KorviNyrEyeTracker* eyetracker);

/* Connected as far as the cache can tell: status 0, or a lookup restarted the
 * check of a tracker whose last check succeeded. */
int eyetracker_is_connected(KorviNyrEyeTracker* eyetracker);

/* Remembers that `address` reaches the device with `serial_number`, which is
 * cached and connected under another address: while that object stays
 * connected, a lookup of `address` hands it out instead of making a second
 * object for the same device. */
void eyetrackercache_note_alias(const char* address, const char* serial_number);

/* Replaces *text with a heap copy of value (same pointer: nothing); under the
 * data mutex. */
void eyetracker_replace_text(char** text, const char* value);

#endif
