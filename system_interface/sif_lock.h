#ifndef KORVI_SIF_LOCK_H
#define KORVI_SIF_LOCK_H

/* Scoped locks of a sif mutex: one that always locks, one that only tries. */

#include "sif.h"
#include "thread_annotations.h"

/* Holds the mutex from construction to the end of the scope. */
class KORVI_SCOPED_CAPABILITY sif_scoped_lock {
public:
    explicit sif_scoped_lock(sif_mutex_t* mutex) KORVI_ACQUIRE(mutex) : mutex_(mutex) { sif_mutex_lock(mutex_); }
    ~sif_scoped_lock() KORVI_RELEASE() { sif_mutex_unlock(mutex_); }
    sif_scoped_lock(const sif_scoped_lock&) = delete;
    sif_scoped_lock& operator=(const sif_scoped_lock&) = delete;

private:
    sif_mutex_t* mutex_;
};

/* Takes the mutex only when it is free (a NULL mutex is never taken) and lets
 * go of it at the end of the scope or at unlock(). The analysis cannot follow
 * a lock that may or may not be held, so this guard carries no annotation:
 * code that uses it names the lock rule at the spot. */
class sif_scoped_try_lock {
public:
    explicit sif_scoped_try_lock(sif_mutex_t* mutex)
        : mutex_(mutex), locked_(mutex != NULL && sif_mutex_try_lock(mutex) != 0) {}
    ~sif_scoped_try_lock() { unlock(); }
    bool locked() const { return locked_; }
    void unlock() KORVI_NO_THREAD_SAFETY_ANALYSIS {
        if (locked_) sif_mutex_unlock(mutex_);
        locked_ = false;
    }
    sif_scoped_try_lock(const sif_scoped_try_lock&) = delete;
    sif_scoped_try_lock& operator=(const sif_scoped_try_lock&) = delete;

private:
    sif_mutex_t* mutex_;
    bool locked_;
};

#endif
