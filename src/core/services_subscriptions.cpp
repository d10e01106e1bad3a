// What the engine service pushes on the subscription connection, and lending
// that connection's transport to the engine's wait.

#include "services_internal.h"

#include <cstring>

namespace {

// The result keeps the first dispatch error among all the messages of one chunk.
struct push_state {
    services_context_t* context;
    const services_receivers_t* receivers;
    services_error_t result;
};

// Called by the parser for each complete pushed message. It converts the message and calls the
// receiver synchronously, on the pump thread with the subscription mutex held.
void on_push(const fcsp_message_t* m, void* user_data) {
    push_state* s = static_cast<push_state*>(user_data);
    const services_receivers_t* r = s->receivers;
    switch (m->kind) {
        case FCSP_KIND_SUBSCRIPTION_HEADPOSE: {
            if (!r || !r->head_pose) return;  // no device to take it
            const fcsp_head_pose_t& wire = m->payload.head_pose;
            head_pose_data_t sample;
            std::memset(&sample, 0, sizeof sample);
            sample.timestamp_us = wire.timestamp_us;
            // A validity counts only when the wire value is exactly 1; any other value reads as
            // invalid.
            sample.position_validity = wire.position_validity == 1;
            for (int i = 0; i < 3; ++i) {
                sample.position[i] = wire.position[i];
                sample.rotation_validity[i] = wire.rotation_validity[i] == 1;
                sample.rotation[i] = wire.rotation[i];
            }
            r->head_pose(r->head_pose_user_data, &sample);
            return;
        }
        case FCSP_KIND_SUBSCRIPTION_DEVICE_LIST_CHANGE: {
            if (!r || !r->device_list_change) return;  // called for a device: dropped
            const fcsp_device_list_change_t& wire = m->payload.device_list_change;
            engine_device_list_change_t change;
            std::memset(&change, 0, sizeof change);
            change.value = wire.value;
            // The address is copied at its fixed size, and its last byte is forced to a
            // terminator.
            std::memcpy(change.address, wire.address, sizeof change.address);
            change.address[sizeof change.address - 1] = '\0';
            change.change = wire.change;
            // Values above 7 are clamped, so 12 arrives as 7.
            change.readiness = wire.readiness > 7 ? 7 : wire.readiness;
            r->device_list_change(r->device_list_user_data, &change);
            return;
        }
        // Each invalid operation is logged here, but only the first error of the chunk is kept.
        case FCSP_KIND_INVALID_OPERATION:
            SERVICES_LOG(s->context, SERVICES_ERROR_NOT_SUPPORTED, "services_process_subscriptions");
            if (s->result == SERVICES_ERROR_NO_ERROR) s->result = SERVICES_ERROR_NOT_SUPPORTED;
            return;
        default:
            // Unknown kinds are not logged here; the caller logs the kept error once for the
            // chunk.
            if (s->result == SERVICES_ERROR_NO_ERROR) s->result = SERVICES_ERROR_UNEXPECTED_MESSAGE_TYPE;
            return;
    }
}

}  // namespace

