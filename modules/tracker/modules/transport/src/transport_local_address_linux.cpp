#include "transport_local_address.h"

#include <stddef.h>
#include <string.h>

int transport_local_address(const char* name, struct sockaddr_un* address, socklen_t* length)
{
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
