// Shared pieces of the Windows transport tests: transport storage, a log
// collector and a Winsock listener on a loopback address.
#ifndef KORVI_WIN_TEST_SUPPORT_H
#define KORVI_WIN_TEST_SUPPORT_H

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport.h"

namespace win_test {

// Storage every caller gives, aligned as the factory wants.
struct alignas(16) storage_t {
    unsigned char bytes[TRANSPORT_STORAGE_SIZE];
};

struct log_t {
    std::mutex mutex;
    std::vector<std::string> lines;
    static void callback(void* user, transport_log_level_t, const char* text);
    bool contains(const std::string& part);
};

// A listening TCP socket on address:port with Winsock started; accept()
// gives the next client (INVALID_SOCKET after the deadline).
class listener_t {
public:
    listener_t(const char* address, unsigned short port);
    ~listener_t();
    bool ok() const { return socket_ != INVALID_SOCKET; }
    SOCKET accept_client(int timeout_ms = 10000);

private:
    SOCKET socket_ = INVALID_SOCKET;
};

// Reads exactly length bytes from a blocking socket; false when it ends first.
bool read_exactly(SOCKET socket, void* out, size_t length);
bool write_all(SOCKET socket, const void* data, size_t length);

// Waits until the condition holds, up to a generous deadline.
bool eventually(const std::function<bool()>& condition, int timeout_ms = 20000);

}  // namespace win_test

#endif
