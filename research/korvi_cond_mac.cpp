#include "korvi_cond_posix.h"

#include <errno.h>
#include <time.h>

#include "korvi_time.h"

// macOS condition variables measure absolute deadlines on the wall clock, so a
// clock step would stretch or cut the wait: each wait is handed over as the
// time left until the deadline on get_time_us, recomputed after every wake-up.

int korvi_cond_init(pthread_cond_t* cond) { return pthread_cond_init(cond, nullptr); }

KORVI_COND_CANCELLABLE_FRAME
int korvi_cond_wait_until(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadline_us) {
    const uint64_t now = get_time_us();
    if (now >= deadline_us) return ETIMEDOUT;
    const uint64_t left = deadline_us - now;
    timespec relative{};
    relative.tv_sec = static_cast<time_t>(left / 1000000u);
    relative.tv_nsec = static_cast<long>(left % 1000000u) * 1000L;
    return pthread_cond_timedwait_relative_np(cond, mutex, &relative) == ETIMEDOUT ? ETIMEDOUT : 0;
}
