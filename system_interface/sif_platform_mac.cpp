#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

#include "sif_platform_posix.h"

/* macOS has no clock choice for condition variables (their absolute deadlines
 * are on the wall clock), so every wait is handed over as the time left until
 * a deadline on the monotonic clock, recomputed after each wake-up. */

uint64_t sif_platform_monotonic_us(void) {
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

int sif_platform_cond_init(pthread_cond_t* cond) { return pthread_cond_init(cond, NULL); }

int sif_platform_cond_wait_until(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadline_us) {
    const uint64_t now = sif_platform_monotonic_us();
    if (now >= deadline_us) {
        return ETIMEDOUT;
    }
    const uint64_t left = deadline_us - now;
    struct timespec relative;
    relative.tv_sec = static_cast<time_t>(left / 1000000u);
    relative.tv_nsec = static_cast<long>((left % 1000000u) * 1000u);
    const int rc = pthread_cond_timedwait_relative_np(cond, mutex, &relative);
    return rc == ETIMEDOUT ? ETIMEDOUT : 0;
}

/* macOS threads take no processor affinity: the mask has been checked, and
 * the thread may run on any processor. */
bool sif_platform_apply_affinity(pthread_attr_t* /*attributes*/, uint32_t /*mask*/, int32_t /*cpu_count*/) {
    return true;
}

/* The parameters a real-time thread starts from: priority 0, replaced by the
 * table's priority before the thread is created. */
int sif_platform_caller_sched(int* policy, struct sched_param* param) {
    memset(param, 0, sizeof(*param));
    *policy = SCHED_OTHER;
    return 0;
}

/* macOS has no batch policy: low levels keep the default one. */
void sif_platform_lower_to_batch(pthread_t /*thread*/) {}
