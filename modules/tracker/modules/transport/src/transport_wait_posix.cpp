// Waiting on several transports at once. The transports are lent by their
// owners for one wait: whatever happens, the wait never disconnects them.
// poll() keeps descriptors above FD_SETSIZE usable.
#include "transport.h"
#include "transport_io_posix.h"
#include "transport_log.h"
#include "transport_signal_posix.h"
#include "transport_socket_posix.h"

// Waits on socket and signal transports with one poll(). Each transport appends its descriptors to
// one shared pollfd array and records its slice in a range. After the poll, each range is checked:
// a socket is ready when a data descriptor is readable or its wake pipe had a byte, and a signal
// is ready when its pipe did. Wake and signal pipes are drained here. Two helpers then tell
// callers whether a signal can be pending and whether a receive should be repeated.
static const char* const kFile = "transport";

namespace {

// Where one transport's descriptors sit in the poll set.
struct wait_range_t {
    // Index of this transport's first entry in the poll set.
    int first;
    // Number of entries it added; 0 for a signal with no descriptor.
    int count;
};

// With want_fd true only entries equal to fd count; with false only the others do, so for a socket
// range (wake fd 7, data fd 9) false asks whether fd 9 is readable.
bool readable(const struct pollfd* set, const wait_range_t& range, int fd, bool want_fd) {
    for (int i = range.first; i < range.first + range.count; ++i) {
        if ((set[i].fd == fd) == want_fd && transport_revents_readable(set[i].revents)) {
            return true;
        }
    }
    return false;
}

}  // namespace

transport_error_t transport_wait(transport_t** transports, int count, uint64_t timeout_us, int* ready_index) {
    if (transports == nullptr || count < 1) {
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    for (int i = 0; i < count && i <= TRANSPORT_WAIT_MAX_TRANSPORTS; ++i) {
        if (transports[i] == nullptr) {
            return TRANSPORT_ERROR_INVALID_PARAMETER;
        }
    }
    transport_t* first = transports[0];
    if (count > TRANSPORT_WAIT_MAX_TRANSPORTS) {
        TRANSPORT_LOG(first, kFile, TRANSPORT_ERROR_INTERNAL, "transport_wait");
        return TRANSPORT_ERROR_INTERNAL;
    }

    struct pollfd set[TRANSPORT_POLL_CAPACITY];
    wait_range_t ranges[TRANSPORT_WAIT_MAX_TRANSPORTS];
    int used = 0;
    for (int i = 0; i < count; ++i) {
        transport_t* transport = transports[i];
        int added = 0;
        switch (transport->get_type()) {
            case TRANSPORT_TYPE_SOCKET:
                added = static_cast<transport_socket_t*>(transport)->add_wait_descriptors(
                    set + used, TRANSPORT_POLL_CAPACITY - used);
                break;
            case TRANSPORT_TYPE_SIGNAL: {
                int fd = static_cast<transport_signal_t*>(transport)->wait_descriptor();
                if (fd >= 0) {
                    // One slot if the set has room, else -1, which fails the whole wait; a
                    // negative descriptor adds nothing.
                    added = used < TRANSPORT_POLL_CAPACITY ? 1 : -1;
                    if (added == 1) {
                        set[used].fd = fd;
                        set[used].events = POLLIN;
                        set[used].revents = 0;
                    }
                }
                break;
            }
            default: added = -1; break;
        }
        if (added < 0) {
            TRANSPORT_LOG(transport, kFile, TRANSPORT_ERROR_INTERNAL, "transport_wait");
            return TRANSPORT_ERROR_INTERNAL;
        }
        // The range is recorded even when empty, so ranges[i] always matches transports[i].
        ranges[i].first = used;
        ranges[i].count = added;
        used += added;
    }
    // Nothing to poll would only sleep until the timeout, so it is reported as an error.
    if (used == 0) {
        TRANSPORT_LOG(first, kFile, TRANSPORT_ERROR_INTERNAL, "transport_wait");
        return TRANSPORT_ERROR_INTERNAL;
    }

    // 0 means the timeout passed with nothing readable, negative means poll failed.
    int result = transport_poll(set, used, timeout_us);
    if (result == 0) {
        return TRANSPORT_ERROR_TIMED_OUT;
    }
    if (result < 0) {
        TRANSPORT_LOG(first, kFile, TRANSPORT_ERROR_INTERNAL, "transport_wait");
        return TRANSPORT_ERROR_INTERNAL;
    }

    for (int i = 0; i < count; ++i) {
        transport_t* transport = transports[i];
        bool ready = false;
        if (transport->get_type() == TRANSPORT_TYPE_SOCKET) {
            transport_socket_t* socket = static_cast<transport_socket_t*>(transport);
            const int wake = socket->wake_descriptor();
            ready = readable(set, ranges[i], wake, false);
            // With a ready index the caller learns which one to read; a wake
            // byte that is also pending is left for the next wait.
            if (!(ready && ready_index != nullptr) && readable(set, ranges[i], wake, true)) {
                transport_error_t error = socket->clear_signal_pipe();
                if (error != TRANSPORT_ERROR_NO_ERROR) {
                    TRANSPORT_LOG(transport, kFile, error, "transport_wait");
                    return error;
                }
                ready = true;
            }
        } else {
            transport_signal_t* signal = static_cast<transport_signal_t*>(transport);
            if (ranges[i].count > 0 && readable(set, ranges[i], signal->wait_descriptor(), true)) {
                transport_error_t error = signal->clear_signal_pipe();
                if (error != TRANSPORT_ERROR_NO_ERROR) {
                    TRANSPORT_LOG(transport, kFile, error, "transport_wait");
                    return error;
                }
                ready = true;
            }
        }
        // Later ready transports overwrite the index, so the highest ready index is reported;
        // every ready transport's pipe is still drained unless it is a socket with data.
        if (ready && ready_index != nullptr) {
            *ready_index = i;
        }
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

// A null or non-signal transport is answered with true, so callers keep treating it as possibly
// raised.
bool transport_signal_may_be_raised(transport_t* transport) {
    if (transport == nullptr || transport->get_type() != TRANSPORT_TYPE_SIGNAL) {
        return true;
    }
    return static_cast<transport_signal_t*>(transport)->may_be_raised();
}

// A socket receive that filled receive_capacity may have left more behind: with capacity 4096,
// 4096 bytes gives true and 100 gives false; other transports only say yes for a non-zero length.
bool transport_receive_may_have_more(transport_t* transport, uint64_t length) {
    if (transport == nullptr || transport->get_type() != TRANSPORT_TYPE_SOCKET) {
        return length > 0;
    }
    return length > 0 && length >= static_cast<transport_socket_t*>(transport)->receive_capacity();
}
