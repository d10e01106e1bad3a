// Requests to the engine service and the wait for their replies.

#include "services_internal.h"
#include "text_copy.h"

#include <cstring>

#ifdef _WIN32
#include "display_device.h"  // the Windows display query (local enumeration's library)
#endif

namespace {

// Carries the command transport into the protocol's send callback and brings back the send
// outcome, which services_exchange inspects once the build returns.
struct send_state {
    transport_t* transport;
    transport_error_t result;
};

// Records what the transport made of the frame.
void send_frame(const void* frame, size_t size, void* user_data) {
    send_state* s = static_cast<send_state*>(user_data);
    if (size == 0) {
        s->result = TRANSPORT_ERROR_INVALID_PARAMETER;
        return;
    }
    // Each call overwrites the result, so if a build sends in several calls only the last outcome
    // survives.
    s->result = transport_send(s->transport, frame, size, -1);
}

// Parse state for one received chunk: expected is the request's transaction id, output is where a
// matching reply is delivered, and result carries the mapped error back to receive_response.
struct reply_state {
    services_context_t* context;
    int32_t expected;
    services_reply_output* output;
    bool received;
    bool stale;  // a reply to another (earlier) request was skipped
    services_error_t result;
};

// Stores each capability as 0 or 1; run_request checks these before every request, so a feature
// the initialise reply did not report fails as NOT_SUPPORTED without anything being sent.
void take_capabilities(services_context_t* c, const fcsp_capabilities_t& caps) {
    c->features[SERVICES_FEATURE_HEAD_POSE] = caps.head_pose != 0;
    c->features[SERVICES_FEATURE_DISPLAY_INFO] = caps.display_info != 0;
    c->features[SERVICES_FEATURE_STREAM_STATUS] = caps.stream_status != 0;
    c->features[SERVICES_FEATURE_DEVICE_LISTING] = caps.device_listing != 0;
    c->features[SERVICES_FEATURE_FW_UPGRADE] = caps.fw_upgrade != 0;
    c->features[SERVICES_FEATURE_DEVICE_LIST_CHANGES] = caps.device_list_changes != 0;
    c->features[SERVICES_FEATURE_STATISTICS] = caps.statistics != 0;
}

// Each wire record becomes a zeroed device whose texts are copied into its fixed-size fields, and
// it is handed to the receiver at once, on the requesting thread with the command mutex held.
// Without a receiver the list is dropped, but the request still succeeds.
void hand_out_devices(const fcsp_list_devices_response_t& list, services_reply_output* output) {
    if (!output || !output->device_receiver) return;
    for (int32_t i = 0; i < list.count; ++i) {
        const fcsp_device_info_t& d = list.devices[i];
        korvi_enumerated_device_t device;
        std::memset(&device, 0, sizeof device);
        korvi_copy_text(device.text_0, sizeof device.text_0, d.text_0);
        korvi_copy_text(device.text_1, sizeof device.text_1, d.text_1);
        korvi_copy_text(device.text_2, sizeof device.text_2, d.text_2);
        korvi_copy_text(device.text_3, sizeof device.text_3, d.text_3);
        korvi_copy_text(device.text_4, sizeof device.text_4, d.text_4);
        korvi_copy_text(device.text_5, sizeof device.text_5, d.text_5);
        // Readiness above 7 is clamped, so a wire value of 9 arrives as 7.
        device.readiness = d.readiness > 7 ? 7 : d.readiness;
        output->device_receiver(&device, output->device_receiver_user_data);
    }
}

// Only on Windows, with a nonzero display id and a name the lookup finds, is the output filled and
// NO_ERROR returned. Every other case yields NOT_AVAILABLE, even though the service itself
// reported success.
services_error_t display_info_result(const fcsp_display_info_response_t& reply, services_reply_output* output) {
#ifdef _WIN32
    if (output && output->display_info && reply.display_id) {
        char name[64];
        if (find_display_device_name(name, sizeof name, reply.display_id)) {
            std::memcpy(output->display_info->name, name, sizeof name);
            output->display_info->name[sizeof name - 1] = '\0';
            output->display_info->value_1 = reply.value_1;
            output->display_info->value_2 = reply.value_2;
            return SERVICES_ERROR_NO_ERROR;
        }
    }
#else
    (void)reply;
    (void)output;
#endif
    // Without the platform's display lookup the output stays untouched.
    return SERVICES_ERROR_NOT_AVAILABLE;
}

// Called by the parser for each complete message in the chunk. Only the first message with the
// expected id is mapped; any that follow in the same chunk are ignored.
void on_reply(const fcsp_message_t* m, void* user_data) {
    reply_state* s = static_cast<reply_state*>(user_data);
    if (s->received) return;  // the first reply for the transaction counts
    if (m->transaction_id != s->expected) {
        // A late reply to an earlier request: skipping it keeps later
        // requests from each reading the reply before their own.
        s->stale = true;
        return;
    }
    s->received = true;
    switch (m->kind) {
        case FCSP_KIND_INVALID_OPERATION: s->result = SERVICES_ERROR_NOT_SUPPORTED; break;
        // Capabilities are stored before the operation error is looked at, so even an initialise
        // reply that reports failure updates the features.
        case FCSP_KIND_RESPONSE_INITIALIZE:
            take_capabilities(s->context, m->payload.initialize_response.capabilities);
            s->result = services_error_from_fcsp_op_error(m->payload.initialize_response.operation_error);
            break;
        case FCSP_KIND_RESPONSE_HEADPOSE_START:
        case FCSP_KIND_RESPONSE_HEADPOSE_STOP:
        case FCSP_KIND_RESPONSE_DEVICE_LIST_CHANGES_START:
        case FCSP_KIND_RESPONSE_DEVICE_LIST_CHANGES_STOP:
        case FCSP_KIND_RESPONSE_SET_FW_UPGRADE_ALLOWED:
        case FCSP_KIND_RESPONSE_SEND_STATISTICS:
            s->result = services_error_from_fcsp_op_error(m->payload.operation_error);
            break;
        case FCSP_KIND_RESPONSE_GET_DISPLAY_INFO:
            s->result = services_error_from_fcsp_op_error(m->payload.display_info.operation_error);
            // The display lookup runs only when the service reported success; otherwise the mapped
            // service error is returned and the output is not touched.
            if (s->result == SERVICES_ERROR_NO_ERROR)
                s->result = display_info_result(m->payload.display_info, s->output);
            break;
        case FCSP_KIND_RESPONSE_LIST_DEVICES:
            s->result = services_error_from_fcsp_op_error(m->payload.list_devices.operation_error);
            if (s->result == SERVICES_ERROR_NO_ERROR) hand_out_devices(m->payload.list_devices, s->output);
            break;
        // This reply carries nothing to check, so the result stays NO_ERROR.
        case FCSP_KIND_RESPONSE_NOTIFY_STREAM_STATUS: break;
        default: s->result = SERVICES_ERROR_UNEXPECTED_MESSAGE_TYPE; break;
    }
}

// Waits up to the reply deadline for the reply with the expected transaction
// id, polling in short waits so that a failed transport is noticed early.
services_error_t receive_response(services_context_t* c, int32_t expected, services_reply_output* output,
                                  const char* function) {
    // The deadline is fixed once, so stale replies and empty reads do not extend the wait. With a
    // 3 s timeout and 50 ms polls, that is about 60 polls at most.
    const uint64_t deadline = sif_get_timestamp_us(c->sif) + SERVICES_REPLY_TIMEOUT_US;
    while (sif_get_timestamp_us(c->sif) < deadline) {
        transport_t* transport = c->command_transport;
        transport_error_t error = transport_wait(&transport, 1, SERVICES_REPLY_POLL_US, nullptr);
        if (error == TRANSPORT_ERROR_TIMED_OUT) continue;
        uint64_t length = 0;
        void* data = nullptr;
        // The receive runs only after the wait reports data. A failure of either the wait or the
        // receive counts as the service being gone, and the command transport is closed.
        if (error == TRANSPORT_ERROR_NO_ERROR) error = transport_receive(transport, &length, &data, nullptr);
        if (error != TRANSPORT_ERROR_NO_ERROR) {
            services_connection_lost(c, transport, function);
            return SERVICES_ERROR_CONNECTION_FAILED;
        }
        if (length == 0) continue;

        // The state is fresh for each read. A chunk holding only stale replies therefore leaves
        // received false, and the loop keeps waiting.
        reply_state state{c, expected, output, false, false, SERVICES_ERROR_NO_ERROR};
        fcsp_error_t parsed = fcsp_parse_message(c->command_protocol, data, (size_t)length, on_reply, &state);
        // One line per chunk, however many stale replies it held.
        if (state.stale) SERVICES_LOG(c, SERVICES_ERROR_UNEXPECTED_TRANSACTION_ID, function);
        if (parsed == FCSP_ERROR_INVALID_PARAMETER || parsed == FCSP_ERROR_INVALID_DATA) {
            // No telling where the next frame starts: the connection is done.
            services_connection_lost(c, transport, function);
            // If the broken chunk still delivered a failing reply, that error is returned; a
            // successful reply in a broken chunk still yields PROTOCOL.
            return state.received && state.result != SERVICES_ERROR_NO_ERROR ? state.result : SERVICES_ERROR_PROTOCOL;
        }
        // A partial frame after the reply stays buffered for the next read.
        if (state.received) return state.result;
    }
    // A timeout does not mark the connection lost, so the next request tries the same transport
    // again.
    return SERVICES_ERROR_SERVICE_NO_RESPONSE;
}

// One operation's gate and builder. A null exchange_name makes failures after the capability check
// carry the caller's function name.
struct request_step {
    services_feature_t feature;
    services_build_t build;
    const char* exchange_name;  // names the failures after the capability check
};

// The request pattern: the command mutex, the capability check, the
// exchange, and on success the request's after-effect.
services_error_t run_request(services_context_t* c, const request_step& step, const void* arguments,
                             services_reply_output* output, bool log, const char* function, uint8_t* flag = nullptr,
                             uint8_t flag_value = 0) {
    if (!c || !c->command_mutex) {
        // Never connected or torn down: no capability is there.
        if (log) SERVICES_LOG(c, SERVICES_ERROR_NOT_SUPPORTED, function);
        return SERVICES_ERROR_NOT_SUPPORTED;
    }
    sif_scoped_lock lock(c->command_mutex);
    // Features are read under the command mutex, the same mutex that connection setup holds while
    // the initialise reply writes them.
    if (!c->features[step.feature]) {
        if (log) SERVICES_LOG(c, SERVICES_ERROR_NOT_SUPPORTED, function);
        return SERVICES_ERROR_NOT_SUPPORTED;
    }
    // The loss was logged once when it was found.
    if (services_lost(c)) return SERVICES_ERROR_CONNECTION_FAILED;
    // Only the head pose start and device list change start steps name their exchange failures
    // with a short name; all other steps use the caller's __func__.
    services_error_t error =
        services_exchange(c, step.build, arguments, output, log, step.exchange_name ? step.exchange_name : function);
    // The subscription flag changes only on success; a failed start or stop leaves it as it was.
    if (error == SERVICES_ERROR_NO_ERROR && flag) *flag = flag_value;
    return error;
}

fcsp_error_t build_headpose_start(services_context_t* c, int32_t id, fcsp_send_func_t send, void* user, const void*) {
    return fcsp_request_headpose_start(c->command_protocol, id, send, user);
}
fcsp_error_t build_headpose_stop(services_context_t* c, int32_t id, fcsp_send_func_t send, void* user, const void*) {
    return fcsp_request_headpose_stop(c->command_protocol, id, send, user);
}
fcsp_error_t build_device_list_changes_start(services_context_t* c, int32_t id, fcsp_send_func_t send, void* user,
                                             const void*) {
    return fcsp_request_device_list_changes_start(c->command_protocol, id, send, user);
}
fcsp_error_t build_device_list_changes_stop(services_context_t* c, int32_t id, fcsp_send_func_t send, void* user,
                                            const void*) {
    return fcsp_request_device_list_changes_stop(c->command_protocol, id, send, user);
}
fcsp_error_t build_get_display_info(services_context_t* c, int32_t id, fcsp_send_func_t send, void* user, const void*) {
    return fcsp_request_get_display_info(c->command_protocol, id, send, user);
}
fcsp_error_t build_list_devices(services_context_t* c, int32_t id, fcsp_send_func_t send, void* user, const void*) {
    return fcsp_request_list_devices(c->command_protocol, id, send, user);
}
fcsp_error_t build_set_fw_upgrade_allowed(services_context_t* c, int32_t id, fcsp_send_func_t send, void* user,
                                          const void* arguments) {
    // The arguments must point to an int32_t; services_set_fw_upgrade_allowed passes 0 or 1.
    return fcsp_request_set_fw_upgrade_allowed(c->command_protocol, id, *static_cast<const int32_t*>(arguments), send,
                                               user);
}

struct statistics_arguments {
    const char* text_1;
    const char* text_2;
};
fcsp_error_t build_send_statistics(services_context_t* c, int32_t id, fcsp_send_func_t send, void* user,
                                   const void* arguments) {
    const statistics_arguments* a = static_cast<const statistics_arguments*>(arguments);
    return fcsp_request_send_statistics(c->command_protocol, id, a->text_1, a->text_2, send, user);
}

struct stream_status_arguments {
    const int32_t* started;
    int32_t started_count;
    const int32_t* stopped;
    int32_t stopped_count;
};
fcsp_error_t build_notify_stream_status(services_context_t* c, int32_t id, fcsp_send_func_t send, void* user,
                                        const void* arguments) {
    const stream_status_arguments* a = static_cast<const stream_status_arguments*>(arguments);
    return fcsp_request_notify_stream_status(c->command_protocol, id, a->started, a->started_count, a->stopped,
                                             a->stopped_count, send, user);
}

// The operations, by the capability that gates each.
const request_step headpose_start_step = {SERVICES_FEATURE_HEAD_POSE, build_headpose_start, "headpose_start"};
const request_step headpose_stop_step = {SERVICES_FEATURE_HEAD_POSE, build_headpose_stop, nullptr};
const request_step list_changes_start_step = {SERVICES_FEATURE_DEVICE_LIST_CHANGES, build_device_list_changes_start,
                                              "device_list_change_start"};
// Stopping device list changes is gated by the listing capability, while starting them needs the
// change capability.
const request_step list_changes_stop_step = {SERVICES_FEATURE_DEVICE_LISTING, build_device_list_changes_stop, nullptr};
const request_step display_info_step = {SERVICES_FEATURE_DISPLAY_INFO, build_get_display_info, nullptr};
const request_step list_devices_step = {SERVICES_FEATURE_DEVICE_LISTING, build_list_devices, nullptr};
const request_step fw_upgrade_step = {SERVICES_FEATURE_FW_UPGRADE, build_set_fw_upgrade_allowed, nullptr};
const request_step statistics_step = {SERVICES_FEATURE_STATISTICS, build_send_statistics, nullptr};
const request_step stream_status_step = {SERVICES_FEATURE_STREAM_STATUS, build_notify_stream_status, nullptr};

}  // namespace

