#ifndef KORVI_SIF_PLATFORM_POSIX_H
#define KORVI_SIF_PLATFORM_POSIX_H

/* The few steps where the POSIX bodies differ between Linux
 * (sif_platform_linux.cpp) and macOS (sif_platform_mac.cpp). */

#include <pthread.h>
#include <sched.h>
#include <stdint.h>

#include "sif.h"

/* Microseconds of a clock that only moves forward; 0 when unreadable. Waits
 * and deadlines are measured on it, so stepping the wall clock neither
 * stretches nor cuts them. */
uint64_t sif_platform_monotonic_us(void);

/* Initialises a condition variable for sif_platform_cond_wait_until: 0 or an
 * error number. */
int sif_platform_cond_init(pthread_cond_t* cond);

/* One timed wait (the mutex held) that ends at the latest at `deadline_us` of
 * sif_platform_monotonic_us: 0 woken (possibly spuriously), ETIMEDOUT when the
 * deadline has passed. */
int sif_platform_cond_wait_until(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadline_us);

/* Restricts the new thread to the processors of `mask` (bit i % 32 for
 * processor i) where the platform can; false when the platform refuses. */
bool sif_platform_apply_affinity(pthread_attr_t* attributes, uint32_t mask, int32_t cpu_count);

/* The calling thread's scheduling parameters, read before a real-time
 * thread's priority is set; 0 or an error number. */
int sif_platform_caller_sched(int* policy, struct sched_param* param);

/* Moves a started low-priority thread to a batch policy where the platform
 * has one (best effort). */
void sif_platform_lower_to_batch(pthread_t thread);

#endif
