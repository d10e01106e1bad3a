/*
 * Implements the shared Windows test helpers. A log collector appends each transport log line
 * under a mutex. A listener starts Winsock, binds and listens on a loopback address, and hands out
 * clients through an accept bounded by select. Read and write loops turn partial recv and send
 * calls into whole transfers. A polling helper retries a condition until a deadline. Each listener
 * pairs its WSAStartup with a WSACleanup in its destructor, so Winsock stays started while any
 * listener lives.
 */
#include "win_test_support.h"

#include <ws2tcpip.h>

namespace win_test {

// user must point at a log_t. The lock lets transports log from several threads into one vector.
void log_t::callback(void* user, transport_log_level_t, const char* text) {
    log_t* log = static_cast<log_t*>(user);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->lines.push_back(text);
}

// Reports whether any collected line contains part as a substring, reading the lines under the
// same lock.
bool log_t::contains(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// On any failure socket_ stays or is reset to INVALID_SOCKET, which ok() reports. SO_REUSEADDR
// lets a test bind an address and port that an earlier listener just closed.
listener_t::listener_t(const char* address, unsigned short port) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return;
    }
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) {
        return;
    }
    BOOL reuse = TRUE;
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof(reuse));
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, address, &where.sin_addr);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 || ::listen(socket_, SOMAXCONN) != 0) {
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
}

listener_t::~listener_t() {
    if (socket_ != INVALID_SOCKET) {
        closesocket(socket_);
    }
    WSACleanup();
}

SOCKET listener_t::accept_client(int timeout_ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    // Splits milliseconds into seconds and microseconds: 10,000 ms gives {10, 0}, and 1,500 ms
    // gives {1, 500000}.
    timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    // Winsock ignores select's first argument. Any result other than 1 means the deadline passed
    // (0) or select failed.
    if (select(0, &readable, nullptr, nullptr, &limit) != 1) {
        return INVALID_SOCKET;
    }
    return ::accept(socket_, nullptr, nullptr);
}

bool read_exactly(SOCKET socket, void* out, size_t length) {
    char* bytes = static_cast<char*>(out);
    size_t got = 0;
    while (got < length) {
        int result = recv(socket, bytes + got, static_cast<int>(length - got), 0);
        // 0 means the peer closed and a negative value means an error. Both end the read as false.
        if (result <= 0) {
            return false;
        }
        got += static_cast<size_t>(result);
    }
    return true;
}

bool write_all(SOCKET socket, const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < length) {
        int result = ::send(socket, bytes + sent, static_cast<int>(length - sent), 0);
        // A result of 0 or less means the send failed, so the write stops and returns false.
        if (result <= 0) {
            return false;
        }
        sent += static_cast<size_t>(result);
    }
    return true;
}

// The condition is checked first, so a condition that already holds returns true at once without
// sleeping. Otherwise it is retried every 2 ms until the deadline passes.
bool eventually(const std::function<bool()>& condition, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace win_test
