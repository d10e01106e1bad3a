// Small descriptor helpers shared by the POSIX transports: waits that survive
// signals, time-out conversion, non-blocking descriptors and wake pipes.
#ifndef KORVI_TRANSPORT_IO_POSIX_H
#define KORVI_TRANSPORT_IO_POSIX_H

#include <poll.h>
#include <stdint.h>

// Most descriptors one wait polls at once (kept on the waiting thread's stack).
#define TRANSPORT_POLL_CAPACITY 2048

// Monotonic clock in microseconds.
uint64_t transport_clock_us();

// A time-out in microseconds as poll() milliseconds: rounded up, cut to the
// longest finite wait, and -1 (no limit) for TRANSPORT_TIMEOUT_INFINITE.
int transport_poll_timeout_ms(uint64_t timeout_us);

// poll() that resumes with the time left when a signal interrupts it.
// Returns the number of ready descriptors, 0 on time-out, -1 on failure (errno set).
int transport_poll(struct pollfd* set, int count, uint64_t timeout_us);

// Waits for one descriptor; revents (may be NULL) receives its events.
// Returns 1 ready, 0 time-out, -1 failure.
int transport_poll_one(int fd, short events, uint64_t timeout_us, short* revents);

// Sleeps the whole duration, also across signals.
void transport_sleep_us(uint64_t duration_us);

// Non-blocking and closed on exec; 0 or -1.
int transport_prepare_descriptor(int fd);

// A pipe with both ends prepared; 0, or -1 with both ends -1.
int transport_open_pipe(int* read_end, int* write_end);

// Closes the descriptor (if open) and sets it to -1.
void transport_close(int* fd);

// One read of at most max_bytes (at most 128). 0 when the pipe is empty,
// drained or at end of file; -1 on any other failure.
int transport_drain_pipe(int fd, int max_bytes);

// Writes one wake byte. A full pipe already wakes the waiter, so it counts as
// success. 0 or -1.
int transport_write_wake_byte(int fd);

// Counts one system call of the kind for transport_get_call_counts.
void transport_count_poll();
void transport_count_read();
void transport_count_write();

// The descriptor's events say a read would not block.
static inline int transport_revents_readable(short revents) {
    return (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

#endif
