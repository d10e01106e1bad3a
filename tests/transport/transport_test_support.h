// Helpers for the transport tests: a log collector, aligned storage, and raw
// socket peers written against the system calls only (never the transport code).
#ifndef KORVI_TRANSPORT_TEST_SUPPORT_H
#define KORVI_TRANSPORT_TEST_SUPPORT_H

#include "transport.h"

#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

namespace transport_test {

// Loopback addresses, one per test that binds the fixed device ports, so the
// tests can run in parallel (this program owns 127.0.5.0/24).
namespace address {
constexpr const char* kTcpExchange = "127.0.5.2";
constexpr const char* kTcpClosedPort = "127.0.5.3";
constexpr const char* kModePorts = "127.0.5.4";
constexpr const char* kUdpExchange = "127.0.5.5";
constexpr const char* kUdpPieces = "127.0.5.6";
constexpr const char* kTcpPeerCloses = "127.0.5.7";
constexpr const char* kTcpLargeSend = "127.0.5.8";
constexpr const char* kTcpFullSocket = "127.0.5.9";
constexpr const char* kTcpSendAfterClose = "127.0.5.10";
constexpr const char* kTcpCancelOwnWait = "127.0.5.11";
constexpr const char* kWaitReadyIndex = "127.0.5.12";
constexpr const char* kWaitPendingWake = "127.0.5.13";
constexpr const char* kWaitCancelThread = "127.0.5.14";
constexpr const char* kWaitInterrupted = "127.0.5.15";
constexpr const char* kWaitHighDescriptor = "127.0.5.16";
constexpr const char* kWaitFailure = "127.0.5.17";
constexpr const char* kWaitSignalFirst = "127.0.5.18";
constexpr const char* kTcpReconnect = "127.0.5.19";
constexpr const char* kTcpDisconnectSend = "127.0.5.20";
}  // namespace address

// Collects every line a transport logs.
class log_capture_t {
public:
    static void callback(void* user, transport_log_level_t level, const char* text);
    std::vector<std::string> lines() const;
    size_t count() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Caller storage as every user gives it.
struct alignas(8) storage_t {
    unsigned char bytes[TRANSPORT_STORAGE_SIZE];
};
struct alignas(8) signal_storage_t {
    unsigned char bytes[TRANSPORT_SIGNAL_STORAGE_SIZE];
};

uint64_t now_us();
void sleep_ms(int ms);

// A name for an abstract local endpoint unique to this process and test.
std::string local_name(const char* test);

// Raw peers; every function returns -1 (or false) on failure.
int tcp_listen(const char* host, int port);
int udp_bind(const char* host, int port);
int local_listen(const std::string& name);
int local_connect(const std::string& name);
int accept_within(int listener, int timeout_ms);
bool wait_readable(int fd, int timeout_ms);
// Reads exactly length bytes unless the peer closes or the time-out passes;
// returns what was read.
size_t read_exact(int fd, void* buffer, size_t length, int timeout_ms);
bool write_all(int fd, const void* data, size_t length);
void close_fd(int fd);

// Creates and connects a transport; on failure the test is failed and NULL returned.
transport_t* connect_transport(storage_t& storage, const std::string& url, transport_mode_t mode, uint64_t timeout_us,
                               log_capture_t& log);
transport_t* connect_signal(signal_storage_t& storage, log_capture_t& log);
void release(transport_t* transport);

// Waits on the transport and receives until length bytes have arrived;
// returns what was received.
std::string receive_bytes(transport_t* transport, size_t length, int timeout_ms);

}  // namespace transport_test

#endif
