// POSIX factories: every URL scheme is served by the socket transport.
#include "transport.h"
#include "transport_factory_internal.h"
#include "transport_log.h"
#include "transport_socket_posix.h"

#include <new>
#include <stdint.h>
#include <string.h>

static const char* const kFile = "transport";

namespace {

// Every scheme the POSIX build accepts, all served by the socket transport; a URL must begin with
// one of them, compared byte for byte and case-sensitively.
const char* const kSocketSchemes[] = {"vam-tcp://", "knrp-tcp://", "korvi-ktp://", "korvi-fcsp://", "korvi-nrp://"};

bool has_socket_scheme(const char* url) {
    for (const char* scheme : kSocketSchemes) {
        if (strncmp(url, scheme, strlen(scheme)) == 0) {
            return true;
        }
    }
    return false;
}

static_assert(alignof(transport_socket_t) <= TRANSPORT_STORAGE_ALIGNMENT, "storage alignment too weak");
// The socket object and its receive area must fit in TRANSPORT_STORAGE_SIZE, so storage of that
// size (and suitably aligned) always passes the size check in transport_create.
static_assert(sizeof(transport_socket_t) + TRANSPORT_SOCKET_RECEIVE_SIZE <= TRANSPORT_STORAGE_SIZE,
              "a socket transport must fit the storage every caller gives");

}  // namespace

transport_error_t transport_create(transport_t** out, void* storage, size_t storage_size, const char* url,
                                   transport_log_callback_t log_callback, void* log_user) {
    // With no callback there is nowhere to log the refusal, so this case returns without a failure
    // line.
    if (log_callback == nullptr) {
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    if (out == nullptr || storage == nullptr || url == nullptr || !transport_storage_aligned(storage) ||
        !has_socket_scheme(url) || storage_size < sizeof(transport_socket_t) + TRANSPORT_SOCKET_RECEIVE_SIZE) {
        transport_log_failure(log_callback, log_user, kFile, __LINE__, TRANSPORT_ERROR_INVALID_PARAMETER,
                              "transport_create");
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    // Only the object's own bytes are zeroed before construction; the receive area behind it is
    // passed on with whatever it holds.
    memset(storage, 0, sizeof(transport_socket_t));
    uint8_t* area = static_cast<uint8_t*>(storage) + sizeof(transport_socket_t);
    transport_socket_t* transport =
        new (storage) transport_socket_t(url, area, storage_size - sizeof(transport_socket_t));
    transport->log_callback = log_callback;
    transport->log_user = log_user;
    *out = transport;
    return TRANSPORT_ERROR_NO_ERROR;
}

// Socket transports have no pipe name, so every call returns NULL.
const char* transport_get_pipe_name(transport_t*) { return nullptr; }
