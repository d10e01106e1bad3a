#ifndef KORVI_SIF_LAYOUT_WIN_H
#define KORVI_SIF_LAYOUT_WIN_H

/* The system types of a Windows system-interface context block and the steps
 * on them; the records are the shared ones of sif_layout.h.
 *
 * Mutexes and events use slim reader/writer locks, which are not re-entrant:
 * the owner's try-lock fails as on POSIX (the tracker pump relies on it). */

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "sif.h"

/* Holds a critical section for the life of the guard. */
class sif_section_guard {
public:
    explicit sif_section_guard(CRITICAL_SECTION* section) : section_(section) { EnterCriticalSection(section_); }
    ~sif_section_guard() { LeaveCriticalSection(section_); }
    sif_section_guard(const sif_section_guard&) = delete;
    sif_section_guard& operator=(const sif_section_guard&) = delete;

private:
    CRITICAL_SECTION* section_;
};

typedef CRITICAL_SECTION sif_pool_lock_t; /* also guards the provider */
typedef sif_section_guard sif_pool_guard;
typedef SRWLOCK sif_system_mutex_t;
typedef CONDITION_VARIABLE sif_system_cond_t;
typedef HANDLE sif_thread_handle_t;

struct sif_context_system_t {
    ULONG_PTR crypto_provider; /* acquired on the first request for random data; 0 until then */
    int64_t frequency;         /* performance-counter ticks per second */
};

/* Slim locks and condition variables hold no system resources: nothing to
 * destroy. */
inline bool sif_system_mutex_init(sif_system_mutex_t* mutex) {
    InitializeSRWLock(mutex);
    return true;
}
inline void sif_system_mutex_destroy(sif_system_mutex_t*) {}
inline void sif_system_mutex_lock(sif_system_mutex_t* mutex) { AcquireSRWLockExclusive(mutex); }
inline void sif_system_mutex_unlock(sif_system_mutex_t* mutex) { ReleaseSRWLockExclusive(mutex); }
/* Fails for the owner as well: the lock is not re-entrant. */
inline bool sif_system_mutex_try_lock(sif_system_mutex_t* mutex) { return TryAcquireSRWLockExclusive(mutex) != 0; }

inline bool sif_system_event_init(sif_system_cond_t* cond, sif_system_mutex_t* mutex) {
    InitializeSRWLock(mutex);
    InitializeConditionVariable(cond);
    return true;
}
inline void sif_system_event_destroy(sif_system_cond_t*, sif_system_mutex_t*) {}
inline void sif_system_cond_wake(sif_system_cond_t* cond) { WakeConditionVariable(cond); }
inline void sif_system_cond_sleep(sif_system_cond_t* cond, sif_system_mutex_t* mutex) {
    SleepConditionVariableSRW(cond, mutex, INFINITE, 0);
}

#include "sif_layout.h"

#endif
