// What differs on macOS: the device's local endpoint is a socket file of that
// name in the socket folder ("/var/run/"; the stand-in build names the test's
// working folder in KORVI_SOCKET_FOLDER), a socket file left by an earlier
// device of the same name replaced, any other file kept (the bind fails);
// and the host clock device time stamps relate to is the time of day (the
// engine's system clock on macOS).
#include "sim_net.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#ifndef KORVI_SOCKET_FOLDER
#define KORVI_SOCKET_FOLDER "/var/run/"
#endif

namespace sim {
namespace net {

int open_local_listener(const std::string& name) {
    const std::string path = std::string(KORVI_SOCKET_FOLDER) + name;
    sockaddr_un a{};
    if (name.empty() || name.find('/') != std::string::npos || path.size() >= 104) return -1;
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path.data(), path.size());
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int64_t monotonic_us() {
    timeval now;
    gettimeofday(&now, nullptr);
    return int64_t(now.tv_sec) * 1000000 + now.tv_usec;
}

}  // namespace net
}  // namespace sim