// Runs under the command mutex held by the caller, so the increment and the reply wait for that id
// are never interleaved with another request.
services_error_t services_exchange(services_context_t* c, services_build_t build, const void* arguments,
                                   services_reply_output* output, bool log, const char* function) {
    // The counter wraps instead of overflowing.
    c->transaction_id = (int32_t)((uint32_t)c->transaction_id + 1u);
    const int32_t transaction_id = c->transaction_id;
    send_state sent{c->command_transport, TRANSPORT_ERROR_NO_ERROR};
    if (build(c, transaction_id, send_frame, &sent, arguments) != FCSP_ERROR_NO_ERROR) {
        // Nothing was sent, so there is no reply to wait for.
        if (log) SERVICES_LOG(c, SERVICES_ERROR_INTERNAL, function);
        return SERVICES_ERROR_INTERNAL;
    }
    // A connection failure on send marks the service gone here; a failure from the build itself
    // was handled above.
    if (sent.result == TRANSPORT_ERROR_CONNECTION_FAILED) {
        services_connection_lost(c, nullptr, function);  // logs the loss once
        return SERVICES_ERROR_CONNECTION_FAILED;
    }
    // Any other send failure is reported as UNKNOWN and does not mark the connection lost.
    if (sent.result != TRANSPORT_ERROR_NO_ERROR) {
        if (log) SERVICES_LOG(c, SERVICES_ERROR_UNKNOWN, function);
        return SERVICES_ERROR_UNKNOWN;
    }
    // The reply must carry the id just assigned; replies to earlier ids are skipped as stale.
    services_error_t error = receive_response(c, transaction_id, output, function);
    // A lost connection was logged (once) where it was found.
    if (error != SERVICES_ERROR_NO_ERROR && error != SERVICES_ERROR_CONNECTION_FAILED && log)
        SERVICES_LOG(c, error, function);
    return error;
}

