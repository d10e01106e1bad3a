#ifndef KORVI_THREADS_H
#define KORVI_THREADS_H

/* Threads, auto-reset signal objects and recursive mutexes of the research
 * layer and the host binding. Every function accepts a missing object and then
 * does nothing (or returns 0 / none). */

#include <stdint.h>

#include "thread_annotations.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct korvi_threads_t korvi_threads_t;
typedef struct korvi_threads_cond_t korvi_threads_cond_t;
typedef struct KORVI_CAPABILITY("mutex") korvi_threads_mutex_t korvi_threads_mutex_t;

/* Body of a thread; its result is not used. */
typedef int (*korvi_threads_function_t)(void* argument);

/* Starts a thread running function(argument); none when the system refuses. */
korvi_threads_t* korvi_threads_create(korvi_threads_function_t function, void* argument);
/* Frees the handle; a thread that was never joined is detached first. */
void korvi_threads_release(korvi_threads_t* thread);
/* Waits for the thread's end; the handle stays valid until released. */
void korvi_threads_join(korvi_threads_t* thread);
/* Asks the system to cancel the thread (it stops at its next cancellation
 * point, such as a wait). */
void korvi_threads_terminate(korvi_threads_t* thread);

/* Auto-reset signal: one signal releases one wait; a signal given while nobody
 * waits stays pending until it is consumed. */
korvi_threads_cond_t* korvi_threads_cond_create(void);
void korvi_threads_cond_destroy(korvi_threads_cond_t* cond);
void korvi_threads_cond_signal(korvi_threads_cond_t* cond);
/* Returns the flag and clears it. */
int korvi_threads_cond_is_signaled(korvi_threads_cond_t* cond);
/* Waits until the flag is set, then clears it. */
void korvi_threads_cond_wait_infinite(korvi_threads_cond_t* cond);
/* 1 when a signal was pending or arrived within the time (it is consumed),
 * 0 on time-out. A negative time counts as 0. */
int korvi_threads_cond_wait(korvi_threads_cond_t* cond, int64_t milliseconds);

/* Recursive: the owning thread may lock again; each lock needs its unlock. */
korvi_threads_mutex_t* korvi_threads_mutex_create(void);
void korvi_threads_mutex_destroy(korvi_threads_mutex_t* mutex);
void korvi_threads_mutex_lock(korvi_threads_mutex_t* mutex) KORVI_ACQUIRE(mutex);
void korvi_threads_mutex_unlock(korvi_threads_mutex_t* mutex) KORVI_RELEASE(mutex);

#ifdef __cplusplus
}

#include <mutex>

/* Holds a research mutex from construction to the end of the scope. */
class KORVI_SCOPED_CAPABILITY korvi_threads_scoped_lock {
public:
    explicit korvi_threads_scoped_lock(korvi_threads_mutex_t* mutex) KORVI_ACQUIRE(mutex) : mutex_(mutex) {
        korvi_threads_mutex_lock(mutex_);
    }
    ~korvi_threads_scoped_lock() KORVI_RELEASE() { korvi_threads_mutex_unlock(mutex_); }
    korvi_threads_scoped_lock(const korvi_threads_scoped_lock&) = delete;
    korvi_threads_scoped_lock& operator=(const korvi_threads_scoped_lock&) = delete;

private:
    korvi_threads_mutex_t* mutex_;
};

/* A plain (not recursive) mutex kept by value: ready before any code runs and
 * never failing, it needs no create or destroy, for module-wide state and for
 * records that have no end call. */
class KORVI_CAPABILITY("mutex") korvi_threads_plain_mutex {
public:
    korvi_threads_plain_mutex() = default;
    void lock() KORVI_ACQUIRE() { mutex_.lock(); }
    void unlock() KORVI_RELEASE() { mutex_.unlock(); }
    korvi_threads_plain_mutex(const korvi_threads_plain_mutex&) = delete;
    korvi_threads_plain_mutex& operator=(const korvi_threads_plain_mutex&) = delete;

private:
    std::mutex mutex_;
};

/* Holds a plain mutex from construction to the end of the scope. */
class KORVI_SCOPED_CAPABILITY korvi_threads_plain_lock {
public:
    explicit korvi_threads_plain_lock(korvi_threads_plain_mutex& mutex) KORVI_ACQUIRE(mutex) : mutex_(mutex) {
        mutex_.lock();
    }
    ~korvi_threads_plain_lock() KORVI_RELEASE() { mutex_.unlock(); }
    korvi_threads_plain_lock(const korvi_threads_plain_lock&) = delete;
    korvi_threads_plain_lock& operator=(const korvi_threads_plain_lock&) = delete;

private:
    korvi_threads_plain_mutex& mutex_;
};
#endif

#endif
