#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <time.h>

#include "sif.h"
#include "sif_layout_posix.h"
#include "sif_platform_posix.h"

/* The timed wait of an event; the rest of the event calls are shared
 * (sif_event_common.cpp). */
extern "C" int sif_adv_event_timedwait(sif_event_t* event, int reset, uint32_t timeout_us) {
    /* The deadline is on the monotonic clock, so stepping the wall clock
     * neither stretches nor cuts the wait. The clock is read in whole
     * microseconds, up to one behind the true time: one more keeps a wait
     * that a spurious wake-up ends at the deadline from ending early. */
    const uint64_t deadline = sif_platform_monotonic_us() + timeout_us + 1u;
    if (reset) {
        event->counter = 0;
    }
    while (event->counter < event->threshold) {
        const int rc = sif_platform_cond_wait_until(&event->cond, &event->lock, deadline);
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
