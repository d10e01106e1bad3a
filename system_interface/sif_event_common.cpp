/* The event slot pool and the untimed advanced calls, the same on every
 * platform over the platform's lock and condition steps. The timed wait is
 * the platform's own (sif_event_posix.cpp, sif_event_win.cpp). */

#include <stddef.h>

#include "sif.h"
#include "sif_layout_platform.h"

extern "C" sif_event_t* sif_event_create(sif_context_t* context, uint32_t threshold) {
    if (context == NULL || threshold == 0) {
        return NULL;
    }
    // The pool lock covers both the search and the marking, so two creators never receive the same
    // slot.
    sif_pool_guard guard(&context->lock);
    sif_event_t* slot = sif_layout::free_slot(context->events, context->event_count);
    // A slot whose system init fails stays free, because in_use is set only after it succeeds.
    if (slot == NULL || !sif_system_event_init(&slot->cond, &slot->lock)) {
        return NULL;
    }
    slot->owner = context;
    slot->threshold = threshold;
    slot->counter = 0;
    slot->in_use = 1;
    return slot;
}

extern "C" void sif_event_destroy(sif_event_t* event) {
    if (event == NULL || event->owner == NULL || !event->in_use) {
        return;
    }
    // The system objects are torn down before the slot is freed under the pool lock, so no creator
    // can reuse them mid-teardown.
    sif_system_event_destroy(&event->cond, &event->lock);
    sif_pool_guard guard(&event->owner->lock);
    event->in_use = 0;
    event->counter = 0;
}

extern "C" sif_context_t* sif_event_get_context(sif_event_t* event) { return event != NULL ? event->owner : NULL; }

extern "C" void sif_adv_event_lock(sif_event_t* event) { sif_system_mutex_lock(&event->lock); }

extern "C" void sif_adv_event_unlock(sif_event_t* event, int signal) {
    bool wake = false;
    if (signal) {
        event->counter += 1;
        // Only the signal that makes the counter equal the threshold wakes: with threshold 3, the
        // third signal wakes and the fourth does not.
        wake = event->counter == event->threshold;
    }
    sif_system_mutex_unlock(&event->lock);
    // The wake comes after the unlock, so the woken waiter can take the lock without first
    // blocking on it.
    if (wake) {
        sif_system_cond_wake(&event->cond);
    }
}

extern "C" void sif_adv_event_wait(sif_event_t* event, int reset) {
    if (reset) {
        event->counter = 0;
    }
    // Looping re-tests the counter after spurious wake-ups; the condition sleep releases
    // event->lock and holds it again on return.
    while (event->counter < event->threshold) {
        sif_system_cond_sleep(&event->cond, &event->lock);
    }
    // A released waiter consumes the signals, so the next wait needs threshold new signals.
    event->counter = 0;
}
