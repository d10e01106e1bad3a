/*
 * Linux steps of the POSIX layer: monotonic time in microseconds, condition variables clocked on
 * that time, processor affinity through a CPU set, and a batch policy for low levels.
 */
#include <errno.h>
#include <string.h>
#include <time.h>

#include "sif_platform_posix.h"

uint64_t sif_platform_monotonic_us(void) {
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    // Example: 5 s and 250,000 ns give 5,000,250 microseconds.
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

/* The condition variable times its waits on the monotonic clock, so an
 * absolute deadline on that clock can be handed over as it is. */
int sif_platform_cond_init(pthread_cond_t* cond) {
    pthread_condattr_t attributes;
    int rc = pthread_condattr_init(&attributes);
    if (rc != 0) {
        return rc;
    }
    rc = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    if (rc == 0) {
        rc = pthread_cond_init(cond, &attributes);
    }
    // The attribute object is released whether or not the condition variable was created, and rc
    // keeps the first failure.
    pthread_condattr_destroy(&attributes);
    return rc;
}

int sif_platform_cond_wait_until(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadline_us) {
    struct timespec deadline;
    // Example: a deadline of 2,500,000 us becomes 2 s and 500,000,000 ns.
    deadline.tv_sec = static_cast<time_t>(deadline_us / 1000000u);
    deadline.tv_nsec = static_cast<long>((deadline_us % 1000000u) * 1000u);
    const int rc = pthread_cond_timedwait(cond, mutex, &deadline);
    // Any result other than a timeout, errors included, reads as a wake-up, so callers recheck
    // their condition.
    return rc == ETIMEDOUT ? ETIMEDOUT : 0;
}

bool sif_platform_apply_affinity(pthread_attr_t* attributes, uint32_t mask, int32_t cpu_count) {
    cpu_set_t set; /* 1,024 processors */
    CPU_ZERO(&set);
    for (int32_t i = 0; i < cpu_count && i < CPU_SETSIZE; ++i) {
        // Bits repeat every 32 processors, so processor 33 follows bit 1.
        if ((mask >> (i % 32)) & 1u) {
            CPU_SET(i, &set);
        }
    }
    return pthread_attr_setaffinity_np(attributes, sizeof(set), &set) == 0;
}

int sif_platform_caller_sched(int* policy, struct sched_param* param) {
    return pthread_getschedparam(pthread_self(), policy, param);
}

void sif_platform_lower_to_batch(pthread_t thread) {
    struct sched_param batch;
    // SCHED_BATCH takes only priority 0, hence the zeroed parameters.
    memset(&batch, 0, sizeof(batch));
    (void)pthread_setschedparam(thread, SCHED_BATCH, &batch);
}
