// Task queue: one worker thread running one-shot and periodic tasks.

#include "korvi_tasks.h"

#include <stddef.h>

#include <atomic>
#include <new>

#include "korvi_threads.h"
#include "korvi_time.h"

namespace {

constexpr int64_t kWaitInfinite = -1;

struct dropped_t {
    korvi_tasks_callback_t discard;
    void* data;
};

}  // namespace

struct korvi_tasks_task_t {
    korvi_threads_cond_t* done;
    korvi_tasks_callback_t callback;
    korvi_tasks_callback_t discard;  // for data of a task dropped before it ran
    void* data;
    // Held by the queue while linked, by the caller until released and by the
    // worker while the callback runs. Atomic rather than under the queue's lock,
    // because the caller may release after the queue is gone.
    std::atomic<int32_t> references;
    int32_t period_ms;  // 0 = one-shot
    int64_t due_ms;
    bool running;
    // Pass of the worker in which the task last ran. A periodic task runs at
    // most once per pass, so one that outlasts its period cannot keep the pass
    // going for ever (starving the others and the stop request).
    uint64_t last_pass;  // 0 = never ran; passes count from 1
    // Set once the task has left the queue, before its done signal is given.
    std::atomic<bool> finished;
    korvi_tasks_task_t* previous;
    korvi_tasks_task_t* next;
};

struct korvi_tasks_context_t {
    korvi_threads_mutex_t* mutex;
    korvi_threads_cond_t* wake;
    korvi_threads_cond_t* stop;
    korvi_threads_t* worker;
    korvi_tasks_task_t* head;  // oldest first
    korvi_tasks_task_t* tail;
    uint64_t pass;  // worker's pass number, from 1; touched only on the worker
};

namespace {

void drop_reference(korvi_tasks_task_t* task) {
    if (task->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        korvi_threads_cond_destroy(task->done);
        delete task;
    }
}

bool is_linked(const korvi_tasks_context_t* queue, const korvi_tasks_task_t* task) {
    return task->previous != nullptr || task->next != nullptr || queue->head == task;
}

// Under the queue's lock: unlink, wake a waiter and drop the queue's reference.
void unlink_and_finish(korvi_tasks_context_t* queue, korvi_tasks_task_t* task) {
    if (task->previous != nullptr)
        task->previous->next = task->next;
    else
        queue->head = task->next;
    if (task->next != nullptr)
        task->next->previous = task->previous;
    else
        queue->tail = task->previous;
    task->previous = nullptr;
    task->next = nullptr;
    task->finished.store(true, std::memory_order_release);
    korvi_threads_cond_signal(task->done);
    drop_reference(task);
}

// Under the queue's lock.
void remove_task(korvi_tasks_context_t* queue, korvi_tasks_task_t* task) {
    if (!is_linked(queue, task)) return;
    if (task->running) {
        task->period_ms = 0;  // the worker removes it when the callback returns
        return;
    }
    unlink_and_finish(queue, task);
}

// On the worker. Returns the task to run next (with a reference for the
// worker), or none and the time until the earliest periodic task is due.
korvi_tasks_task_t* get_next_task(korvi_tasks_context_t* queue, int64_t* wait_ms) {
    const int64_t now = static_cast<int64_t>(get_time_ms());
    *wait_ms = kWaitInfinite;
    korvi_threads_scoped_lock lock(queue->mutex);
    korvi_tasks_task_t* chosen = nullptr;
    for (korvi_tasks_task_t* task = queue->head; task != nullptr; task = task->next) {
        if (task->period_ms == 0) {
            chosen = task;
            break;
        }
    }
    if (chosen == nullptr) {
        for (korvi_tasks_task_t* task = queue->head; task != nullptr; task = task->next) {
            int64_t until_due = task->due_ms - now;
            if (task->last_pass == queue->pass) {
                if (until_due < 0) until_due = 0;  // due again: run it in the next pass
            } else if (until_due <= 0) {
                chosen = task;
                break;
            }
            if (*wait_ms == kWaitInfinite || until_due < *wait_ms) *wait_ms = until_due;
        }
    }
    if (chosen != nullptr) {
        chosen->references.fetch_add(1, std::memory_order_relaxed);
        chosen->due_ms = now + chosen->period_ms;
        chosen->running = true;
        chosen->last_pass = queue->pass;
    }
    return chosen;
}

int exec_thread(void* argument) {
    korvi_tasks_context_t* queue = static_cast<korvi_tasks_context_t*>(argument);
    int64_t wait_ms = kWaitInfinite;
    for (;;) {
        // On a stop request run one last pass without waiting, so that every task
        // queued before the queue was destroyed still runs.
        const bool stopping = korvi_threads_cond_is_signaled(queue->stop) != 0;
        if (!stopping) {
            if (wait_ms == kWaitInfinite)
                korvi_threads_cond_wait_infinite(queue->wake);
            else
                korvi_threads_cond_wait(queue->wake, wait_ms);
        }
        ++queue->pass;
        while (korvi_tasks_task_t* task = get_next_task(queue, &wait_ms)) {
            task->callback(task->data);
            {
                korvi_threads_scoped_lock lock(queue->mutex);
                task->running = false;
                if (task->period_ms == 0) remove_task(queue, task);
            }
            drop_reference(task);
        }
        if (stopping) return 0;
    }
}

korvi_tasks_task_t* add_task(korvi_tasks_context_t* queue, korvi_tasks_callback_t callback, void* data,
                             int32_t period_ms, korvi_tasks_callback_t discard = nullptr) {
    if (queue == nullptr || callback == nullptr || period_ms < 0) return nullptr;
    korvi_tasks_task_t* task = new (std::nothrow) korvi_tasks_task_t{};
    if (task == nullptr) return nullptr;
    task->done = korvi_threads_cond_create();
    if (task->done == nullptr) {
        delete task;
        return nullptr;
    }
    task->callback = callback;
    task->discard = discard;
    task->data = data;
    task->references.store(2, std::memory_order_relaxed);
    task->period_ms = period_ms;
    task->due_ms = static_cast<int64_t>(get_time_ms());
    {
        korvi_threads_scoped_lock lock(queue->mutex);
        task->previous = queue->tail;
        if (queue->tail != nullptr)
            queue->tail->next = task;
        else
            queue->head = task;
        queue->tail = task;
    }
    korvi_threads_cond_signal(queue->wake);
    return task;
}

void free_queue(korvi_tasks_context_t* queue) {
    korvi_threads_cond_destroy(queue->stop);
    korvi_threads_cond_destroy(queue->wake);
    korvi_threads_mutex_destroy(queue->mutex);
    delete queue;
}

}  // namespace

