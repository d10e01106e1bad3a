// The services client's life: initialisation, connection, reconnection and
// teardown.

#include "services_internal.h"

#include "failure_line.h"

#include <cstdio>
#include <cstring>

namespace {

// The URL falls back to an empty string when none was given. The client id is read from the
// subscription transport, which services_connect has connected before this runs.
fcsp_error_t build_initialize(services_context_t* c, int32_t transaction_id, fcsp_send_func_t send, void* user,
                              const void*) {
    return fcsp_request_initialize(c->command_protocol, transaction_id, c->url ? c->url : "",
                                   transport_get_client_id(c->subscription_transport), send, user);
}

fcsp_error_t build_headpose_start(services_context_t* c, int32_t transaction_id, fcsp_send_func_t send, void* user,
                                  const void*) {
    return fcsp_request_headpose_start(c->command_protocol, transaction_id, send, user);
}

fcsp_error_t build_device_list_changes_start(services_context_t* c, int32_t transaction_id, fcsp_send_func_t send,
                                             void* user, const void*) {
    return fcsp_request_device_list_changes_start(c->command_protocol, transaction_id, send, user);
}

// Both protocol contexts live in the context's own memory blocks and share one allocator. The log
// record is passed only when an fcsp log sink was given. If the first creation fails, the function
// returns before attempting the second.
fcsp_error_t create_protocols(services_context_t* c) {
    fcsp_error_t error =
        fcsp_context_create(&c->command_protocol, c->command_protocol_memory, sizeof c->command_protocol_memory,
                            &c->protocol_alloc, c->protocol_log.log_func ? &c->protocol_log : nullptr);
    if (error != FCSP_ERROR_NO_ERROR) {
        c->command_protocol = nullptr;
        return error;
    }
    error = fcsp_context_create(&c->subscription_protocol, c->subscription_protocol_memory,
                                sizeof c->subscription_protocol_memory, &c->protocol_alloc,
                                c->protocol_log.log_func ? &c->protocol_log : nullptr);
    // Nulling the failed handle keeps destroy_protocols from destroying something that was never
    // made.
    if (error != FCSP_ERROR_NO_ERROR) c->subscription_protocol = nullptr;
    return error;
}

// Nulls both handles, so a second call, as in a failed reconnection, does nothing.
void destroy_protocols(services_context_t* c) {
    if (c->command_protocol) fcsp_context_destroy(c->command_protocol);
    if (c->subscription_protocol) fcsp_context_destroy(c->subscription_protocol);
    c->command_protocol = nullptr;
    c->subscription_protocol = nullptr;
}

// Disconnects without destroying, so services_connect can connect the same transports again.
void disconnect_transports(services_context_t* c) {
    if (c->subscription_transport) transport_disconnect(c->subscription_transport);
    if (c->command_transport) transport_disconnect(c->command_transport);
}

// Renews one subscription after a reconnection: the request without the
// capability check, its failure logged under its own name and then as a
// connection failure. A failed renewal marks the connection lost, so that
// the next reconnection tries again instead of a subscription staying dead
// behind a client that looks connected.
services_error_t renew(services_context_t* c, services_build_t build, const char* function) {
    services_error_t error = services_exchange(c, build, nullptr, nullptr, true, function);
    if (error != SERVICES_ERROR_NO_ERROR) {
        __atomic_store_n(&c->connection_lost, 1, __ATOMIC_RELEASE);
        SERVICES_LOG(c, SERVICES_ERROR_CONNECTION_FAILED, "services_reconnect");
        return SERVICES_ERROR_CONNECTION_FAILED;
    }
    return SERVICES_ERROR_NO_ERROR;
}

}  // namespace

// Stays silent when there is no context or log sink, or when the line cannot be formatted.
void services_log_failure(const services_context_t* c, const char* file, int line, services_error_t error,
                          const char* function) {
    if (!c || !c->sinks.log) return;
    char text[KORVI_FAILURE_LINE_SIZE];
    if (korvi_format_failure_line(text, file, line, string_from_services_error(error), (uint32_t)error, function))
        c->sinks.log(c->sinks.user_data, SERVICES_LOG_LEVEL, text);
}

// The acquire load pairs with the release stores that set or clear the flag, so a reader that sees
// the change also sees the writes made before it.
bool services_lost(const services_context_t* c) { return __atomic_load_n(&c->connection_lost, __ATOMIC_ACQUIRE) != 0; }

void services_clear_lost(services_context_t* c) { __atomic_store_n(&c->connection_lost, 0, __ATOMIC_RELEASE); }

