/*
 * Provides helpers for the socket transport tests: a log sink shared across threads, a monotonic
 * clock and sleep, raw IPv4 TCP and UDP sockets and abstract-namespace local stream sockets, and
 * poll-based accept, read and write with time-outs. Descriptors come back as -1 on failure, and
 * close_fd ignores negative values, so callers can close without checking. The transport wrappers
 * build transports in caller-owned storage, connect or release them, and drain received bytes.
 * Each wrapper records its own gtest failures and returns nullptr or a short result, so callers
 * only need to check that result.
 */
#include "transport_test_support.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace transport_test {

// The transport may call this from any thread, so the mutex guards the vector. The log level is
// dropped, and the text is copied into a std::string before the call returns.
void log_capture_t::callback(void* user, transport_log_level_t, const char* text) {
    log_capture_t* self = static_cast<log_capture_t*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back(text);
}

// Returns a copy, so the caller can go through the lines without holding the lock while new lines
// arrive.
std::vector<std::string> log_capture_t::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

size_t log_capture_t::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

void log_capture_t::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

// CLOCK_MONOTONIC does not jump when the wall clock is changed, so elapsed-time checks hold. For
// example, 2 s and 500000 ns give 2000500 µs.
uint64_t now_us() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void sleep_ms(int ms) { usleep(static_cast<useconds_t>(ms) * 1000u); }

// The process id keeps names from different test processes apart in the shared abstract namespace.
std::string local_name(const char* test) { return "korvi-transport-test-" + std::to_string(getpid()) + "-" + test; }

// Only numeric dotted addresses parse: inet_pton returns 1 only on success, so a host name fails
// and callers return -1.
static bool ipv4(const char* host, int port, struct sockaddr_in* out) {
    memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, host, &out->sin_addr) == 1;
}

int tcp_listen(const char* host, int port) {
    struct sockaddr_in address;
    if (!ipv4(host, port, &address)) {
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    // SO_REUSEADDR lets a test rebind a port that a moment ago belonged to a closed socket, as
    // each case of the mode table does.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 16) != 0) {
        close_fd(fd);
        return -1;
    }
    return fd;
}

int udp_bind(const char* host, int port) {
    struct sockaddr_in address;
    if (!ipv4(host, port, &address)) {
        return -1;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
        close_fd(fd);
        return -1;
    }
    return fd;
}

// The memset leaves sun_path[0] as zero, which marks an abstract name. The length counts only the
// name after that byte, with no terminator. For example, a 10-character name gives
// offsetof(sun_path) + 11. No file is created, so nothing needs removing.
static socklen_t abstract_address(const std::string& name, struct sockaddr_un* out) {
    memset(out, 0, sizeof(*out));
    out->sun_family = AF_UNIX;
    memcpy(out->sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + name.size());
}

int local_listen(const std::string& name) {
    struct sockaddr_un address;
    // One byte of sun_path goes to the leading zero, so at most sizeof(sun_path) - 1 characters
    // fit.
    if (name.size() > sizeof(address.sun_path) - 1) {
        return -1;
    }
    socklen_t length = abstract_address(name, &address);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
        close_fd(fd);
        return -1;
    }
    return fd;
}

int local_connect(const std::string& name) {
    struct sockaddr_un address;
    socklen_t length = abstract_address(name, &address);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<struct sockaddr*>(&address), length) != 0) {
        close_fd(fd);
        return -1;
    }
    return fd;
}