extern "C" {

korvi_tasks_context_t* korvi_tasks_context_create(void) {
    korvi_tasks_context_t* queue = new (std::nothrow) korvi_tasks_context_t{};
    if (queue == nullptr) return nullptr;
    queue->mutex = korvi_threads_mutex_create();
    queue->wake = korvi_threads_cond_create();
    queue->stop = korvi_threads_cond_create();
    if (queue->mutex != nullptr && queue->wake != nullptr && queue->stop != nullptr) {
        queue->worker = korvi_threads_create(exec_thread, queue);
    }
    // A queue without its worker would accept tasks that never run.
    if (queue->worker == nullptr) {
        free_queue(queue);
        return nullptr;
    }
    return queue;
}

void korvi_tasks_context_destroy(korvi_tasks_context_t* queue) {
    if (queue == nullptr) return;
    korvi_threads_cond_signal(queue->stop);
    korvi_threads_cond_signal(queue->wake);
    korvi_threads_join(queue->worker);
    korvi_threads_release(queue->worker);
    // Tasks left (periodic ones, or ones added during the last pass) leave the
    // queue now; handles their callers hold stay valid until released. The data
    // of those that never ran is discarded after the lock is let go, since a
    // discard function may take locks of its own. The worker has ended, so
    // nothing adds to the list while it is counted and emptied.
    size_t count = 0;
    {
        korvi_threads_scoped_lock lock(queue->mutex);
        for (korvi_tasks_task_t* task = queue->head; task != nullptr; task = task->next) ++count;
    }
    dropped_t* dropped = count > 0 ? new (std::nothrow) dropped_t[count] : nullptr;
    size_t kept = 0;
    {
        korvi_threads_scoped_lock lock(queue->mutex);
        while (korvi_tasks_task_t* task = queue->head) {
            if (task->discard != nullptr && task->last_pass == 0) {
                if (dropped != nullptr && kept < count)
                    dropped[kept++] = {task->discard, task->data};
                else
                    task->discard(task->data);  // no memory for the list: discard in place
            }
            unlink_and_finish(queue, task);
        }
    }
    free_queue(queue);
    for (size_t i = 0; i < kept; ++i) dropped[i].discard(dropped[i].data);
    delete[] dropped;
}

korvi_tasks_task_t* korvi_tasks_task_add(korvi_tasks_context_t* queue, korvi_tasks_callback_t callback, void* data) {
    return add_task(queue, callback, data, 0);
}

korvi_tasks_task_t* korvi_tasks_task_add_discardable(korvi_tasks_context_t* queue, korvi_tasks_callback_t callback,
                                                     void* data, korvi_tasks_callback_t discard) {
    return add_task(queue, callback, data, 0, discard);
}

korvi_tasks_task_t* korvi_tasks_task_add_periodic(korvi_tasks_context_t* queue, korvi_tasks_callback_t callback,
                                                  void* data, int32_t period_ms) {
    return add_task(queue, callback, data, period_ms);
}

void korvi_tasks_task_remove(korvi_tasks_context_t* queue, korvi_tasks_task_t* task) {
    if (queue == nullptr || task == nullptr) return;
    korvi_threads_scoped_lock lock(queue->mutex);
    remove_task(queue, task);
}

void korvi_tasks_task_release(korvi_tasks_context_t* queue, korvi_tasks_task_t* task) {
    // The queue itself is not touched: it may already be destroyed.
    if (queue == nullptr || task == nullptr) return;
    drop_reference(task);
}

void korvi_tasks_task_wait(korvi_tasks_task_t* task) {
    if (task == nullptr) return;
    bool consumed = false;
    while (!task->finished.load(std::memory_order_acquire)) {
        korvi_threads_cond_wait_infinite(task->done);
        consumed = true;
    }
    // Pass the wake-up on, so that any other waiter on the task returns too.
    if (consumed) korvi_threads_cond_signal(task->done);
}

}  // extern "C"
