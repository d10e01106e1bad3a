#include "korvi_nyr_internal.h"

#include <atomic>

#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"

namespace {

enum {
    STREAM_ERROR_CALLBACKS,
    LOGGER_REGISTRATION,
    LOGGER_CALL,
    INTERNAL_NOTIFICATION_CALLBACKS,
    MUTEX_COUNT
};

std::atomic<korvi_threads_mutex_t*> layer_mutexes[MUTEX_COUNT];

// Guards the queue pointer against a concurrent destroy: an add runs wholly
// under it, and terminate swaps the pointer out under it before destroying
// the queue outside it (the worker may itself queue while it winds down).
korvi_threads_plain_mutex queue_guard;
korvi_tasks_context_t* execution_queue KORVI_GUARDED_BY(queue_guard) = nullptr;

void nothing_to_do(void*) {}

void destroy_mutexes() {
    for (auto& slot : layer_mutexes) korvi_threads_mutex_destroy(slot.exchange(nullptr));
}

}  // namespace

KorviNyrStatus korvi_nyr_internal_initialize(void) {
    for (auto& slot : layer_mutexes) {
        korvi_threads_mutex_t* mutex = korvi_threads_mutex_create();
        if (mutex == nullptr) {
            destroy_mutexes();
            return KORVI_NYR_STATUS_INITIALIZE_FAILED;
        }
        slot.store(mutex);
    }
    korvi_tasks_context_t* queue = korvi_tasks_context_create();
    if (queue == nullptr) {
        destroy_mutexes();
        return KORVI_NYR_STATUS_INITIALIZE_FAILED;
    }
    korvi_threads_plain_lock guard(queue_guard);
    execution_queue = queue;
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus korvi_nyr_internal_terminate(void) {
    korvi_nyr_internal_flush();
    korvi_tasks_context_t* queue;
    {
        korvi_threads_plain_lock guard(queue_guard);
        queue = execution_queue;
        execution_queue = nullptr;
    }
    korvi_tasks_context_destroy(queue);

    korvi_threads_mutex_t* call_mutex = korvi_nyr_logger_call_mutex();
    korvi_threads_mutex_lock(call_mutex);
    korvi_nyr_forget_logger();
    korvi_threads_mutex_unlock(call_mutex);

    destroy_mutexes();
    return KORVI_NYR_STATUS_OK;
}

void korvi_nyr_internal_flush(void) {
    // Only terminate destroys the queue, and it flushes from its own thread,
    // so the queue outlives the wait below.
    korvi_tasks_context_t* queue;
    korvi_tasks_task_t* marker;
    {
        korvi_threads_plain_lock lock(queue_guard);
        queue = execution_queue;
        marker = korvi_tasks_task_add(queue, nothing_to_do, nullptr);
    }
    if (marker == nullptr) return;
    korvi_tasks_task_wait(marker);
    korvi_tasks_task_release(queue, marker);
}

int korvi_nyr_internal_queue(korvi_tasks_callback_t deliver, void* record, void (*discard)(void* record)) {
    korvi_tasks_task_t* task = nullptr;
    {
        korvi_threads_plain_lock guard(queue_guard);
        if (execution_queue != nullptr && deliver != nullptr) {
            task = discard != nullptr ? korvi_tasks_task_add_discardable(execution_queue, deliver, record, discard)
                                      : korvi_tasks_task_add(execution_queue, deliver, record);
            // The queue keeps its own reference until the task has run.
            if (task != nullptr) korvi_tasks_task_release(execution_queue, task);
        }
    }
    if (task == nullptr) {
        if (discard != nullptr) discard(record);
        return 0;
    }
    return 1;
}

korvi_threads_mutex_t* korvi_nyr_stream_error_callbacks_mutex(void) {
    return layer_mutexes[STREAM_ERROR_CALLBACKS].load();
}
korvi_threads_mutex_t* korvi_nyr_logger_registration_mutex(void) { return layer_mutexes[LOGGER_REGISTRATION].load(); }
korvi_threads_mutex_t* korvi_nyr_logger_call_mutex(void) { return layer_mutexes[LOGGER_CALL].load(); }
korvi_threads_mutex_t* korvi_nyr_internal_notification_callbacks_mutex(void) {
    return layer_mutexes[INTERNAL_NOTIFICATION_CALLBACKS].load();
}
