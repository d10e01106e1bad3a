// Engine-service bytes along the services client's two connections: a
// simulated engine service writes the first part of the input on the command
// connection while a device listing is in flight (ahead of the right answer,
// then closes that connection), and pushes the second part on the
// subscription connection before it closes it. The client hands what it
// decodes to its device listing receiver and to the head-pose and
// device-list-change receivers.
//
// Besides "no crash" it checks, and aborts when one fails:
// - every text a receiver gets ends inside its room, every readiness is at
//   most 7 and every validity 0 or 1;
// - no more head poses or list changes are delivered than the pushed bytes
//   hold frames (12-byte header each), and no more devices are listed than
//   the bytes hold four-byte vector places, the right answer's devices aside.
//
// Input: two bytes of split point (big-endian, taken modulo the rest), then
// the service bytes.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "fuzz_namespace.h"
#include "services_client.h"
#include "sim_service.h"

namespace {

constexpr size_t kFrameHeaderBytes = 12;
constexpr int kInputsPerService = 500;
const std::vector<int> kAllFlags = {1, 2, 3, 8, 9, 10, 13};
constexpr size_t kListedByService = 2;
// The service records the subscription connection before it answers the
// client's handshake; the bound only keeps a broken service from hanging the run.
constexpr int kSubscriberWaitMs = 30000;

sim_service* service = nullptr;
int inputs_on_service = 0;
size_t listed = 0;
size_t pushed = 0;

void fail(const char* what) { fuzz_input::fail("services path", what); }

void check_text(const char* text, size_t room) {
    if (strnlen(text, room) >= room) fail("a text that does not end inside its room");
}

void* allocate(void*, size_t size) { return malloc(size); }
void release(void*, void* block) { free(block); }
void keep_log(void*, int32_t, const char* text) { fuzz_input::keep_log_line(text); }
void ignore_protocol_log(void*, fcsp_log_level_t, const char*) {}
void keep_transport_log(void*, transport_log_level_t, const char* text) { fuzz_input::keep_log_line(text); }

void on_device(const korvi_enumerated_device_t* device, void*) {
    ++listed;
    check_text(device->text_0, sizeof device->text_0);
    check_text(device->text_1, sizeof device->text_1);
    check_text(device->text_2, sizeof device->text_2);
    check_text(device->text_3, sizeof device->text_3);
    check_text(device->text_4, sizeof device->text_4);
    check_text(device->text_5, sizeof device->text_5);
    if (device->readiness < 0 || device->readiness > 7) fail("a listed readiness outside 0 to 7");
}

void on_head_pose(void*, const head_pose_data_t* sample) {
    ++pushed;
    if (sample->position_validity != 0 && sample->position_validity != 1) fail("a position validity not 0 or 1");
    for (int i = 0; i < 3; ++i) {
        if (sample->rotation_validity[i] != 0 && sample->rotation_validity[i] != 1) {
            fail("a rotation validity not 0 or 1");
        }
    }
}

void on_change(void*, const engine_device_list_change_t* change) {
    ++pushed;
    check_text(change->address, sizeof change->address);
    if (change->readiness < 0 || change->readiness > 7) fail("a changed readiness outside 0 to 7");
}

wire_peer::table listed_device(const char* address, int readiness) {
    wire_peer::table t;
    t.add_text(0, address).add_text(1, "serial").add_text(2, "model").add_text(5, "firmware");
    t.add_i32(8, readiness);
    return t;
}

// Connects the client and starts both subscriptions: the wait that ran out
// (the client torn down again), or nullptr.
const char* connect_and_subscribe(services_context_t* context) {
    memset(context, 0, sizeof *context);
    const services_sinks_t sinks = {nullptr, allocate, release, keep_log, ignore_protocol_log, keep_transport_log};
    if (services_init_with_sinks(context, &sinks, "korvi-ktp://fuzz-device") != SERVICES_ERROR_NO_ERROR) {
        return "the client does not connect (its two connections, their handshakes and the first reply)";
    }
    const char* missed = nullptr;
    if (services_headpose_start(context) != SERVICES_ERROR_NO_ERROR) {
        missed = "no head pose subscription (its reply)";
    } else if (services_device_list_change_start(context) != SERVICES_ERROR_NO_ERROR) {
        missed = "no device list subscription (its reply)";
    } else if (!service->wait_for_subscribers(1, kSubscriberWaitMs)) {
        missed = "the service does not see the subscription connection";
    }
    if (missed != nullptr) services_term(context);
    return missed;
}

void start_service() {
    service = new sim_service();
    service->set_capabilities(kAllFlags);
    service->set_devices({listed_device("korvi-ktp://KORVI-one", 3), listed_device("korvi-ktp://KORVI-two", 9)});
    if (!service->start()) fail("the simulated service cannot listen");
    inputs_on_service = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The service's endpoint name is fixed: a network namespace of its own
    // keeps it apart from everything else on the machine.
    if (!fuzz_namespace::enter_own_namespace()) fail("no network namespace of its own");
    start_service();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input::parts_t parts;
    if (!fuzz_input::split(data, size, &parts)) return 0;

    // A long-lived service keeps a record of every connection and request:
    // a fresh one now and then keeps the run flat.
    if (++inputs_on_service > kInputsPerService) {
        service->stop();
        delete service;
        start_service();
    }

    static services_context_t context;
    fuzz_input::retry_once("services path", [] { return connect_and_subscribe(&context); });

    listed = 0;
    pushed = 0;
    service->set_raw(std::vector<uint8_t>(parts.first, parts.first + parts.first_size));
    service->queue(sim_service::reply::raw_then_close);
    services_list_devices(&context, on_device, nullptr);
    // A listed device takes at least its four-byte place in a vector.
    if (listed > parts.first_size / 4 + kListedByService) fail("more devices listed than the bytes can hold");

    service->push(std::vector<uint8_t>(parts.second, parts.second + parts.second_size));
    service->close_all();
    // The service has closed the connection after the push: processing ends
    // once everything before the close has been read.
    services_receivers_t receivers = {nullptr, on_head_pose, nullptr, on_change};
    for (int call = 0; call < 200; ++call) {
        bool timed_out = false;
        services_wait_for_subscriptions(&context, 100000, &timed_out);
        if (services_process_subscriptions(&context, &receivers) != SERVICES_ERROR_NO_ERROR) break;
        if (!services_is_connected(&context)) break;
    }
    if (pushed > parts.second_size / kFrameHeaderBytes) fail("more pushes delivered than frames");
    services_term(&context);
    return 0;
}
