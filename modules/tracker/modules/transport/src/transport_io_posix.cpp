/*
 * Wraps poll, nanosleep, fcntl, pipe, read and write for the POSIX transports, and keeps
 * process-wide tallies of polls, reads and writes that transport_get_call_counts reports.
 * transport_poll turns its microsecond budget into poll milliseconds through
 * transport_poll_timeout_ms; after each EINTR it recomputes the remaining budget from
 * transport_clock_us, and transport_poll_one is built on top of it. Wake pipes are created by
 * transport_open_pipe, fed one byte per call by transport_write_wake_byte and emptied by
 * transport_drain_pipe.
 */
#include "transport_io_posix.h"

#include "transport.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

// Relaxed atomics suffice because these are plain tallies with no ordering against other data; the
// three loads below can therefore come from slightly different moments.
std::atomic<uint64_t> polls_made{0};
std::atomic<uint64_t> reads_made{0};
std::atomic<uint64_t> writes_made{0};

}  // namespace

void transport_count_poll() { polls_made.fetch_add(1, std::memory_order_relaxed); }
void transport_count_read() { reads_made.fetch_add(1, std::memory_order_relaxed); }
void transport_count_write() { writes_made.fetch_add(1, std::memory_order_relaxed); }

void transport_get_call_counts(transport_call_counts_t* counts) {
    if (counts == nullptr) {
        return;
    }
    counts->polls = polls_made.load(std::memory_order_relaxed);
    counts->reads = reads_made.load(std::memory_order_relaxed);
    counts->writes = writes_made.load(std::memory_order_relaxed);
}

uint64_t transport_clock_us() {
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        // A failed clock read gives 0 rather than a partial time.
        return 0;
    }
    // Sub-microsecond nanoseconds are truncated: 2 s and 1999 ns give 2000001 us.
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

int transport_poll_timeout_ms(uint64_t timeout_us) {
    if (timeout_us == TRANSPORT_TIMEOUT_INFINITE) {
        return -1;
    }
    // Rounds up, so 1500 us gives 2 ms and 1 us gives 1 ms; a tiny budget still waits instead of
    // becoming a non-blocking 0. Only a budget of exactly 0 gives 0.
    uint64_t ms = timeout_us / 1000u + (timeout_us % 1000u != 0 ? 1u : 0u);
    // Capped at INT_MAX, because poll takes an int and any negative value would mean waiting
    // forever.
    if (ms > static_cast<uint64_t>(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(ms);
}

int transport_poll(struct pollfd* set, int count, uint64_t timeout_us) {
    const bool forever = timeout_us == TRANSPORT_TIMEOUT_INFINITE;
    const uint64_t start = transport_clock_us();
    uint64_t left = timeout_us;
    for (;;) {
        transport_count_poll();
        int result = poll(set, static_cast<nfds_t>(count), transport_poll_timeout_ms(left));
        // Only EINTR retries; a ready count, a time-out or any other failure returns at once with
        // errno intact.
        if (result >= 0 || errno != EINTR) {
            return result;
        }
        if (!forever) {
            // For example, a 10000 us budget interrupted after 4000 us continues with 6000 us.
            // Once the budget is spent, left becomes 0 and the next poll only checks readiness.
            uint64_t spent = transport_clock_us() - start;
            left = spent >= timeout_us ? 0 : timeout_us - spent;
        }
    }
}

int transport_poll_one(int fd, short events, uint64_t timeout_us, short* revents) {
    struct pollfd entry;
    entry.fd = fd;
    entry.events = events;
    entry.revents = 0;
    int result = transport_poll(&entry, 1, timeout_us);
    if (revents != nullptr) {
        *revents = result > 0 ? entry.revents : 0;
    }
    return result > 0 ? 1 : result;
}

void transport_sleep_us(uint64_t duration_us) {
    struct timespec want;
    want.tv_sec = static_cast<time_t>(duration_us / 1000000u);
    // Splits the duration: 2500000 us becomes 2 s and 500000000 ns.
    want.tv_nsec = static_cast<long>((duration_us % 1000000u) * 1000u);
    struct timespec left;
    // Each EINTR resumes with the time nanosleep reports as left; any other failure ends the sleep
    // early.
    while (nanosleep(&want, &left) != 0 && errno == EINTR) {
        want = left;
    }
}

int transport_prepare_descriptor(int fd) {
    // Made non-blocking, so that reading or writing a wake pipe cannot stall the thread.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return -1;
    }
    // The host may start other programs; they must not inherit device connections.
    int fd_flags = fcntl(fd, F_GETFD, 0);
    if (fd_flags < 0 || fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC) != 0) {
        return -1;
    }
    return 0;
}

int transport_open_pipe(int* read_end, int* write_end) {
    int ends[2];
    *read_end = -1;
    *write_end = -1;
    if (pipe(ends) != 0) {
        return -1;
    }
    // If either end cannot be prepared, both ends are closed and the outputs keep the -1 set
    // above.
    if (transport_prepare_descriptor(ends[0]) != 0 || transport_prepare_descriptor(ends[1]) != 0) {
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    *read_end = ends[0];
    *write_end = ends[1];
    return 0;
}

void transport_close(int* fd) {
    // Resetting to -1 makes a second call on the same variable do nothing.
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

int transport_drain_pipe(int fd, int max_bytes) {
    unsigned char scratch[128];
    // A single read of at most 128 bytes, so a fuller pipe may still hold bytes after this call.
    if (max_bytes > static_cast<int>(sizeof(scratch))) {
        max_bytes = static_cast<int>(sizeof(scratch));
    }
    transport_count_read();
    ssize_t result = read(fd, scratch, static_cast<size_t>(max_bytes));
    // The byte count is discarded: data, end of file, an empty pipe (EAGAIN) and an interruption
    // all count as drained.
    if (result >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return 0;
    }
    return -1;
}

int transport_write_wake_byte(int fd) {
    const unsigned char wake = 1;
    for (;;) {
        transport_count_write();
        ssize_t result = write(fd, &wake, 1);
        if (result == 1) {
            return 0;
        }
        if (result < 0 && errno == EINTR) {
            continue;
        }
        // A full pipe already has an unread byte that will wake the waiter, so EAGAIN counts as
        // success.
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        // Any other failure, or a write that returns 0, gives -1.
        return -1;
    }
}
