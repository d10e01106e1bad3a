/* Test stand-in, included ahead of every macOS body compiled on Linux: the
 * two POSIX extensions of macOS the bodies use, and two Linux flags macOS
 * lacks. */
#ifndef KORVI_MAC_POSIX_STANDIN_H
#define KORVI_MAC_POSIX_STANDIN_H

#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

/* A socket option the stand-in's setsockopt records per socket
 * (standin_sockets.h); Linux has no such option. A send on a socket that
 * carries it is kept from raising the broken-pipe signal, as on macOS; a
 * send on any other socket raises it. */
#define SO_NOSIGPIPE 0x7e01

/* macOS has neither of these Linux socket flags: the bodies compile their
 * fallbacks for its absence. (glibc's enumerators of the same names stay,
 * for the Linux test peers that use them.) */
#undef MSG_NOSIGNAL
#undef SOCK_CLOEXEC

#ifdef __cplusplus
extern "C" {
#endif

/* Waits at most `relative` (the mutex held): 0 or ETIMEDOUT. */
int pthread_cond_timedwait_relative_np(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* relative);

#ifdef __cplusplus
}
#endif

#endif