services_error_t services_process_subscriptions(services_context_t* c, const services_receivers_t* receivers) {
    if (!c || !c->subscription_mutex) return SERVICES_ERROR_NO_ERROR;
    // Lent out to a wait, or another thread is processing: nothing to do now.
    if (!sif_mutex_try_lock(c->subscription_mutex)) return SERVICES_ERROR_NO_ERROR;
    services_error_t result = SERVICES_ERROR_NO_ERROR;
    if (services_lost(c)) {
        result = SERVICES_ERROR_CONNECTION_FAILED;  // logged when it was found
    } else {
        transport_t* transport = c->subscription_transport;
        uint64_t length = 0;
        void* data = nullptr;
        // The first receive happens before the loop. With a batch of 16, the sixteenth chunk is
        // parsed and then the loop stops without a seventeenth receive.
        transport_error_t error = transport_receive(transport, &length, &data, nullptr);
        // What is left after the last chunk stays readable: the next wait
        // returns at once and the next pass reads on.
        for (int chunk = 1; error == TRANSPORT_ERROR_NO_ERROR && length > 0; ++chunk) {
            push_state state{c, receivers, SERVICES_ERROR_NO_ERROR};
            fcsp_error_t parsed = fcsp_parse_message(c->subscription_protocol, data, (size_t)length, on_push, &state);
            // A frame split across reads is normal: the rest comes later.
            if (parsed != FCSP_ERROR_NO_ERROR && parsed != FCSP_ERROR_NEED_MORE_DATA) {
                // A parse failure leaves the stream's framing unknown, so the connection is closed
                // after the failure is logged.
                SERVICES_LOG(c, SERVICES_ERROR_PROTOCOL, __func__);
                services_connection_lost(c, transport, __func__);
                result = SERVICES_ERROR_PROTOCOL;
                break;
            }
            // A dispatch error ends this pass but keeps the connection; unread data waits for the
            // next pass.
            if (state.result != SERVICES_ERROR_NO_ERROR) {
                SERVICES_LOG(c, state.result, __func__);
                result = state.result;
                break;
            }
            if (chunk == SERVICES_PROCESS_BATCH) break;
            error = transport_receive(transport, &length, &data, nullptr);
        }
        // After a break, error still holds the last successful receive, so the only loss found
        // here comes from a failed receive.
        if (error != TRANSPORT_ERROR_NO_ERROR) {
            services_connection_lost(c, transport, __func__);
            result = SERVICES_ERROR_CONNECTION_FAILED;
        }
    }
    // The mutex is released on every path once the try-lock has succeeded.
    sif_mutex_unlock(c->subscription_mutex);
    return result;
}

services_error_t services_wait_for_subscriptions(services_context_t* c, uint64_t timeout_us, bool* timed_out) {
    if (!c || !c->subscription_mutex) {
        SERVICES_LOG(c, SERVICES_ERROR_NOT_AVAILABLE, __func__);
        return SERVICES_ERROR_NOT_AVAILABLE;
    }
    // The wait holds the subscription mutex, so a concurrent services_process_subscriptions fails
    // its try-lock and returns at once.
    sif_scoped_lock lock(c->subscription_mutex);
    if (services_lost(c)) return SERVICES_ERROR_CONNECTION_FAILED;
    transport_t* transport = c->subscription_transport;
    transport_error_t error = transport_wait(&transport, 1, timeout_us, nullptr);
    if (error == TRANSPORT_ERROR_TIMED_OUT) {
        // Only true is ever stored, so the caller must set the flag to false beforehand.
        if (timed_out) *timed_out = true;
        return SERVICES_ERROR_NO_ERROR;
    }
    // Data is ready; timed_out is left untouched and reading is left to
    // services_process_subscriptions.
    if (error == TRANSPORT_ERROR_NO_ERROR) return SERVICES_ERROR_NO_ERROR;
    services_connection_lost(c, transport, __func__);
    return SERVICES_ERROR_CONNECTION_FAILED;
}

// The subscription mutex stays held from here to
// services_release_subscription_transport: a hand-over across calls the
// analysis cannot follow.
transport_t* services_acquire_subscription_transport(services_context_t* c) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    if (!c || !c->subscription_mutex) return nullptr;
    // A try-lock, so the engine's wait never blocks here; if a pass is running, NULL is returned.
    if (!sif_mutex_try_lock(c->subscription_mutex)) return nullptr;
    // A closed transport would add nothing to the wait but a failure.
    if (services_lost(c) || !c->subscription_transport) {
        sif_mutex_unlock(c->subscription_mutex);
        return nullptr;
    }
    // The flag lets a release without a matching acquire return without unlocking.
    c->subscription_transport_lent = 1;
    return c->subscription_transport;
}

void services_release_subscription_transport(services_context_t* c) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    // Without a lent transport this returns at once, so a second release or a release after a
    // failed acquire leaves the mutex alone.
    if (!c || !c->subscription_mutex || !c->subscription_transport_lent) return;
    c->subscription_transport_lent = 0;
    sif_mutex_unlock(c->subscription_mutex);
}
