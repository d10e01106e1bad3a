/*
 * Runs enumerate_devices on the POSIX platforms and probes TCP port 4455 there. enumerate_devices
 * runs the platform's local-socket step first when the mask asks for it and stops on its error.
 * enumerate_local_tcp_urls then starts a non-blocking connect to each selected host, sleeps once,
 * polls every socket without waiting, and reports each completed connect as a URL before closing
 * it.
 */
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "enumeration.h"
#include "enumeration_internal.h"

namespace {

const char kLoopbackHost[] = DISCOVERY_LOOPBACK_HOST;
const char kFixedPrivateHost[] = DISCOVERY_FIXED_PRIVATE_HOST;
const char kProbeService[] = DISCOVERY_PROBE_SERVICE;
const char kTcpScheme[] = "vam-tcp://";
// A connect not completed by then counts as no device; the sleep is added to every call that
// selects at least one host.
constexpr int kProbeWaitMs = 200;

struct probe_t {
    const char* host;
    int socket;  // -1 when no connect was started
};

void sleep_whole_ms(int milliseconds) {
    // Splits whole milliseconds into seconds and nanoseconds, e.g. 200 becomes {0, 200000000};
    // after EINTR nanosleep has written the time left into rest, so the loop sleeps only the
    // remainder.
    struct timespec rest = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// Starts a non-blocking connect to host:4455. Only a socket whose connect
// succeeded or is in progress is kept: one that failed at once (no route,
// refused) must not later look writable and be taken for a device.
int start_probe(const char* host) {
    struct addrinfo* found = nullptr;
    if (getaddrinfo(host, kProbeService, nullptr, &found) != 0 || found == nullptr) return -1;
    // Only an IPv4 address fits the AF_INET socket below; a host with none yields -1.
    const struct addrinfo* ipv4 = found;
    while (ipv4 != nullptr && ipv4->ai_family != AF_INET) ipv4 = ipv4->ai_next;
    int fd = -1;
    if (ipv4 != nullptr) {
#ifdef SOCK_CLOEXEC
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
#else
        // macOS has no SOCK_CLOEXEC: the flag follows right after.
        fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
        if (fd >= 0) {
            int flags = fcntl(fd, F_GETFL, 0);
            bool started = false;
            if (flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
                int rc = connect(fd, ipv4->ai_addr, ipv4->ai_addrlen);
                // errno is read only when connect returned nonzero, because || short-circuits;
                // EINPROGRESS means the handshake continues in the background.
                started = rc == 0 || errno == EINPROGRESS;
            }
            if (!started) {
                close(fd);
                fd = -1;
            }
        }
    }
    // The address used by connect points into this list, so it is freed only afterwards.
    freeaddrinfo(found);
    return fd;
}

// Writable, no error or hang-up, and no pending socket error: the connect
// has completed.
bool probe_connected(const struct pollfd& entry) {
    // A refused connect can show POLLOUT together with POLLERR or POLLHUP, so those bits rule it
    // out first.
    if ((entry.revents & POLLOUT) == 0 || (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    int pending = 0;
    socklen_t size = sizeof pending;
    return getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending == 0;
}

}  // namespace

discovery_error_t enumerate_local_tcp_urls(const discovery_custom_log_t* log, discovery_url_receiver_t receiver,
                                           void* user_data, uint32_t mask, int32_t* count) {
    // At most two probes, one per mask bit, in the order loopback then fixed host.
    probe_t probes[2];
    size_t probe_count = 0;
    if ((mask & DISCOVERY_MASK_TCP_LOOPBACK) != 0) probes[probe_count++] = {kLoopbackHost, -1};
    if ((mask & DISCOVERY_MASK_TCP_FIXED_ADDRESS) != 0) probes[probe_count++] = {kFixedPrivateHost, -1};
    if (probe_count == 0) return DISCOVERY_ERROR_NO_ERROR;

    // A probe whose start failed keeps socket -1.
    for (size_t i = 0; i < probe_count; ++i) probes[i].socket = start_probe(probes[i].host);

    // One wait for all probes together, then a look without waiting. poll,
    // not select: descriptors may lie above FD_SETSIZE in a busy host.
    sleep_whole_ms(kProbeWaitMs);
    struct pollfd entries[2];
    for (size_t i = 0; i < probe_count; ++i) entries[i] = {probes[i].socket, POLLOUT, 0};
    // poll ignores entries with a negative descriptor and leaves their revents 0; if poll itself
    // fails, every revents is cleared so that no probe counts as connected.
    if (poll(entries, probe_count, 0) < 0) {
        for (size_t i = 0; i < probe_count; ++i) entries[i].revents = 0;
    }

    discovery_error_t result = DISCOVERY_ERROR_NO_ERROR;
    for (size_t i = 0; i < probe_count; ++i) {
        // After the first error no further URL is reported, but the loop still runs to the end to
        // close every socket.
        if (result == DISCOVERY_ERROR_NO_ERROR && probes[i].socket >= 0 && probe_connected(entries[i])) {
            char url[DISCOVERY_URL_MAX + 1];
            int length = snprintf(url, sizeof url, "%s%s", kTcpScheme, probes[i].host);
            // A negative length is an encoding error; one above DISCOVERY_URL_MAX means snprintf
            // truncated the URL.
            if (length < 0 || length > DISCOVERY_URL_MAX) {
                discovery_log_failure(log, __FILE__, __LINE__, DISCOVERY_ERROR_INTERNAL, "enumerate_local_tcp_urls");
                result = DISCOVERY_ERROR_INTERNAL;
            } else {
                if (receiver != nullptr) receiver(url, user_data);
                if (count != nullptr) ++*count;
            }
        }
        if (probes[i].socket >= 0) close(probes[i].socket);
    }
    return result;
}

discovery_error_t enumerate_devices(const discovery_custom_log_t* log, discovery_url_receiver_t receiver,
                                    void* user_data, uint32_t mask) {
    int32_t count = 0;
    // Mask value 8 selects the local-socket step; its error ends the call before any probe, and
    // URLs it already handed out stay reported.
    if ((mask & DISCOVERY_MASK_LOCAL_SOCKETS) != 0) {
        discovery_error_t error = enumerate_KORVIprefixed_pipe_urls(log, receiver, user_data, &count);
        if (error != DISCOVERY_ERROR_NO_ERROR) {
            discovery_log_failure(log, __FILE__, __LINE__, error, "enumerate_devices");
            return error;
        }
    }
    // The whole mask is passed on; enumerate_local_tcp_urls picks out the TCP bits itself and
    // returns at once, without sleeping, when neither is set.
    discovery_error_t error = enumerate_local_tcp_urls(log, receiver, user_data, mask, &count);
    if (error != DISCOVERY_ERROR_NO_ERROR) {
        discovery_log_failure(log, __FILE__, __LINE__, error, "enumerate_devices");
    }
    return error;
}