services_error_t services_headpose_start(services_context_t* c) {
    // With a null context no flag is passed, and run_request returns NOT_SUPPORTED before the flag
    // would be used.
    return run_request(c, headpose_start_step, nullptr, nullptr, true, __func__, c ? &c->head_pose_subscribed : nullptr,
                       1);
}

services_error_t services_headpose_stop(services_context_t* c) {
    return run_request(c, headpose_stop_step, nullptr, nullptr, true, __func__, c ? &c->head_pose_subscribed : nullptr,
                       0);
}

services_error_t services_device_list_change_start(services_context_t* c) {
    return run_request(c, list_changes_start_step, nullptr, nullptr, true, __func__,
                       c ? &c->device_list_changes_subscribed : nullptr, 1);
}

services_error_t services_device_list_change_stop(services_context_t* c) {
    return run_request(c, list_changes_stop_step, nullptr, nullptr, true, __func__,
                       c ? &c->device_list_changes_subscribed : nullptr, 0);
}

services_error_t services_get_display_info(services_context_t* c, korvi_display_info_t* info) {
    // A null info leaves the display lookup out, so even a successful service reply returns
    // NOT_AVAILABLE.
    services_reply_output output{info, nullptr, nullptr};
    return run_request(c, display_info_step, nullptr, &output, true, __func__);
}

