/*
 * POSIX mutex slot pool. Create claims the first free slot of the context's fixed array under the
 * context lock and initialises its pthread mutex. Destroy frees the slot under the same lock.
 * Lock, unlock and try-lock go straight to the slot's mutex.
 */
#include <pthread.h>
#include <stddef.h>

#include "sif.h"
#include "sif_layout_posix.h"

extern "C" sif_mutex_t* sif_mutex_create(sif_context_t* context) {
    if (context == NULL) {
        return NULL;
    }
    // The context lock keeps two creators from claiming the same free slot.
    pthread_scoped_lock guard(&context->lock);
    for (int32_t i = 0; i < context->mutex_count; ++i) {
        sif_mutex_t* slot = &context->mutexes[i];
        if (slot->in_use) {
            continue;
        }
        if (pthread_mutex_init(&slot->mutex, NULL) != 0) {
            return NULL;
        }
        slot->owner = context;
        slot->in_use = 1;
        return slot;
    }
    return NULL;
}

extern "C" void sif_mutex_destroy(sif_mutex_t* mutex) {
    if (mutex == NULL || mutex->owner == NULL) {
        return;
    }
    pthread_scoped_lock guard(&mutex->owner->lock);
    // A slot destroyed twice is released only once.
    if (!mutex->in_use) {
        return;
    }
    pthread_mutex_destroy(&mutex->mutex);
    mutex->in_use = 0;
}

// The bodies take the system mutex inside the slot, which the analysis does not
// see as the slot itself: the declarations carry the rule.
extern "C" void sif_mutex_lock(sif_mutex_t* mutex) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    pthread_mutex_lock(&mutex->mutex);
}

extern "C" void sif_mutex_unlock(sif_mutex_t* mutex) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    pthread_mutex_unlock(&mutex->mutex);
}

extern "C" int sif_mutex_try_lock(sif_mutex_t* mutex) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    // Gives 1 only when the mutex is taken now; a busy mutex, even one the caller already holds,
    // gives 0.
    return pthread_mutex_trylock(&mutex->mutex) == 0 ? 1 : 0;
}

extern "C" sif_context_t* sif_mutex_get_context(sif_mutex_t* mutex) { return mutex != NULL ? mutex->owner : NULL; }
