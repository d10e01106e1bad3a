// The eye tracker object: creation, properties, status and the two-step end
// (shutdown at once, free at terminate).

#include <stdlib.h>
#include <string.h>

#include <new>

#include "korvi_nyr_eyetracker_internal.h"
#include "korvi_nyr_internal.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_trackers_internal.h"
#include "korvi_time.h"
#include "text_copy.h"

namespace {

// Period of the recurring connection check that add_check schedules on the tracker's queue.
constexpr int32_t kCheckPeriodMs = 2000;
// Longest single wait in eyetracker_wait_for_check, so shut_down is looked at again at least every
// 100 ms even without a signal.
constexpr int64_t kStatusRecheckMs = 100;

// The tracker whose task the calling thread runs. A tracker's worker only runs
// that tracker's tasks, and each task sets this first.
thread_local const KorviNyrEyeTracker* current_task_owner = nullptr;

// A null text becomes an empty copy; a null result means no memory, which callers test.
char* copy_text(const char* text) { return strdup(text != nullptr ? text : ""); }

// Maps a public property index to its field; any other index gives null, which both readers turn
// into an empty text. browser_name has no index.
char** property_slot(KorviNyrEyeTracker* eyetracker, int32_t index) {
    switch (index) {
        case KORVI_NYR_PROPERTY_ADDRESS: return &eyetracker->address;
        case KORVI_NYR_PROPERTY_DEVICE_NAME: return &eyetracker->device_name;
        case KORVI_NYR_PROPERTY_SERIAL_NUMBER: return &eyetracker->serial_number;
        case KORVI_NYR_PROPERTY_MODEL: return &eyetracker->model;
        case KORVI_NYR_PROPERTY_FIRMWARE_VERSION: return &eyetracker->firmware_version;
        default: return nullptr;
    }
}

void check_connection_task(void* data) {
    KorviNyrEyeTracker* eyetracker = static_cast<KorviNyrEyeTracker*>(data);
    // Marks this thread as the tracker's before the check, so eyetracker_on_task_thread answers 1
    // inside it.
    eyetracker_enter_task(eyetracker);
    check_connection(eyetracker);
}

// Under the check mutex.
void add_check(KorviNyrEyeTracker* eyetracker) {
    // The caller holds check_mutex, so the lock order is check_mutex then data_mutex. With the
    // queue already destroyed no check is added and connection_check is left as it was.
    korvi_threads_scoped_lock lock(eyetracker->data_mutex);
    if (eyetracker->tasks == nullptr) return;
    eyetracker->connection_check =
        korvi_tasks_task_add_periodic(eyetracker->tasks, check_connection_task, eyetracker, kCheckPeriodMs);
}

// Task thread: a fresh check that runs at once. The old handle is dropped in
// the same step, under the check mutex, so the fresh one is always added.
void reset_connection_check_task(void* data) {
    KorviNyrEyeTracker* eyetracker = static_cast<KorviNyrEyeTracker*>(data);
    eyetracker_enter_task(eyetracker);
    korvi_threads_scoped_lock lock(eyetracker->check_mutex);
    // Set by shutdown under this same mutex, so a reset that runs after it adds no check.
    if (eyetracker->destroying.load()) return;
    if (eyetracker->connection_check != nullptr) {
        // Not running: this thread runs the reset.
        korvi_tasks_task_remove(eyetracker->tasks, eyetracker->connection_check);
        // The handle add_check stored is this file's reference, released here once it is out of
        // the queue.
        eyetracker_release_task(eyetracker, eyetracker->connection_check);
        eyetracker->connection_check = nullptr;
    }
    add_check(eyetracker);
}

void free_texts(KorviNyrEyeTracker* eyetracker) {
    // Each field is freed and nulled, including browser_name, which property_slot never reaches.
    char** texts[] = {&eyetracker->address, &eyetracker->device_name,      &eyetracker->serial_number,
                      &eyetracker->model,   &eyetracker->firmware_version, &eyetracker->browser_name};
    for (char** text : texts) {
        free(*text);
        *text = nullptr;
    }
}

// Runs callback on the tracker's own thread and blocks until it ends; with the queue gone it
// returns without running it. Called from that same thread, it would wait on a task queued behind
// the caller.
void run_task_and_wait(KorviNyrEyeTracker* eyetracker, korvi_tasks_callback_t callback) {
    korvi_tasks_task_t* task = nullptr;
    if (!eyetracker_queue_task(eyetracker, callback, eyetracker, nullptr, &task)) return;
    korvi_tasks_task_wait(task);
    eyetracker_release_task(eyetracker, task);
}

// Frees every item with its list's free callback; the list stays.
void remove_all_items(korvi_linked_list_t* list) {
    while (void* item = korvi_linked_list_get_first(list)) korvi_linked_list_remove(list, item);
}

}  // namespace