// Retries when a signal interrupts poll. Any positive result counts, including hang-up and error,
// so a closed peer reports readable and the following recv sees 0.
bool wait_readable(int fd, int timeout_ms) {
    struct pollfd entry = {fd, POLLIN, 0};
    int result;
    do {
        result = poll(&entry, 1, timeout_ms);
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

// Accepts only after poll reports a pending connection, so this never blocks past the time-out. It
// returns -1 on time-out.
int accept_within(int listener, int timeout_ms) {
    if (!wait_readable(listener, timeout_ms)) {
        return -1;
    }
    return accept(listener, nullptr, nullptr);
}

// Returns how many bytes arrived before the deadline, end of stream or an error, so callers
// compare the result with length. The remaining time is rounded down to milliseconds plus one, so
// poll never gets 0 while time is left; for example, 1500 µs left gives 2 ms.
size_t read_exact(int fd, void* buffer, size_t length, int timeout_ms) {
    const uint64_t deadline = now_us() + static_cast<uint64_t>(timeout_ms) * 1000u;
    size_t got = 0;
    while (got < length) {
        uint64_t now = now_us();
        if (now >= deadline || !wait_readable(fd, static_cast<int>((deadline - now) / 1000u) + 1)) {
            break;
        }
        ssize_t result = recv(fd, static_cast<char*>(buffer) + got, length - got, 0);
        if (result <= 0) {
            if (result < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            break;
        }
        got += static_cast<size_t>(result);
    }
    return got;
}

// MSG_NOSIGNAL turns a write to a closed peer into a failed send instead of a SIGPIPE. A zero or
// failed send returns false.
bool write_all(int fd, const void* data, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        ssize_t result = send(fd, static_cast<const char*>(data) + sent, length - sent, MSG_NOSIGNAL);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        sent += static_cast<size_t>(result);
    }
    return true;
}

void close_fd(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

// The transport lives in the caller's storage, which must outlive it. On a failed connect the
// transport is released here and nullptr comes back, so callers only check for null.
transport_t* connect_transport(storage_t& storage, const std::string& url, transport_mode_t mode, uint64_t timeout_us,
                               log_capture_t& log) {
    transport_t* transport = nullptr;
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_create(&transport, storage.bytes, sizeof(storage.bytes), url.c_str(),
                                                         log_capture_t::callback, &log));
    if (transport == nullptr) {
        return nullptr;
    }
    transport_error_t error = transport_connect(transport, mode, timeout_us);
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, error) << url;
    if (error != TRANSPORT_ERROR_NO_ERROR) {
        release(transport);
        return nullptr;
    }
    return transport;
}

// Builds the signal transport in the caller's storage and connects it in signal mode with a zero
// time-out.
transport_t* connect_signal(signal_storage_t& storage, log_capture_t& log) {
    transport_t* transport = nullptr;
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR,
              transport_signal_create(&transport, storage.bytes, sizeof(storage.bytes), log_capture_t::callback, &log));
    if (transport == nullptr) {
        return nullptr;
    }
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_connect(transport, TRANSPORT_MODE_SIGNAL, 0));
    return transport;
}

// Disconnects before destroying, and accepts nullptr, so cleanup can run after a failed create or
// connect.
void release(transport_t* transport) {
    if (transport != nullptr) {
        transport_disconnect(transport);
        transport_destroy(transport);
    }
}

// Alternates between wait and receive until length bytes have arrived or the deadline passes,
// because each receive can return only part of the data, or none for an empty datagram. A time-out
// returns what arrived so far. Any other wait or receive error adds a gtest failure and stops.
std::string receive_bytes(transport_t* transport, size_t length, int timeout_ms) {
    std::string received;
    const uint64_t deadline = now_us() + static_cast<uint64_t>(timeout_ms) * 1000u;
    while (received.size() < length && now_us() < deadline) {
        transport_t* set[1] = {transport};
        transport_error_t error = transport_wait(set, 1, deadline - now_us(), nullptr);
        if (error == TRANSPORT_ERROR_TIMED_OUT) {
            break;
        }
        if (error != TRANSPORT_ERROR_NO_ERROR) {
            ADD_FAILURE() << "wait failed with " << error;
            break;
        }
        uint64_t got = 0;
        void* data = nullptr;
        error = transport_receive(transport, &got, &data, nullptr);
        if (error != TRANSPORT_ERROR_NO_ERROR) {
            ADD_FAILURE() << "receive failed with " << error;
            break;
        }
        received.append(static_cast<const char*>(data), static_cast<size_t>(got));
    }
    return received;
}

}  // namespace transport_test
