#ifndef KORVI_SIF_LAYOUT_POSIX_H
#define KORVI_SIF_LAYOUT_POSIX_H

/* The system types of a POSIX system-interface context block and the steps
 * on them; the records are the shared ones of sif_layout.h. */

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "pthread_scoped_lock.h"
#include "sif.h"
#include "sif_platform_posix.h"

#define SIF_PRIORITY_LEVELS 7

typedef pthread_mutex_t sif_pool_lock_t;
typedef pthread_scoped_lock sif_pool_guard;
typedef pthread_mutex_t sif_system_mutex_t;
typedef pthread_cond_t sif_system_cond_t;
typedef pthread_t sif_thread_handle_t;

struct sif_context_system_t {
    int32_t priority_table[SIF_PRIORITY_LEVELS]; /* FIFO priorities of the levels 0 to 6 */
};

inline bool sif_system_mutex_init(sif_system_mutex_t* mutex) { return pthread_mutex_init(mutex, NULL) == 0; }
inline void sif_system_mutex_destroy(sif_system_mutex_t* mutex) { pthread_mutex_destroy(mutex); }
inline void sif_system_mutex_lock(sif_system_mutex_t* mutex) { pthread_mutex_lock(mutex); }
inline void sif_system_mutex_unlock(sif_system_mutex_t* mutex) { pthread_mutex_unlock(mutex); }
inline bool sif_system_mutex_try_lock(sif_system_mutex_t* mutex) { return pthread_mutex_trylock(mutex) == 0; }

/* The condition variable waits on the monotonic clock (sif_platform_cond_init). */
inline bool sif_system_event_init(sif_system_cond_t* cond, sif_system_mutex_t* mutex) {
    if (sif_platform_cond_init(cond) != 0) {
        return false;
    }
    if (pthread_mutex_init(mutex, NULL) != 0) {
        pthread_cond_destroy(cond);
        return false;
    }
    return true;
}
inline void sif_system_event_destroy(sif_system_cond_t* cond, sif_system_mutex_t* mutex) {
    pthread_mutex_destroy(mutex);
    pthread_cond_destroy(cond);
}
inline void sif_system_cond_wake(sif_system_cond_t* cond) { pthread_cond_signal(cond); }
inline void sif_system_cond_sleep(sif_system_cond_t* cond, sif_system_mutex_t* mutex) {
    pthread_cond_wait(cond, mutex);
}

#include "sif_layout.h"

#endif
