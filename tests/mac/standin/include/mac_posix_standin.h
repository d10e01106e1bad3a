/* Test stand-in, included ahead of every macOS body compiled on Linux: the
 * two POSIX extensions of macOS the bodies use. */
#ifndef KORVI_MAC_POSIX_STANDIN_H
#define KORVI_MAC_POSIX_STANDIN_H

#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

/* A socket option the stand-in's setsockopt records per socket
 * (standin_posix.h); Linux has no such option. */
#define SO_NOSIGPIPE 0x7e01

#ifdef __cplusplus
extern "C" {
#endif

/* Waits at most `relative` (the mutex held): 0 or ETIMEDOUT. */
int pthread_cond_timedwait_relative_np(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* relative);

#ifdef __cplusplus
}
#endif

#endif
