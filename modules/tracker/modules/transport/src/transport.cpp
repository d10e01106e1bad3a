// Platform-independent front end: forwarders that check their arguments,
// destruction and disconnecting a set of transports.
#include "transport.h"

#include "transport_log.h"

static const char* const kFile = "transport";

transport_error_t transport_connect(transport_t* transport, transport_mode_t mode, uint64_t timeout_us) {
    // A NULL transport has no log callback to report through, so the error comes back silently;
    // otherwise the call goes straight to the implementation's virtual method, and its result is
    // returned unchanged.
    return transport == nullptr ? TRANSPORT_ERROR_INVALID_PARAMETER : transport->connect(mode, timeout_us);
}

transport_error_t transport_listen(transport_t* transport, transport_on_accept_t on_accept,
                                   transport_on_disconnect_t on_disconnect, void* user) {
    return transport == nullptr ? TRANSPORT_ERROR_INVALID_PARAMETER : transport->listen(on_accept, on_disconnect, user);
}

transport_error_t transport_disconnect(transport_t* transport) {
    return transport == nullptr ? TRANSPORT_ERROR_INVALID_PARAMETER : transport->disconnect();
}

transport_error_t transport_disconnect_send(transport_t* transport) {
    return transport == nullptr ? TRANSPORT_ERROR_INVALID_PARAMETER : transport->disconnect_send();
}

transport_error_t transport_disconnect_client(transport_t* transport, int client) {
    return transport == nullptr ? TRANSPORT_ERROR_INVALID_PARAMETER : transport->disconnect_client(client);
}

transport_error_t transport_cancel_wait(transport_t* transport) {
    return transport == nullptr ? TRANSPORT_ERROR_INVALID_PARAMETER : transport->cancel_wait();
}

transport_error_t transport_send(transport_t* transport, const void* data, uint64_t length, int client) {
    if (transport == nullptr) {
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    // An empty or missing buffer is refused here and logged through the transport's own callback,
    // so no implementation ever sees a zero-length send.
    if (data == nullptr || length == 0) {
        TRANSPORT_LOG(transport, kFile, TRANSPORT_ERROR_INVALID_PARAMETER, "transport_send");
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    return transport->send(data, length, client);
}

transport_error_t transport_receive(transport_t* transport, uint64_t* length, void** data, int* client) {
    if (transport == nullptr) {
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    // client is passed on unchecked; only the length and data pointers are required here.
    if (length == nullptr || data == nullptr) {
        TRANSPORT_LOG(transport, kFile, TRANSPORT_ERROR_INVALID_PARAMETER, "transport_receive");
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    return transport->receive(length, data, client);
}

int transport_get_client_id(transport_t* transport) { return transport == nullptr ? -1 : transport->get_client_id(); }

transport_error_t transport_destroy(transport_t* transport) {
    if (transport == nullptr) {
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    // The object was built with placement new in the caller's storage, so only its destructor
    // runs; delete would free memory this code never allocated. The storage may be reused for a
    // new transport afterwards.
    transport->~transport_t();
    return TRANSPORT_ERROR_NO_ERROR;
}

// A count of zero or less does nothing.
void transport_disconnect_all(transport_t** transports, int count) {
    if (transports == nullptr) {
        return;
    }
    // NULL entries are skipped and each disconnect result is ignored, so one failure does not stop
    // the rest; no transport is destroyed.
    for (int i = 0; i < count; ++i) {
        if (transports[i] != nullptr) {
            transports[i]->disconnect();
        }
    }
}
