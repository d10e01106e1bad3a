/*
 * Implements the header's socket calls with POSIX sockets: bound_inet opens and binds every IPv4
 * socket, a non-blocking pipe is the wake-up pair, poll maps the entries onto ppoll, and receive
 * and send turn errno into kAgain and kClosed. Every descriptor opened here is close-on-exec.
 */
#include "sim_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {
namespace net {

// Nothing to start or end: POSIX sockets need no library set-up.
bool startup() { return true; }
void cleanup() {}

namespace {

int bound_inet(const std::string& address, uint16_t port, int type) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Only a dotted IPv4 literal parses; a host name or an empty address gives -1 before any
    // socket exists.
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return -1;
    a.sin_port = htons(port);
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    // SO_REUSEADDR lets a new device bind a port that a closed one's connections still hold; its
    // result is not checked.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && listen(fd, 16) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int open_tcp_listener(const std::string& address, uint16_t port) { return bound_inet(address, port, SOCK_STREAM); }

int open_udp(const std::string& address, uint16_t port) { return bound_inet(address, port, SOCK_DGRAM); }

// Both ends are non-blocking, so wake never stalls on a full pipe and drain's read loop ends with
// EAGAIN once the pipe is empty.
bool open_wake(int wake[2], const std::string&) { return pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0; }

void wake(int fd) {
    const char b = 1;
    (void)!write(fd, &b, 1);
}

void drain(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

int poll(std::vector<poll_entry>& entries, int64_t timeout_us) {
    std::vector<pollfd> fds;
    for (const poll_entry& e : entries) fds.push_back({e.fd, POLLIN, 0});
    // Splits microseconds into a timespec: 1500000 us gives 1 s and 500000000 ns.
    timespec timeout{time_t(timeout_us / 1000000), long(timeout_us % 1000000) * 1000};
    const int ready = ppoll(fds.data(), fds.size(), &timeout, nullptr);
    // Any revents counts, so a hang-up or error also marks an entry readable; on time-out or
    // failure every entry is cleared.
    for (size_t i = 0; i < entries.size(); ++i) entries[i].readable = ready > 0 && fds[i].revents != 0;
    return ready > 0 ? ready : 0;
}

int accept_client(int listener, bool local, int send_timeout_seconds) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return -1;
    const int one = 1;
    // No-delay is a TCP option, so local stream sockets skip it.
    if (!local) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval send_timeout{send_timeout_seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    return fd;
}

long receive(int fd, void* buffer, size_t size) {
    const ssize_t n = recv(fd, buffer, size, 0);
    if (n > 0) return long(n);
    // A zero return (orderly close) and every other error fall through to kClosed.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return kAgain;
    return kClosed;
}

long send(int fd, const void* data, size_t size) {
    for (;;) {
        // MSG_NOSIGNAL makes a write to a gone peer fail with EPIPE instead of raising SIGPIPE; an
        // interrupted call is retried and a partial write is returned as is.
        const ssize_t w = ::send(fd, data, size, MSG_NOSIGNAL);
        if (w >= 0) return long(w);
        if (errno != EINTR) return kClosed;
    }
}

long receive_from(int fd, void* buffer, size_t size, peer_address* from) {
    socklen_t length = sizeof from->bytes;
    const ssize_t n = recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(from->bytes), &length);
    from->length = int(length);
    return long(n);
}

void send_to(int fd, const void* data, size_t size, const peer_address& to) {
    sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(to.bytes), socklen_t(to.length));
}

void close(int* fd) {
    if (*fd >= 0) {
        shutdown(*fd, SHUT_RDWR);
        ::close(*fd);
    }
    *fd = -1;
}

}  // namespace net
}  // namespace sim
