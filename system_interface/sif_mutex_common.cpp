/* The mutex slot pool, the same on every platform over the platform's lock
 * steps (sif_layout_posix.h, sif_layout_win.h). */

#include <stddef.h>

#include "sif.h"
#include "sif_layout_platform.h"

extern "C" sif_mutex_t* sif_mutex_create(sif_context_t* context) {
    if (context == NULL) {
        return NULL;
    }
    sif_pool_guard guard(&context->lock);
    sif_mutex_t* slot = sif_layout::free_slot(context->mutexes, context->mutex_count);
    if (slot == NULL || !sif_system_mutex_init(&slot->lock)) {
        return NULL;
    }
    slot->owner = context;
    slot->in_use = 1;
    return slot;
}

extern "C" void sif_mutex_destroy(sif_mutex_t* mutex) {
    if (mutex == NULL || mutex->owner == NULL) {
        return;
    }
    sif_pool_guard guard(&mutex->owner->lock);
    if (!mutex->in_use) {
        return;
    }
    sif_system_mutex_destroy(&mutex->lock);
    mutex->in_use = 0;
}

// The bodies take the system lock inside the slot, which the analysis does not
// see as the slot itself: the declarations carry the rule.
extern "C" void sif_mutex_lock(sif_mutex_t* mutex) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    sif_system_mutex_lock(&mutex->lock);
}

extern "C" void sif_mutex_unlock(sif_mutex_t* mutex) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    sif_system_mutex_unlock(&mutex->lock);
}

extern "C" int sif_mutex_try_lock(sif_mutex_t* mutex) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    return sif_system_mutex_try_lock(&mutex->lock) ? 1 : 0;
}

extern "C" sif_context_t* sif_mutex_get_context(sif_mutex_t* mutex) { return mutex != NULL ? mutex->owner : NULL; }
