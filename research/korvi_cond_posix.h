#ifndef KORVI_COND_POSIX_H
#define KORVI_COND_POSIX_H

/* Timed condition-variable waits on the research clock (get_time_us, which
 * only moves forward). One body per platform: korvi_cond_linux.cpp gives the
 * condition variable that clock, korvi_cond_mac.cpp waits for the time left. */

#include <pthread.h>
#include <stdint.h>

/* A thread cancelled in the wait unwinds through the wait's own frame without
 * leaving it normally; AddressSanitizer would keep that frame's guard areas
 * marked and report the unwinder's next use of the stack. The frame holds
 * only one time value, so it goes without the guards. */
#if defined(__GNUC__) || defined(__clang__)
#define KORVI_COND_CANCELLABLE_FRAME __attribute__((no_sanitize_address))
#else
#define KORVI_COND_CANCELLABLE_FRAME
#endif

/* 0 or an error number. */
int korvi_cond_init(pthread_cond_t* cond);

/* One wait (the mutex held) ending at the latest at deadline_us of
 * get_time_us: 0 woken (possibly spuriously), ETIMEDOUT when it has passed. */
int korvi_cond_wait_until(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadline_us);

#endif