void eyetracker_enter_task(const KorviNyrEyeTracker* eyetracker) { current_task_owner = eyetracker; }

// Null never matches. current_task_owner is set by each task and never cleared, and a worker runs
// only its tracker's tasks, so the answer also holds on the worker between tasks.
int eyetracker_on_task_thread(const KorviNyrEyeTracker* eyetracker) {
    return eyetracker != nullptr && current_task_owner == eyetracker ? 1 : 0;
}

int eyetracker_queue_task(KorviNyrEyeTracker* eyetracker, korvi_tasks_callback_t callback, void* data,
                          korvi_tasks_callback_t discard, korvi_tasks_task_t** handle) {
    // Under data_mutex, so eyetracker_shutdown cannot take the queue away between the null test
    // and the add.
    korvi_threads_scoped_lock lock(eyetracker->data_mutex);
    if (eyetracker->tasks == nullptr) return 0;
    korvi_tasks_task_t* task = discard != nullptr
                                   ? korvi_tasks_task_add_discardable(eyetracker->tasks, callback, data, discard)
                                   : korvi_tasks_task_add(eyetracker->tasks, callback, data);
    if (task == nullptr) return 0;
    // With a handle the caller owns the reference and must pass it to eyetracker_release_task;
    // without one it is released at once and the task runs unobserved.
    if (handle != nullptr)
        *handle = task;
    else
        korvi_tasks_task_release(eyetracker->tasks, task);
    return 1;
}

void eyetracker_release_task(KorviNyrEyeTracker* eyetracker, korvi_tasks_task_t* task) {
    // release_token is set once, to the queue, at creation and, unlike tasks, is not cleared by
    // shutdown.
    korvi_tasks_task_release(eyetracker->release_token, task);
}

void eyetracker_replace_text(char** text, const char* value) {
    // For the same pointer there is nothing to copy, and freeing first would free the value
    // itself. Callers hold data_mutex.
    if (*text == value) return;
    char* copy = copy_text(value);
    if (copy == nullptr) return;  // no memory: the old text stays
    free(*text);
    *text = copy;
}

KorviNyrEyeTracker* eyetracker_create_from_browser(const char* address, const char* browser_name) {
    KorviNyrEyeTracker* eyetracker = new (std::nothrow) KorviNyrEyeTracker{};
    if (eyetracker == nullptr) return nullptr;
    eyetracker->address = copy_text(address);
    eyetracker->device_name = copy_text("");
    eyetracker->serial_number = copy_text("");
    eyetracker->model = copy_text("");
    eyetracker->firmware_version = copy_text("");
    eyetracker->browser_name = copy_text(browser_name);
    // Stays uninitialised until the first check sets a status, so waiters block until then.
    eyetracker->status = KORVI_NYR_STATUS_UNINITIALIZED;
    eyetracker->last_connection_result.store(KORVI_NYR_STATUS_UNINITIALIZED);
    eyetracker->data_mutex = korvi_threads_mutex_create();
    eyetracker->check_mutex = korvi_threads_mutex_create();
    eyetracker->init_signal = korvi_threads_cond_create();
    eyetracker->periodic_calls = korvi_linked_list_create();
    // Any failed allocation above fails the whole creation.
    bool made = eyetracker->address != nullptr && eyetracker->device_name != nullptr &&
                eyetracker->serial_number != nullptr && eyetracker->model != nullptr &&
                eyetracker->firmware_version != nullptr && eyetracker->browser_name != nullptr &&
                eyetracker->data_mutex != nullptr && eyetracker->check_mutex != nullptr &&
                eyetracker->init_signal != nullptr && eyetracker->periodic_calls != nullptr;
    if (made) {
        eyetracker->tasks = korvi_tasks_context_create();
        eyetracker->release_token = eyetracker->tasks;
        made = eyetracker->tasks != nullptr;
    }
    if (made) {
        // add_check expects check_mutex to be held; made requires the periodic check to exist.
        korvi_threads_scoped_lock lock(eyetracker->check_mutex);
        add_check(eyetracker);
        made = eyetracker->connection_check != nullptr;
    }
    if (!made) {
        // Takes the partial object down: shut_down is set and the queue destroyed before the check
        // handle is released, then every field is freed.
        eyetracker->shut_down.store(true);
        korvi_tasks_context_destroy(eyetracker->tasks);
        eyetracker->tasks = nullptr;
        if (eyetracker->connection_check != nullptr) eyetracker_release_task(eyetracker, eyetracker->connection_check);
        eyetracker_free(eyetracker);
        return nullptr;
    }
    return eyetracker;
}

