// The engine service's endpoint on macOS: a socket file of that name in the
// socket folder ("/var/run/"; the stand-in build names the test's own working
// folder in KORVI_SOCKET_FOLDER). A socket file left by an earlier service is
// replaced.
#include "sim_service_endpoint.h"

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef KORVI_SOCKET_FOLDER
#define KORVI_SOCKET_FOLDER "/var/run/"
#endif

int sim_service_listen(const char* endpoint) {
    const std::string path = std::string(KORVI_SOCKET_FOLDER) + endpoint;
    sockaddr_un address{};
    if (path.size() >= 104) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
