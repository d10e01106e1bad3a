/*
 * Linux body of the timed waits: condition variables are created on the monotonic clock, so an
 * absolute deadline from get_time_us becomes a timespec without reading any clock.
 */
#include "korvi_cond_posix.h"

#include <errno.h>
#include <time.h>

int korvi_cond_init(pthread_cond_t* cond) {
    pthread_condattr_t attributes;
    int rc = pthread_condattr_init(&attributes);
    if (rc != 0) return rc;
    // The clock of get_time_us, so its deadlines can be handed over as they are.
    rc = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    if (rc == 0) rc = pthread_cond_init(cond, &attributes);
    pthread_condattr_destroy(&attributes);
    return rc;
}

KORVI_COND_CANCELLABLE_FRAME
int korvi_cond_wait_until(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadline_us) {
    timespec deadline{};
    // Split into whole seconds and nanoseconds: 2500000 us gives tv_sec 2 and tv_nsec 500000 x
    // 1000 = 500000000.
    deadline.tv_sec = static_cast<time_t>(deadline_us / 1000000u);
    deadline.tv_nsec = static_cast<long>(deadline_us % 1000000u) * 1000L;
    // Any other result, an error included, is reported as 0, a wake-up.
    return pthread_cond_timedwait(cond, mutex, &deadline) == ETIMEDOUT ? ETIMEDOUT : 0;
}
