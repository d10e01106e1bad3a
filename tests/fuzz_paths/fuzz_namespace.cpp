/*
 * Gives the program a network namespace of its own with loopback up, and runs a service on an
 * abstract Unix endpoint that accepts each connection and closes it at once. Abstract names belong
 * to the network namespace a socket is bound in, so entering the namespace before starting the
 * service keeps the endpoint private.
 */
#include "fuzz_namespace.h"

#include <net/if.h>
#include <sched.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

namespace fuzz_namespace {

namespace {

const char kServiceEndpoint[] = "rovidurevozadivo";

}  // namespace

bool enter_own_namespace() {
    if (unshare(CLONE_NEWNET) != 0) {
        perror("fuzz: unshare (going on in the shared network namespace)");
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    struct ifreq request;
    memset(&request, 0, sizeof request);
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that setting IFF_UP keeps the rest; a failed read skips the
    // write.
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    if (!up) perror("fuzz: loopback stays down");
    return up;
}

bool start_closing_service() {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path + 1, kServiceEndpoint, sizeof kServiceEndpoint - 1);
    // The length counts the leading NUL and the 16 name bytes but no trailing NUL: 2 + 17 = 19 on
    // Linux.
    const socklen_t length = socklen_t(offsetof(struct sockaddr_un, sun_path) + sizeof kServiceEndpoint);
    if (bind(listener, reinterpret_cast<struct sockaddr*>(&address), length) != 0 || listen(listener, 16) != 0) {
        close(listener);
        return false;
    }
    // The detached thread keeps the listener for the rest of the run; failed accepts are simply
    // retried.
    std::thread([listener] {
        for (;;) {
            const int connection = accept(listener, nullptr, nullptr);
            if (connection >= 0) close(connection);
        }
    }).detach();
    return true;
}

}  // namespace fuzz_namespace
