#ifndef KORVI_PTHREAD_SCOPED_LOCK_H
#define KORVI_PTHREAD_SCOPED_LOCK_H

/* The scoped lock of the POSIX bodies' own pthread mutexes. It also unlocks
 * when a cancelled wait unwinds the thread. */

#include <pthread.h>

class pthread_scoped_lock {
public:
    explicit pthread_scoped_lock(pthread_mutex_t* mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
    ~pthread_scoped_lock() { pthread_mutex_unlock(mutex_); }
    pthread_scoped_lock(const pthread_scoped_lock&) = delete;
    pthread_scoped_lock& operator=(const pthread_scoped_lock&) = delete;

private:
    pthread_mutex_t* mutex_;
};

#endif
