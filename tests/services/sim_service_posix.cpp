// The simulated engine service's listener on Linux and macOS: a local stream
// socket (an abstract name or a socket file, sim_service_endpoint_*.cpp); a
// channel is the connection's socket. The handshake is the mode and
// the process id, four bytes each.
#include "sim_service.h"
#include "sim_service_endpoint.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kEndpoint[] = "rovidurevozadivo";

// Reads four bytes in host byte order; memcpy copies out of the byte buffer without an aligned
// load.
uint32_t read_host32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

// The wake pipe lets another thread end a poll early: wake() writes to wake[1] and run() polls
// wake[0].
struct sim_service::endpoint {
    int listen_fd = -1;
    int wake[2] = {-1, -1};
};

int32_t sim_service::own_process_id() { return (int32_t)::getpid(); }

bool sim_service::open_endpoint() {
    endpoint* e = new endpoint;
    e->listen_fd = sim_service_listen(kEndpoint);
    if (e->listen_fd < 0 || ::pipe(e->wake) != 0) {
        // endpoint_ is set first so close_endpoint releases whichever descriptors did open, skips
        // those still -1, and resets it to null.
        endpoint_ = e;
        close_endpoint();
        return false;
    }
    endpoint_ = e;
    return true;
}

void sim_service::close_endpoint() {
    if (endpoint_ == nullptr) return;
    if (endpoint_->listen_fd >= 0) ::close(endpoint_->listen_fd);
    for (int fd : endpoint_->wake)
        if (fd >= 0) ::close(fd);
    delete endpoint_;
    endpoint_ = nullptr;
}

void sim_service::wake() {
    char byte = 1;
    (void)!::write(endpoint_->wake[1], &byte, 1);
}

void sim_service::write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; on any
        // error but EINTR the rest is dropped silently.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += (size_t)n;
    }
}

void sim_service::close_channel(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

void sim_service::run() {
    while (!stopping_) {
        // The list is rebuilt each turn as clients change; the 10 ms timeout lets send_due release
        // late answers with no traffic.
        std::vector<pollfd> fds;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fds.push_back({endpoint_->listen_fd, POLLIN, 0});
            fds.push_back({endpoint_->wake[0], POLLIN, 0});
            for (const client& c : clients_)
                if (c.channel >= 0) fds.push_back({c.channel, POLLIN, 0});
        }
        ::poll(fds.data(), fds.size(), 10);
        if (stopping_) return;

        std::lock_guard<std::mutex> lock(mutex_);
        // fds[0] is the listener and fds[1] the wake pipe, so clients start at index 2; a new
        // client keeps mode -1 until its handshake.
        if (fds[0].revents & POLLIN) {
            int fd = ::accept(endpoint_->listen_fd, nullptr, nullptr);
            if (fd >= 0) {
                client c;
                c.channel = fd;
                c.id = next_connection_++;
                clients_.push_back(c);
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            for (client& c : clients_) {
                if (c.channel != fds[i].fd) continue;
                uint8_t chunk[4096];
                // MSG_DONTWAIT keeps a spurious wakeup from blocking the thread while it holds
                // mutex_; EAGAIN and EINTR leave the client in place.
                ssize_t n = ::recv(c.channel, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n <= 0) {
                    if (n == 0 || (errno != EAGAIN && errno != EINTR)) drop(c);
                    break;
                }
                c.buffer.insert(c.buffer.end(), chunk, chunk + n);
                if (c.mode < 0) {
                    if (c.buffer.size() < 8) break;
                    // The first eight bytes are mode then process id; with 12 bytes arrived, the
                    // other 4 stay buffered for serve this turn.
                    handshake(c, (int32_t)read_host32(&c.buffer[0]), (int32_t)read_host32(&c.buffer[4]));
                    c.buffer.erase(c.buffer.begin(), c.buffer.begin() + 8);
                }
                serve(c);
                break;
            }
        }
        send_due();
    }
}