// The exchange returns the old value, so among concurrent reports of one loss only the first logs.
// Later reports just disconnect their transport until the flag is cleared.
void services_connection_lost(services_context_t* c, transport_t* transport, const char* function) {
    if (transport) transport_disconnect(transport);
    if (__atomic_exchange_n(&c->connection_lost, 1, __ATOMIC_ACQ_REL) == 0)
        SERVICES_LOG(c, SERVICES_ERROR_CONNECTION_FAILED, function);
}

// The command transport connects first; if it fails, the subscription transport is not tried, and
// either failure disconnects both.
services_error_t services_connect(services_context_t* c) {
    if (transport_connect(c->command_transport, (transport_mode_t)SERVICES_TRANSPORT_MODE_COMMANDS,
                          SERVICES_CONNECT_TIMEOUT_US) != TRANSPORT_ERROR_NO_ERROR ||
        transport_connect(c->subscription_transport, (transport_mode_t)SERVICES_TRANSPORT_MODE_SUBSCRIPTIONS,
                          SERVICES_CONNECT_TIMEOUT_US) != TRANSPORT_ERROR_NO_ERROR) {
        SERVICES_LOG(c, SERVICES_ERROR_NOT_AVAILABLE, "connect");
        disconnect_transports(c);
        return SERVICES_ERROR_NOT_AVAILABLE;
    }
    // The reply's capability flags land in the context (services_exchange).
    if (services_exchange(c, build_initialize, nullptr, nullptr, false, "connect") != SERVICES_ERROR_NO_ERROR) {
        SERVICES_LOG(c, SERVICES_ERROR_NOT_AVAILABLE, "connect");
        // Half a session is no session: requests must not reach a service
        // that never saw the initialisation.
        disconnect_transports(c);
        return SERVICES_ERROR_NOT_AVAILABLE;
    }
    // The lost flag is cleared only once both transports are up and the service has answered the
    // initialisation.
    services_clear_lost(c);
    return SERVICES_ERROR_NO_ERROR;
}

services_error_t services_init_with_sinks(services_context_t* c, const services_sinks_t* sinks, const char* url) {
    if (!c) return SERVICES_ERROR_INTERNAL;
    // Zeroing first leaves every handle null, which lets services_term run on a context built only
    // partway.
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    if (sinks) c->sinks = *sinks;
    c->url = url;
    // alloc, free and transport_log are required; log and fcsp_log may be absent.
    if (!c->sinks.alloc || !c->sinks.free || !c->sinks.transport_log) {
        SERVICES_LOG(c, SERVICES_ERROR_INTERNAL, "services_init");
        return SERVICES_ERROR_INTERNAL;
    }

    c->sif = sif_context_create(2, 0, 0, c->sif_memory, sizeof c->sif_memory);
    // Each step runs only if the previous one succeeded, so a null subscription mutex covers every
    // failure in this chain.
    if (c->sif) c->command_mutex = sif_mutex_create(c->sif);
    if (c->command_mutex) c->subscription_mutex = sif_mutex_create(c->sif);
    if (!c->subscription_mutex) {
        // services_term leaves the sinks in place, so the log call after it still reaches the log
        // sink.
        services_term(c);
        SERVICES_LOG(c, SERVICES_ERROR_INTERNAL, "services_init");
        return SERVICES_ERROR_INTERNAL;
    }

    bool ok =
        transport_create(&c->command_transport, c->command_transport_memory, sizeof c->command_transport_memory,
                         SERVICES_ENDPOINT_URL, c->sinks.transport_log, c->sinks.user_data) == TRANSPORT_ERROR_NO_ERROR;
    // A failed create resets the handle so that services_term skips it; the subscription transport
    // is then not created at all.
    if (!ok) c->command_transport = nullptr;
    ok = ok && transport_create(&c->subscription_transport, c->subscription_transport_memory,
                                sizeof c->subscription_transport_memory, SERVICES_ENDPOINT_URL, c->sinks.transport_log,
                                c->sinks.user_data) == TRANSPORT_ERROR_NO_ERROR;
    if (ok) {
        c->subscription_transport_lent = 0;
        // The protocol allocator and log are filled from the sinks here, before create_protocols
        // reads them.
        c->protocol_log.user_data = c->sinks.user_data;
        c->protocol_log.log_func = c->sinks.fcsp_log;
        c->protocol_alloc.user_data = c->sinks.user_data;
        c->protocol_alloc.alloc_func = c->sinks.alloc;
        c->protocol_alloc.free_func = c->sinks.free;
        ok = create_protocols(c) == FCSP_ERROR_NO_ERROR;
    }
    ok = ok && services_connect(c) == SERVICES_ERROR_NO_ERROR;
    // Any failure from transport creation through the first connection ends in a full teardown and
    // NOT_AVAILABLE.
    if (!ok) {
        services_term(c);
        SERVICES_LOG(c, SERVICES_ERROR_NOT_AVAILABLE, "services_init");
        return SERVICES_ERROR_NOT_AVAILABLE;
    }
    return SERVICES_ERROR_NO_ERROR;
}

