// Windows factories: network URLs are served by the TCP transport, local
// endpoints by the named-pipe transport.
#include <winsock2.h>
#include <windows.h>

#include <new>
#include <stdint.h>
#include <string.h>

#include "transport.h"
#include "transport_factory_internal.h"
#include "transport_log.h"
#include "transport_pipe_win.h"
#include "transport_tcp_win.h"

static const char* const kFile = "transport";

namespace {

// Network schemes go to TCP and local endpoints to named pipes; a URL matching neither list is
// refused as an invalid parameter.
const char* const kTcpSchemes[] = {"vam-tcp://", "knrp-tcp://"};
const char* const kPipeSchemes[] = {"korvi-ktp://", "korvi-fcsp://", "korvi-nrp://"};

// Taking the array by reference lets N follow from each scheme table, so the loop needs no
// separate length.
template <size_t N>
bool has_scheme(const char* url, const char* const (&schemes)[N]) {
    for (const char* scheme : schemes) {
        if (strncmp(url, scheme, strlen(scheme)) == 0) {
            return true;
        }
    }
    return false;
}

static_assert(alignof(transport_tcp_t) <= TRANSPORT_STORAGE_ALIGNMENT, "storage alignment too weak");
static_assert(alignof(transport_pipe_t) <= TRANSPORT_STORAGE_ALIGNMENT, "storage alignment too weak");
// A TCP transport needs no area behind it, while a pipe transport needs at least
// TRANSPORT_PIPE_AREA_MIN bytes after the object.
static_assert(sizeof(transport_tcp_t) <= TRANSPORT_STORAGE_SIZE,
              "a TCP transport must fit the storage every caller gives");
static_assert(sizeof(transport_pipe_t) + TRANSPORT_PIPE_AREA_MIN <= TRANSPORT_STORAGE_SIZE,
              "a pipe transport must fit the storage every caller gives");

// Logs the failure line with the caller's line number and returns the same error, so each refusal
// below fits in one return statement.
transport_error_t refuse(transport_log_callback_t log_callback, void* log_user, int line, transport_error_t error) {
    transport_log_failure(log_callback, log_user, kFile, line, error, "transport_create");
    return error;
}

}  // namespace

transport_error_t transport_create(transport_t** out, void* storage, size_t storage_size, const char* url,
                                   transport_log_callback_t log_callback, void* log_user) {
    // With no callback there is nowhere to log the refusal, so this case returns without a failure
    // line.
    if (log_callback == nullptr) {
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    if (out == nullptr || storage == nullptr || url == nullptr || !transport_storage_aligned(storage)) {
        return refuse(log_callback, log_user, __LINE__, TRANSPORT_ERROR_INVALID_PARAMETER);
    }
    transport_t* transport = nullptr;
    if (has_scheme(url, kTcpSchemes)) {
        // Storage too small for TCP is reported as BUFFER_TOO_SMALL, whereas storage too small for
        // a pipe is reported as INVALID_PARAMETER.
        if (storage_size < sizeof(transport_tcp_t)) {
            return refuse(log_callback, log_user, __LINE__, TRANSPORT_ERROR_BUFFER_TOO_SMALL);
        }
        WSADATA data;
        // Winsock is started before anything is built; if it fails, the storage is left untouched
        // and *out is not written.
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            return refuse(log_callback, log_user, __LINE__, TRANSPORT_ERROR_INTERNAL);
        }
        // Only the object's bytes are zeroed; TCP keeps no area after the object.
        memset(storage, 0, sizeof(transport_tcp_t));
        transport = new (storage) transport_tcp_t(url);
    } else if (has_scheme(url, kPipeSchemes)) {
        if (storage_size < sizeof(transport_pipe_t) + TRANSPORT_PIPE_AREA_MIN) {
            return refuse(log_callback, log_user, __LINE__, TRANSPORT_ERROR_INVALID_PARAMETER);
        }
        memset(storage, 0, sizeof(transport_pipe_t));
        uint8_t* area = static_cast<uint8_t*>(storage) + sizeof(transport_pipe_t);
        // The pipe's area is everything after the object, e.g. 4096 bytes of storage minus
        // sizeof(transport_pipe_t).
        transport = new (storage) transport_pipe_t(url, area, storage_size - sizeof(transport_pipe_t));
    } else {
        return refuse(log_callback, log_user, __LINE__, TRANSPORT_ERROR_INVALID_PARAMETER);
    }
    // Both successful branches have set transport by this point, because the else branch has
    // already returned.
    transport->log_callback = log_callback;
    transport->log_user = log_user;
    *out = transport;
    return TRANSPORT_ERROR_NO_ERROR;
}

const char* transport_get_pipe_name(transport_t* transport) {
    // Only pipe transports carry a name; the type check keeps the static_cast from being applied
    // to a TCP transport.
    if (transport == nullptr || transport->get_type() != TRANSPORT_TYPE_PIPE) {
        return nullptr;
    }
    return static_cast<transport_pipe_t*>(transport)->listening_pipe_name();
}