KorviNyrEyeTracker* eyetracker_create(const char* address) { return eyetracker_create_from_browser(address, ""); }

// Runs on the tracker's thread and destroys its engine device context, which a later check builds
// again.
void destroy_eyetracker_context_task(void* data) {
    KorviNyrEyeTracker* eyetracker = static_cast<KorviNyrEyeTracker*>(data);
    eyetracker_enter_task(eyetracker);
    subscription_destroy_context(eyetracker, &eyetracker->device);
}

void eyetracker_shutdown(KorviNyrEyeTracker* eyetracker) {
    // The exchange makes the teardown run once; a second or concurrent call returns at once,
    // possibly before the first has finished.
    if (eyetracker == nullptr || eyetracker->shut_down.exchange(true)) return;
    // From here no connection is made and no check restarted, so neither a
    // queued reset nor a queued call can bring a device (and a pump) back.
    korvi_tasks_task_t* check;
    {
        korvi_threads_scoped_lock lock(eyetracker->check_mutex);
        // Set under check_mutex, so a reset task waiting for that mutex sees the flag and adds no
        // new check.
        eyetracker->destroying.store(true);
        check = eyetracker->connection_check;
        eyetracker->connection_check = nullptr;
    }
    if (check != nullptr) {
        korvi_tasks_context_t* tasks;
        {
            korvi_threads_scoped_lock lock(eyetracker->data_mutex);
            tasks = eyetracker->tasks;
        }
        // Taken out of the queue, then waited for in case it is running, and only then released.
        korvi_tasks_task_remove(tasks, check);
        korvi_tasks_task_wait(check);
        eyetracker_release_task(eyetracker, check);
    }
    // The device context is destroyed on the tracker's own thread before the subscriptions go. The
    // caller must not be that thread: cache removals queue this on another tracker.
    run_task_and_wait(eyetracker, destroy_eyetracker_context_task);
    subscription_destroy(eyetracker);

    // The queue goes (its thread joined, its last tasks run or discarded)
    // before anything a task reads is freed.
    korvi_tasks_context_t* tasks;
    {
        korvi_threads_scoped_lock lock(eyetracker->data_mutex);
        tasks = eyetracker->tasks;
        eyetracker->tasks = nullptr;
    }
    korvi_tasks_context_destroy(tasks);
    // The periodic call list is emptied only after the queue is destroyed, so no task reads it.
    remove_all_items(eyetracker->periodic_calls);
    // Waiters for a check see the end at their next look.
    korvi_threads_cond_signal(eyetracker->init_signal);
}

// Expects eyetracker_shutdown and a flush of the layer queue first, as eyetracker_destroy and the
// cache's clear both do.
void eyetracker_free(KorviNyrEyeTracker* eyetracker) {
    if (eyetracker == nullptr) return;
    stream_errors_forget_eyetracker(eyetracker);
    layer_notifications_forget_eyetracker(eyetracker);
    free_texts(eyetracker);
    korvi_linked_list_destroy(eyetracker->periodic_calls);
    korvi_threads_cond_destroy(eyetracker->init_signal);
    korvi_threads_mutex_destroy(eyetracker->check_mutex);
    korvi_threads_mutex_destroy(eyetracker->data_mutex);
    delete eyetracker;
}

void eyetracker_destroy(KorviNyrEyeTracker* eyetracker) {
    eyetracker_shutdown(eyetracker);
    // Stream errors and notifications queued for it still read it.
    korvi_nyr_internal_flush();
    eyetracker_free(eyetracker);
}

void eyetracker_get_property(KorviNyrEyeTracker* eyetracker, int32_t index,
                             char buffer[KORVI_NYR_PROPERTY_BUFFER_SIZE]) {
    if (buffer == nullptr) return;
    // Emptied first, so every early return and every unknown index leave an empty text; the copy
    // is bounded by KORVI_NYR_PROPERTY_BUFFER_SIZE.
    buffer[0] = '\0';
    if (eyetracker == nullptr) return;
    korvi_threads_scoped_lock lock(eyetracker->data_mutex);
    char** slot = property_slot(eyetracker, index);
    if (slot != nullptr) korvi_copy_text(buffer, KORVI_NYR_PROPERTY_BUFFER_SIZE, *slot);
}