services_error_t services_list_devices(services_context_t* c, services_device_receiver_t receiver, void* user_data) {
    services_reply_output output{nullptr, receiver, user_data};
    // The receiver is called once per listed device before this returns, on this thread.
    return run_request(c, list_devices_step, nullptr, &output, true, __func__);
}

services_error_t services_set_fw_upgrade_allowed(services_context_t* c, bool allowed) {
    // The builder reads the argument as an int32_t, so the bool is widened to 0 or 1 first.
    const int32_t value = allowed ? 1 : 0;
    return run_request(c, fw_upgrade_step, &value, nullptr, true, __func__);
}

services_error_t services_send_statistics(services_context_t* c, const char* text_1, const char* text_2) {
    // Both texts are handed to the protocol builder as they are.
    const statistics_arguments arguments{text_1, text_2};
    return run_request(c, statistics_step, &arguments, nullptr, true, __func__);
}

services_error_t services_notify_stream_status(services_context_t* c, const int32_t* started, int32_t started_count,
                                               const int32_t* stopped, int32_t stopped_count) {
    const stream_status_arguments arguments{started, started_count, stopped, stopped_count};
    // With log false, neither run_request nor services_exchange writes any failure line for this
    // request.
    return run_request(c, stream_status_step, &arguments, nullptr, false, __func__);
}

// Both paths log and return NOT_AVAILABLE; the lock, when a mutex exists, only orders the line
// after any running request.
services_error_t services_clear_callback_buffers(services_context_t* c) {
    if (c && c->command_mutex) {
        sif_scoped_lock lock(c->command_mutex);
        SERVICES_LOG(c, SERVICES_ERROR_NOT_AVAILABLE, __func__);
        return SERVICES_ERROR_NOT_AVAILABLE;
    }
    SERVICES_LOG(c, SERVICES_ERROR_NOT_AVAILABLE, __func__);
    return SERVICES_ERROR_NOT_AVAILABLE;
}
