#include "transport_local_address.h"

#include <stddef.h>
#include <string.h>

int transport_local_address(const char* name, struct sockaddr_un* address, socklen_t* length) {
    // Abstract namespace: a NUL byte, then the name's bytes without a terminator.
    size_t name_length = strlen(name);
    if (name_length > sizeof(address->sun_path) - 1) {
        return -1;
    }
    memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    address->sun_path[0] = '\0';
    memcpy(address->sun_path + 1, name, name_length);
    *length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + name_length);
    return 0;
}

// Sends pass MSG_NOSIGNAL, so sockets need no option against the broken-pipe signal.
int transport_socket_options(int /*fd*/) { return 0; }

// A refused abstract endpoint may be a service whose queue is full or that is
// still starting: the connect rules retry it.
bool transport_local_refusal_is_final() { return false; }

// An abstract name disappears with its last socket.
void transport_local_remove(const struct sockaddr_un* /*address*/, socklen_t /*length*/) {}

// Abstract names have no permissions.
int transport_local_open_to_all(const struct sockaddr_un* /*address*/, socklen_t /*length*/) { return 0; }