char* eyetracker_copy_property(KorviNyrEyeTracker* eyetracker, int32_t index) {
    // eyetracker must not be null. The result is a heap copy the caller frees, null on no memory;
    // an unknown index copies an empty text.
    korvi_threads_scoped_lock lock(eyetracker->data_mutex);
    char** slot = property_slot(eyetracker, index);
    return copy_text(slot != nullptr ? *slot : "");
}

void eyetracker_get_capabilities(KorviNyrEyeTracker* eyetracker, KorviNyrCapabilities* capabilities) {
    if (eyetracker == nullptr || capabilities == nullptr) return;
    korvi_threads_scoped_lock lock(eyetracker->data_mutex);
    *capabilities = eyetracker->capabilities;
}

KorviNyrStatus eyetracker_get_status(KorviNyrEyeTracker* eyetracker) {
    // A null tracker gives INVALID_PARAMETER, which is not UNINITIALIZED, so the wait and
    // connection tests below end at once on it.
    if (eyetracker == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    korvi_threads_scoped_lock lock(eyetracker->data_mutex);
    return eyetracker->status;
}

void eyetracker_set_status(KorviNyrEyeTracker* eyetracker, KorviNyrStatus status) {
    if (eyetracker == nullptr) return;
    korvi_threads_scoped_lock lock(eyetracker->data_mutex);
    // A tracker being taken down starts no check, so it must not wait for one.
    if (status == KORVI_NYR_STATUS_UNINITIALIZED && eyetracker->destroying.load()) return;
    const KorviNyrStatus old = eyetracker->status;
    eyetracker->status = status;
    // Any settled status wakes waiters. Going from a settled status back to UNINITIALIZED queues a
    // reset that checks at once; UNINITIALIZED to UNINITIALIZED queues nothing.
    if (status != KORVI_NYR_STATUS_UNINITIALIZED) {
        korvi_threads_cond_signal(eyetracker->init_signal);
    } else if (old != KORVI_NYR_STATUS_UNINITIALIZED) {
        korvi_threads_cond_is_signaled(eyetracker->init_signal);
        eyetracker_queue_task(eyetracker, reset_connection_check_task, eyetracker, nullptr, nullptr);
    }
}

KorviNyrStatus eyetracker_closed_status(KorviNyrEyeTracker* eyetracker) {
    KorviNyrStatus status = eyetracker_get_status(eyetracker);
    // Maps OK and UNINITIALIZED to FC_CONNECTION_FAILED, so a closed tracker never reports
    // success; any failure status is kept as it is.
    if (status == KORVI_NYR_STATUS_OK || status == KORVI_NYR_STATUS_UNINITIALIZED)
        return KORVI_NYR_STATUS_FC_CONNECTION_FAILED;
    return status;
}

KorviNyrStatus eyetracker_wait_for_check(KorviNyrEyeTracker* eyetracker) {
    for (;;) {
        const KorviNyrStatus status = eyetracker_get_status(eyetracker);
        if (status != KORVI_NYR_STATUS_UNINITIALIZED) return status;
        // Shut down with no settled status, no check will come, so the wait ends with the closed
        // status.
        if (eyetracker->shut_down.load()) return eyetracker_closed_status(eyetracker);
        korvi_threads_cond_wait(eyetracker->init_signal, kStatusRecheckMs);
    }
}

void eyetracker_ensure_initialized(KorviNyrEyeTracker* eyetracker) {
    if (eyetracker != nullptr) eyetracker_wait_for_check(eyetracker);
}

int eyetracker_is_connected(KorviNyrEyeTracker* eyetracker) {
    const KorviNyrStatus status = eyetracker_get_status(eyetracker);
    if (status == KORVI_NYR_STATUS_OK) return 1;
    // While a recheck is pending, the last stored connection result decides: OK before the reset
    // still counts as connected.
    return status == KORVI_NYR_STATUS_UNINITIALIZED && eyetracker->last_connection_result.load() == KORVI_NYR_STATUS_OK;
}

void eyetracker_set_device_name(KorviNyrEyeTracker* eyetracker, const char* name) {
    if (eyetracker == nullptr || name == nullptr) return;
    korvi_threads_scoped_lock lock(eyetracker->data_mutex);
    eyetracker_replace_text(&eyetracker->device_name, name);
}

void eyetracker_set_address(KorviNyrEyeTracker* eyetracker, const char* address) {
    if (eyetracker == nullptr || address == nullptr) return;
    korvi_threads_scoped_lock lock(eyetracker->data_mutex);
    // Replaced under data_mutex, so property readers see either the old or the new address whole.
    eyetracker_replace_text(&eyetracker->address, address);
    // The next check connects to the new address.
    eyetracker_queue_task(eyetracker, destroy_eyetracker_context_task, eyetracker, nullptr, nullptr);
}
