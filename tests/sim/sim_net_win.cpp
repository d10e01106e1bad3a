/*
 * Implements the header's socket calls with Winsock: socket handles are kept as ints, bound_inet
 * opens every IPv4 socket, two connected datagram sockets form the wake-up pair, and poll maps
 * onto WSAPoll. startup must succeed before any other call here.
 */
#include "sim_net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>

// Sockets are kept as ints: Winsock's socket values are small handles.

namespace sim {
namespace net {

bool startup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void cleanup() { WSACleanup(); }

// Declared ahead because open_wake closes its sockets on failure before close is defined below.
void close(int* fd);

namespace {

// Goes through unsigned int so the int's bits come back zero-extended into the wider SOCKET rather
// than sign-extended.
SOCKET as_socket(int fd) { return static_cast<SOCKET>(static_cast<unsigned int>(fd)); }

int bound_inet(const std::string& address, uint16_t port, int type) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return -1;
    a.sin_port = htons(port);
    SOCKET s = socket(AF_INET, type, 0);
    if (s == INVALID_SOCKET) return -1;
    const BOOL one = TRUE;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && listen(s, 16) != 0)) {
        closesocket(s);
        return -1;
    }
    return static_cast<int>(s);
}

}  // namespace

int open_tcp_listener(const std::string& address, uint16_t port) { return bound_inet(address, port, SOCK_STREAM); }

int open_udp(const std::string& address, uint16_t port) { return bound_inet(address, port, SOCK_DGRAM); }

int open_local_listener(const std::string&) { return -1; }

// Two datagram sockets on the device's own address: the writer is
// connected to the (non-blocking) reader.
bool open_wake(int wake[2], const std::string& address) {
    // Port 0 lets the system pick a free port for each socket; getsockname then reads the reader's
    // real address so the writer can connect to it.
    wake[0] = bound_inet(address, 0, SOCK_DGRAM);
    wake[1] = bound_inet(address, 0, SOCK_DGRAM);
    sockaddr_in reader{};
    int length = sizeof reader;
    u_long non_blocking = 1;
    // The connected writer can send without naming an address, and the non-blocking reader lets
    // drain stop once nothing is queued; on any failure both are closed, and close leaves one
    // still at -1 alone.
    if (wake[0] < 0 || wake[1] < 0 ||
        getsockname(as_socket(wake[0]), reinterpret_cast<sockaddr*>(&reader), &length) != 0 ||
        connect(as_socket(wake[1]), reinterpret_cast<sockaddr*>(&reader), length) != 0 ||
        ioctlsocket(as_socket(wake[0]), FIONBIO, &non_blocking) != 0) {
        close(&wake[0]);
        close(&wake[1]);
        return false;
    }
    return true;
}

void wake(int fd) {
    const char b = 1;
    ::send(as_socket(fd), &b, 1, 0);
}

void drain(int fd) {
    char bytes[64];
    while (recv(as_socket(fd), bytes, sizeof bytes, 0) > 0) {
    }
}

int poll(std::vector<poll_entry>& entries, int64_t timeout_us) {
    std::vector<WSAPOLLFD> fds;
    for (const poll_entry& e : entries) fds.push_back({as_socket(e.fd), POLLRDNORM, 0});
    // WSAPoll takes milliseconds, so microseconds are rounded up: 1500 us waits 2 ms and 1 us
    // waits 1 ms rather than not waiting.
    const int ready = WSAPoll(fds.data(), ULONG(fds.size()), int((timeout_us + 999) / 1000));
    for (size_t i = 0; i < entries.size(); ++i) entries[i].readable = ready > 0 && fds[i].revents != 0;
    return ready > 0 ? ready : 0;
}

int accept_client(int listener, bool local, int send_timeout_seconds) {
    SOCKET s = accept(as_socket(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) return -1;
    const BOOL one = TRUE;
    if (!local) setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    // Winsock's SO_SNDTIMEO is a DWORD of milliseconds, not a timeval: 5 seconds becomes 5000.
    const DWORD timeout_ms = DWORD(send_timeout_seconds) * 1000u;
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
    return static_cast<int>(s);
}

long receive(int fd, void* buffer, size_t size) {
    const int n = recv(as_socket(fd), static_cast<char*>(buffer), int(size), 0);
    if (n > 0) return n;
    // WSAEWOULDBLOCK plays the part of EAGAIN; a zero return and any other error report kClosed.
    if (n < 0 && (WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAEINTR)) return kAgain;
    return kClosed;
}

long send(int fd, const void* data, size_t size) {
    const int w = ::send(as_socket(fd), static_cast<const char*>(data), int(size), 0);
    // There is no retry on interruption here; SOCKET_ERROR becomes kClosed and a partial write is
    // returned as is.
    return w >= 0 ? long(w) : long(kClosed);
}

long receive_from(int fd, void* buffer, size_t size, peer_address* from) {
    int length = sizeof from->bytes;
    const int n = recvfrom(as_socket(fd), static_cast<char*>(buffer), int(size), 0,
                           reinterpret_cast<sockaddr*>(from->bytes), &length);
    from->length = length;
    return n;
}

void send_to(int fd, const void* data, size_t size, const peer_address& to) {
    sendto(as_socket(fd), static_cast<const char*>(data), int(size), 0, reinterpret_cast<const sockaddr*>(to.bytes),
           to.length);
}

void close(int* fd) {
    if (*fd >= 0) {
        // SD_BOTH ends both directions before the handle is released; a descriptor already at -1
        // is only set to -1 again.
        shutdown(as_socket(*fd), SD_BOTH);
        closesocket(as_socket(*fd));
    }
    *fd = -1;
}

// steady_clock gives the monotonic clock the header names for Windows.
int64_t monotonic_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace net
}  // namespace sim
