// POSIX bodies of the research layer's threads, signal objects and mutexes.

#include "korvi_threads.h"
#include "pthread_scoped_lock.h"

#include "korvi_cond_posix.h"
#include "korvi_time.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <memory>
#include <new>

struct korvi_threads_t {
    pthread_t id;
    // A joined thread's identifier is gone; detaching it afterwards would touch
    // a thread that no longer exists.
    bool joined;
};

struct korvi_threads_cond_t {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int flag;
};

struct korvi_threads_mutex_t {
    pthread_mutex_t mutex;
};

namespace {

struct start_record_t {
    korvi_threads_function_t function;
    void* argument;
};

void* thread_start(void* raw) {
    // Owned here so that it is freed also when the thread is cancelled.
    std::unique_ptr<start_record_t> record(static_cast<start_record_t*>(raw));
    // Deferred cancellation: the thread stops only at a cancellation point, never
    // inside the allocator or with a lock half taken.
    int old_type = 0;
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &old_type);
    record->function(record->argument);
    return nullptr;
}

}  // namespace

extern "C" {

korvi_threads_t* korvi_threads_create(korvi_threads_function_t function, void* argument) {
    if (function == nullptr) return nullptr;
    std::unique_ptr<korvi_threads_t> thread(new (std::nothrow) korvi_threads_t{});
    std::unique_ptr<start_record_t> record(new (std::nothrow) start_record_t{function, argument});
    if (!thread || !record) return nullptr;
    if (pthread_create(&thread->id, nullptr, thread_start, record.get()) != 0) return nullptr;
    record.release();  // the new thread owns it now
    return thread.release();
}

void korvi_threads_release(korvi_threads_t* thread) {
    if (thread == nullptr) return;
    if (!thread->joined) pthread_detach(thread->id);
    delete thread;
}

void korvi_threads_join(korvi_threads_t* thread) {
    if (thread == nullptr || thread->joined) return;
    if (pthread_join(thread->id, nullptr) == 0) thread->joined = true;
}

void korvi_threads_terminate(korvi_threads_t* thread) {
    if (thread == nullptr || thread->joined) return;
    pthread_cancel(thread->id);
}

korvi_threads_cond_t* korvi_threads_cond_create(void) {
    korvi_threads_cond_t* cond = new (std::nothrow) korvi_threads_cond_t{};
    if (cond == nullptr) return nullptr;
    if (pthread_mutex_init(&cond->mutex, nullptr) != 0) {
        delete cond;
        return nullptr;
    }
    const bool made = korvi_cond_init(&cond->cond) == 0;
    if (!made) {
        pthread_mutex_destroy(&cond->mutex);
        delete cond;
        return nullptr;
    }
    return cond;
}

void korvi_threads_cond_destroy(korvi_threads_cond_t* cond) {
    if (cond == nullptr) return;
    pthread_cond_destroy(&cond->cond);
    pthread_mutex_destroy(&cond->mutex);
    delete cond;
}

void korvi_threads_cond_signal(korvi_threads_cond_t* cond) {
    if (cond == nullptr) return;
    pthread_scoped_lock lock(&cond->mutex);
    cond->flag = 1;
    pthread_cond_signal(&cond->cond);
}

int korvi_threads_cond_is_signaled(korvi_threads_cond_t* cond) {
    if (cond == nullptr) return 0;
    pthread_scoped_lock lock(&cond->mutex);
    int was = cond->flag;
    cond->flag = 0;
    return was;
}

void korvi_threads_cond_wait_infinite(korvi_threads_cond_t* cond) {
    if (cond == nullptr) return;
    pthread_scoped_lock lock(&cond->mutex);
    // A wake-up without the flag (spurious, or another waiter took the signal)
    // goes back to waiting.
    while (cond->flag == 0) pthread_cond_wait(&cond->cond, &cond->mutex);
    cond->flag = 0;
}

int korvi_threads_cond_wait(korvi_threads_cond_t* cond, int64_t milliseconds) {
    if (cond == nullptr) return 0;
    pthread_scoped_lock lock(&cond->mutex);
    if (cond->flag == 0) {
        // The deadline is on the research clock, which a wall-clock step does not move.
        // Longer waits (centuries) are cut so the microseconds cannot overflow.
        const int64_t longest_ms = INT64_C(1) << 40;
        if (milliseconds < 0) milliseconds = 0;
        if (milliseconds > longest_ms) milliseconds = longest_ms;
        const uint64_t deadline = get_time_us() + static_cast<uint64_t>(milliseconds) * 1000u;
        while (cond->flag == 0) {
            if (korvi_cond_wait_until(&cond->cond, &cond->mutex, deadline) == ETIMEDOUT) break;
        }
    }
    // A signal that raced the time-out is reported, not dropped: it may be the
    // stop request a joiner is waiting on.
    int signaled = cond->flag;
    cond->flag = 0;
    return signaled;
}

korvi_threads_mutex_t* korvi_threads_mutex_create(void) {
    korvi_threads_mutex_t* mutex = new (std::nothrow) korvi_threads_mutex_t{};
    if (mutex == nullptr) return nullptr;
    pthread_mutexattr_t attributes;
    bool made = pthread_mutexattr_init(&attributes) == 0;
    if (made) {
        made = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
               pthread_mutex_init(&mutex->mutex, &attributes) == 0;
        pthread_mutexattr_destroy(&attributes);
    }
    if (!made) {
        delete mutex;
        return nullptr;
    }
    return mutex;
}

void korvi_threads_mutex_destroy(korvi_threads_mutex_t* mutex) {
    if (mutex == nullptr) return;
    pthread_mutex_destroy(&mutex->mutex);
    delete mutex;
}

// The bodies take the system mutex inside the record, which the analysis does
// not see as the record itself: the declarations carry the rule.
void korvi_threads_mutex_lock(korvi_threads_mutex_t* mutex) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    if (mutex != nullptr) pthread_mutex_lock(&mutex->mutex);
}

void korvi_threads_mutex_unlock(korvi_threads_mutex_t* mutex) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    if (mutex != nullptr) pthread_mutex_unlock(&mutex->mutex);
}

}  // extern "C"
