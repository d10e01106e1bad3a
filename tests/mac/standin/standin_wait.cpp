// The relative condition wait of macOS, over an absolute wait on the wall
// clock (the clock a Linux condition variable uses by default).
#include "mac_posix_standin.h"

#include <errno.h>

// A cancelled wait unwinds through this frame (see korvi_cond_posix.h).
extern "C" __attribute__((no_sanitize_address)) int pthread_cond_timedwait_relative_np(
    pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* relative) {
    if (relative == nullptr || relative->tv_sec < 0 || relative->tv_nsec < 0 || relative->tv_nsec >= 1000000000L) {
        return EINVAL;
    }
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += relative->tv_sec;
    deadline.tv_nsec += relative->tv_nsec;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return pthread_cond_timedwait(cond, mutex, &deadline);
}
