// The engine service's endpoint on Linux: an abstract name, one per network
// namespace.
#include "sim_service_endpoint.h"

#include <cstring>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int sim_service_listen(const char* endpoint) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const size_t n = std::strlen(endpoint);
    sockaddr_un address{};
    // The leading zero byte plus the name must fit in sun_path.
    if (n + 1 >= sizeof address.sun_path) {
        ::close(fd);
        return -1;
    }
    address.sun_family = AF_UNIX;
    // sun_path[0] stays zero from address{}, which makes the name abstract, so no file is created.
    std::memcpy(address.sun_path + 1, endpoint, n);
    // The length counts the zero byte and the name only, with no terminator: a 16-byte name binds
    // offsetof plus 17.
    const socklen_t length = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + n);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
