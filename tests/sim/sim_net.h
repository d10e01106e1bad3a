// The few socket calls the simulated eye tracker makes, with one body per
// platform (sim_net_posix.cpp with sim_net_linux.cpp or sim_net_mac.cpp,
// sim_net_win.cpp), so the device itself is the same code on Linux, on macOS
// and under Wine. Descriptors are ints; -1 is none.
#ifndef KORVI_SIM_NET_H
#define KORVI_SIM_NET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {
namespace net {

// Starts (and ends) the platform's socket library for one device.
bool startup();
void cleanup();

// A TCP listener or UDP socket bound to address:port; -1 on failure.
int open_tcp_listener(const std::string& address, uint16_t port);
int open_udp(const std::string& address, uint16_t port);
// A local stream listener with this name; -1 where the platform has none.
int open_local_listener(const std::string& name);
// A wake-up pair: bytes written to wake[1] make wake[0] readable. The device's
// address is where a platform without pipes binds its pair.
bool open_wake(int wake[2], const std::string& address);
void wake(int fd);
void drain(int fd);

struct poll_entry {
    int fd;
    bool readable;
};
// Waits up to timeout_us for any entry to become readable (or closed).
// The number ready, 0 on time-out or failure.
int poll(std::vector<poll_entry>& entries, int64_t timeout_us);

// Accepts a client with the send time-out set (and no delay for TCP); -1 when none.
int accept_client(int listener, bool local, int send_timeout_seconds);

enum {
    kClosed = 0,
    kAgain = -2
};
// > 0 bytes read, kClosed when the peer is gone or the socket broke, kAgain
// when nothing is there yet.
long receive(int fd, void* buffer, size_t size);
// > 0 bytes written, kClosed when the socket broke.
long send(int fd, const void* data, size_t size);

// One datagram with its sender, and a reply to that sender.
struct peer_address {
    unsigned char bytes[128];
    int length;
};
long receive_from(int fd, void* buffer, size_t size, peer_address* from);
void send_to(int fd, const void* data, size_t size, const peer_address& to);

// Shuts the socket down and closes it; sets it to -1.
void close(int* fd);

// The host clock device time stamps relate to, in microseconds: the engine's
// system clock (monotonic on Linux and Windows, the time of day on macOS).
int64_t monotonic_us();

}  // namespace net
}  // namespace sim

#endif
