#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <time.h>

#include "sif.h"
#include "sif_layout_posix.h"
#include "sif_platform_posix.h"

namespace {

bool init_event_primitives(sif_event_t* event) {
    if (sif_platform_cond_init(&event->cond) != 0) {
        return false;
    }
    if (pthread_mutex_init(&event->mutex, NULL) != 0) {
        pthread_cond_destroy(&event->cond);
        return false;
    }
    return true;
}

}  // namespace

extern "C" sif_event_t* sif_event_create(sif_context_t* context, uint32_t threshold) {
    if (context == NULL || threshold == 0) {
        return NULL;
    }
    pthread_scoped_lock guard(&context->lock);
    for (int32_t i = 0; i < context->event_count; ++i) {
        sif_event_t* slot = &context->events[i];
        if (slot->in_use) {
            continue;
        }
        if (!init_event_primitives(slot)) {
            return NULL;
        }
        slot->owner = context;
        slot->threshold = threshold;
        slot->counter = 0;
        slot->in_use = 1;
        return slot;
    }
    return NULL;
}

extern "C" void sif_event_destroy(sif_event_t* event) {
    if (event == NULL || event->owner == NULL || !event->in_use) {
        return;
    }
    pthread_mutex_destroy(&event->mutex);
    pthread_cond_destroy(&event->cond);
    pthread_scoped_lock guard(&event->owner->lock);
    event->in_use = 0;
    event->counter = 0;
}

extern "C" sif_context_t* sif_event_get_context(sif_event_t* event) { return event != NULL ? event->owner : NULL; }

extern "C" void sif_adv_event_lock(sif_event_t* event) { pthread_mutex_lock(&event->mutex); }

extern "C" void sif_adv_event_unlock(sif_event_t* event, int signal) {
    bool wake = false;
    if (signal) {
        event->counter += 1;
        wake = event->counter == event->threshold;
    }
    pthread_mutex_unlock(&event->mutex);
    if (wake) {
        pthread_cond_signal(&event->cond);
    }
}

extern "C" void sif_adv_event_wait(sif_event_t* event, int reset) {
    if (reset) {
        event->counter = 0;
    }
    while (event->counter < event->threshold) {
        pthread_cond_wait(&event->cond, &event->mutex);
    }
    event->counter = 0;
}

extern "C" int sif_adv_event_timedwait(sif_event_t* event, int reset, uint32_t timeout_us) {
    /* The deadline is on the monotonic clock, so stepping the wall clock
     * neither stretches nor cuts the wait. */
    const uint64_t deadline = sif_platform_monotonic_us() + timeout_us;
    if (reset) {
        event->counter = 0;
    }
    while (event->counter < event->threshold) {
        const int rc = sif_platform_cond_wait_until(&event->cond, &event->mutex, deadline);
        /* A signal that raced the deadline has already counted: the re-test
         * of the loop condition decides, not the time-out. */
        if (rc != 0 && event->counter < event->threshold) {
            event->counter = 0;
            return -1;
        }
    }
    event->counter = 0;
    return 0;
}
