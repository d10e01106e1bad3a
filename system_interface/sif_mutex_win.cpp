/*
 * Windows mutex slot pool over slim reader/writer locks: slots are claimed and released under the
 * context's critical section, and each slot's lock is taken exclusively.
 */
#include <windows.h>

#include <stddef.h>

#include "sif.h"
#include "sif_layout_win.h"

extern "C" sif_mutex_t* sif_mutex_create(sif_context_t* context) {
    if (context == NULL) {
        return NULL;
    }
    sif_section_guard guard(&context->lock);
    for (int32_t i = 0; i < context->mutex_count; ++i) {
        sif_mutex_t* slot = &context->mutexes[i];
        if (slot->in_use) {
            continue;
        }
        // Slim locks hold no resources, so reusing a slot needs only this initialisation.
        InitializeSRWLock(&slot->lock);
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
    sif_section_guard guard(&mutex->owner->lock);
    // Only the in-use flag is cleared, since the slim lock has nothing to free.
    mutex->in_use = 0;
}

extern "C" void sif_mutex_lock(sif_mutex_t* mutex) { AcquireSRWLockExclusive(&mutex->lock); }

extern "C" void sif_mutex_unlock(sif_mutex_t* mutex) { ReleaseSRWLockExclusive(&mutex->lock); }

/* Fails for the owner as well: the lock is not re-entrant. */
extern "C" int sif_mutex_try_lock(sif_mutex_t* mutex) { return TryAcquireSRWLockExclusive(&mutex->lock) ? 1 : 0; }

extern "C" sif_context_t* sif_mutex_get_context(sif_mutex_t* mutex) { return mutex != NULL ? mutex->owner : NULL; }
