/*
 * Helpers for the subscription tests. The three reply-rule builders make the simulated tracker
 * answer a stream request with a given status, close the connection instead, or send no reply.
 * offer_stream adds a stream type for the tracker to list. The fixture wraps the base device
 * fixture: it starts the simulated service with its capabilities after the base setup, but only
 * when with_service is set. It also reads back the slots, the stream requests the tracker received
 * and the stream reports the service received.
 */
#include "subscriptions_support.h"

namespace subscriptions_test {

sim::reply_rule answered_with(uint32_t status) {
    sim::reply_rule r;
    r.status = status;
    return r;
}

sim::reply_rule closing() {
    sim::reply_rule r;
    r.close_instead = true;
    return r;
}

sim::reply_rule silent() {
    sim::reply_rule r;
    r.reply = false;
    return r;
}

void offer_stream(sim::device& d, uint32_t device_stream_id) {
    d.with_state([&](sim::device_state& s) {
        // The second value is derived from the id; for kPresenceStream, 1284, it is 20 + 1284 %
        // 100 = 104.
        s.stream_types.push_back({device_stream_id, 20 + device_stream_id % 100, "offered", "Offered by the test"});
    });
}

void subscription_fixture::SetUp() {
    device_fixture::SetUp();
    if (with_service) {
        service.set_capabilities(service_capabilities);
        ASSERT_TRUE(service.start());
    }
}

void subscription_fixture::TearDown() {
    device_fixture::TearDown();
    if (with_service) service.stop();
}

void subscription_fixture::restart(const char* address, const std::function<void(sim::device&)>& prepare) {
    // The old device is destroyed and the old simulator stopped before start runs again, so
    // nothing of the previous tracker is left when the new one comes up.
    if (device) korvi_device_destroy(device);
    device = nullptr;
    if (sim) sim->stop();
    start(address, prepare);
}

std::vector<report> subscription_fixture::reports() {
    std::vector<report> out;
    if (!with_service) return out;
    for (const sim_service::request& r : service.requests())
        if (!r.started.empty() || !r.stopped.empty()) out.push_back({r.started, r.stopped});
    return out;
}

bool subscription_fixture::slot_set(device_slot_t slot) {
    sif_scoped_lock callbacks(device->callback_mutex);
    return device->slots[slot].callback != nullptr;
}

size_t subscription_fixture::stream_requests(uint32_t operation, uint32_t device_stream_id) {
    size_t n = 0;
    for (const sim::received_t& r : sim->requests()) {
        if (r.packet.operation != operation) continue;
        if (device_stream_id == 0) {
            ++n;
            continue;
        }
        sim::field_reader in(r.packet.payload);
        uint32_t id = 0;
        // The stream id is read as the payload's first 32-bit field; a payload too short to hold
        // one is not counted.
        if (in.u32(id) && id == device_stream_id) ++n;
    }
    return n;
}

}  // namespace subscriptions_test