// Each mutex is taken only when it exists (a failed initialisation leaves
// them out), which the analysis cannot follow.
services_error_t services_term(services_context_t* c) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    // A null context is a no-op; the function returns success in every case.
    if (!c) return SERVICES_ERROR_NO_ERROR;
    // Command mutex first, as in reconnection, so the two cannot deadlock.
    sif_mutex_t* command = c->command_mutex;
    sif_mutex_t* subscription = c->subscription_mutex;
    if (command) sif_mutex_lock(command);
    if (subscription) sif_mutex_lock(subscription);

    // Teardown runs with both mutexes held, so a reconnection, which takes the same two, cannot
    // interleave with it.
    destroy_protocols(c);
    if (c->subscription_transport) {
        transport_disconnect(c->subscription_transport);
        transport_destroy(c->subscription_transport);
        c->subscription_transport = nullptr;
    }
    if (c->command_transport) {
        transport_disconnect(c->command_transport);
        transport_destroy(c->command_transport);
        c->command_transport = nullptr;
    }
    // Clearing the features and subscription flags makes services_supports_feature answer false
    // afterwards.
    std::memset(c->features, 0, sizeof c->features);
    c->head_pose_subscribed = 0;
    c->device_list_changes_subscribed = 0;
    c->subscription_transport_lent = 0;

    if (subscription) sif_mutex_unlock(subscription);
    if (command) sif_mutex_unlock(command);
    // The mutexes are destroyed only after both are unlocked. The sinks, the url and the lost flag
    // are left as they are.
    if (command) sif_mutex_destroy(command);
    if (subscription) sif_mutex_destroy(subscription);
    c->command_mutex = nullptr;
    c->subscription_mutex = nullptr;
    if (c->sif) sif_context_destroy(c->sif);
    c->sif = nullptr;
    return SERVICES_ERROR_NO_ERROR;
}

services_error_t services_reconnect(services_context_t* c) {
    // A context whose initialisation never created both mutexes cannot be reconnected.
    if (!c || !c->command_mutex || !c->subscription_mutex) {
        SERVICES_LOG(c, SERVICES_ERROR_CONNECTION_FAILED, "services_reconnect");
        return SERVICES_ERROR_CONNECTION_FAILED;
    }
    sif_scoped_lock command(c->command_mutex);
    sif_scoped_lock subscription(c->subscription_mutex);

    // The protocols are rebuilt from scratch. If that fails, the second destroy removes whichever
    // one was made, leaving the client with none.
    destroy_protocols(c);
    if (create_protocols(c) != FCSP_ERROR_NO_ERROR) {
        destroy_protocols(c);
        SERVICES_LOG(c, SERVICES_ERROR_CONNECTION_FAILED, "services_reconnect");
        return SERVICES_ERROR_CONNECTION_FAILED;
    }
    disconnect_transports(c);
    if (services_connect(c) != SERVICES_ERROR_NO_ERROR) {
        // Marking the connection lost keeps services_is_connected false until a later reconnection
        // succeeds.
        __atomic_store_n(&c->connection_lost, 1, __ATOMIC_RELEASE);
        SERVICES_LOG(c, SERVICES_ERROR_CONNECTION_FAILED, "services_reconnect");
        return SERVICES_ERROR_CONNECTION_FAILED;
    }
    // Only subscriptions active before the loss are renewed, head pose first. A failed head-pose
    // renewal returns before the device-list one is tried, and both subscription flags stay set,
    // so a later reconnection tries both again.
    if (c->head_pose_subscribed && renew(c, build_headpose_start, "headpose_start") != SERVICES_ERROR_NO_ERROR)
        return SERVICES_ERROR_CONNECTION_FAILED;
    if (c->device_list_changes_subscribed &&
        renew(c, build_device_list_changes_start, "device_list_change_start") != SERVICES_ERROR_NO_ERROR)
        return SERVICES_ERROR_CONNECTION_FAILED;
    return SERVICES_ERROR_NO_ERROR;
}

bool services_supports_feature(const services_context_t* c, services_feature_t feature) {
    // The unsigned cast makes a negative feature index fail the range check too.
    if (!c || (unsigned)feature >= SERVICES_FEATURE_COUNT) return false;
    return c->features[feature] != 0;
}

// After services_term the command transport is null, so this returns false even if the lost flag
// is clear.
bool services_is_connected(const services_context_t* c) { return c && c->command_transport && !services_lost(c); }
