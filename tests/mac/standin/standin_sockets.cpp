// Records which sockets receive the broken-pipe option, which Linux does not
// know: setting it succeeds on a socket and is remembered per descriptor, and
// sends on that socket then raise no broken-pipe signal.
#include "mac_posix_standin.h"
#include "standin_sockets.h"

#include <errno.h>

#include <map>
#include <mutex>

namespace {

std::mutex lock;
std::map<int, bool> sockets;  // descriptor -> option set (a reused descriptor starts afresh)

void record(int fd) {
    if (fd < 0) return;
    std::lock_guard<std::mutex> guard(lock);
    sockets[fd] = false;
}

}  // namespace

namespace standin_sockets {

int made() {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(sockets.size());
}

int without_option() {
    std::lock_guard<std::mutex> guard(lock);
    int count = 0;
    for (const auto& entry : sockets) count += entry.second ? 0 : 1;
    return count;
}

void reset() {
    std::lock_guard<std::mutex> guard(lock);
    sockets.clear();
}

}  // namespace standin_sockets

extern "C" {

int __real_socket(int domain, int type, int protocol);
int __real_accept(int fd, struct sockaddr* address, socklen_t* length);
int __real_setsockopt(int fd, int level, int name, const void* value, socklen_t length);
ssize_t __real_send(int fd, const void* data, size_t length, int flags);

int __wrap_socket(int domain, int type, int protocol) {
    const int fd = __real_socket(domain, type, protocol);
    record(fd);
    return fd;
}

int __wrap_accept(int fd, struct sockaddr* address, socklen_t* length) {
    const int client = __real_accept(fd, address, length);
    record(client);
    return client;
}

int __wrap_setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    if (level != SOL_SOCKET || name != SO_NOSIGPIPE) return __real_setsockopt(fd, level, name, value, length);
    int type = 0;
    socklen_t type_length = sizeof(type);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) != 0) return -1;  // errno from the system
    if (value == nullptr || length != sizeof(int)) {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard<std::mutex> guard(lock);
    sockets[fd] = *static_cast<const int*>(value) != 0;
    return 0;
}

// macOS keeps a send on a socket with the option from raising the signal;
// Linux does it per send, with the flag the bodies no longer see (glibc's
// enumerator of that name).
ssize_t __wrap_send(int fd, const void* data, size_t length, int flags) {
    bool option = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto found = sockets.find(fd);
        option = found != sockets.end() && found->second;
    }
    return __real_send(fd, data, length, option ? flags | MSG_NOSIGNAL : flags);
}

}  // extern "C"
