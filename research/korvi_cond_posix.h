#ifndef KORVI_COND_POSIX_H
#define KORVI_COND_POSIX_H

/* Timed condition-variable waits on the research clock (get_time_us, which
 * only moves forward). One body per platform: korvi_cond_linux.cpp gives the
 * condition variable that clock, korvi_cond_mac.cpp waits for the time left. */

#include <pthread.h>
#include <stdint.h>

/* 0 or an error number. */
int korvi_cond_init(pthread_cond_t* cond);

/* One wait (the mutex held) ending at the latest at deadline_us of
 * get_time_us: 0 woken (possibly spuriously), ETIMEDOUT when it has passed. */
int korvi_cond_wait_until(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadline_us);

#endif
