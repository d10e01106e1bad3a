// Connecting a wire-protocol tracker to a simulated device: the version
// offer and its answers, the on-connected function, the peer closing the
// connection and reconnect, and the local endpoint.

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tracker_test_support.h"

using namespace tracker_test;

namespace {

// The device info reply fields, in the order the tests read them back: serial number, model, a
// third field the tests leave unchecked, and firmware version.
sim::fields device_info_values() { return sim::fields().str("SN-0001").str("Model K").str("Gen 5").str("1.2.3"); }

TEST(TrackerConnect, NegotiatesTheHighestVersionTheDeviceAccepts) {
    const struct {
        uint32_t device_max;
        uint32_t expected;
    } cases[] = {{0x00010008, 0x00010008}, {0x00010003, 0x00010003}, {0x00020000, 0x00010008}};
    for (const auto& c : cases) {
        sim::options o = network("127.0.1.20");
        o.max_version = c.device_max;
        connected k(o);
        ASSERT_TRUE(k.started);
        ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
        uint32_t version = 0;
        EXPECT_EQ(tracker_get_protocol_version(k.tracker, &version), TRACKER_ERROR_NO_ERROR);
        EXPECT_EQ(version, c.expected);

        // Connecting sends exactly one request: operation 1000 with transaction id 1, whose
        // payload is the list of offered versions.
        const std::vector<sim::received_t> requests = k.device.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].packet.operation, 1000u);
        EXPECT_EQ(requests[0].packet.transaction_id, 1u);
        std::vector<uint32_t> offered;
        sim::field_reader in(requests[0].packet.payload);
        ASSERT_TRUE(in.u32_vector(offered));
        ASSERT_EQ(offered.size(), 9u);
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(offered[i], 0x00010000u + i);
    }
}

TEST(TrackerConnect, UnusableVersionAnswersFailTheConnection) {
    const struct {
        const char* what;
        sim::reply_rule rule;
        tracker_error_t expected;
    } cases[] = {
        {"a value of another type", {true, 0, sim::fields().str("1.8")}, TRACKER_ERROR_INTERNAL},
        {"no value", {true, 0, sim::fields()}, TRACKER_ERROR_INTERNAL},
        {"unknown operation", {true, 0x20000500, sim::fields()}, TRACKER_ERROR_NOT_SUPPORTED},
        {"closed",
         [] {
             sim::reply_rule r;
             r.close_instead = true;
             return r;
         }(),
         TRACKER_ERROR_CONNECTION_FAILED},
    };
    for (const auto& c : cases) {
        connected k(network("127.0.1.21"));
        ASSERT_TRUE(k.started);
        // Each rule makes the device answer the version offer in an unusable way. A value of the
        // wrong type or no value gives TRACKER_ERROR_INTERNAL, an unknown-operation reply gives
        // TRACKER_ERROR_NOT_SUPPORTED, and closing gives TRACKER_ERROR_CONNECTION_FAILED.
        k.device.set_rule(1000, c.rule);
        // A non-null sentinel in the output pointer shows that a failing tracker_create leaves it
        // untouched rather than writing to it.
        tracker_t* const sentinel = reinterpret_cast<tracker_t*>(0x10);
        k.tracker = sentinel;
        const tracker_config_t config = k.rec.config(k.device.url());
        const tracker_custom_log_t log = k.log.record();
        EXPECT_EQ(
            tracker_create(&k.tracker, &config, nullptr, &log, k.memory->bytes, TRACKER_MEMORY_SIZE, nullptr, nullptr),
            c.expected)
            << c.what;
        EXPECT_EQ(k.tracker, sentinel) << c.what;
        // The sentinel is no real tracker, so it is dropped before the fixture goes out of scope.
        k.tracker = nullptr;
        // Each failure is logged exactly once, naming the function that failed.
        EXPECT_EQ(k.log.count_containing("in function \"tracker_create\""), 1u) << c.what;
    }
}

TEST(TrackerConnect, SilentDeviceFailsAfterThreeSeconds) {
    connected k(network("127.0.1.22"));
    ASSERT_TRUE(k.started);
    sim::reply_rule silent;
    silent.reply = false;
    // No reply to the version offer at all; tracker_create must give up by itself, and 2900 ms
    // allows clock slack on the three-second limit.
    k.device.set_rule(1000, silent);
    const int64_t start = now_ms();
    EXPECT_EQ(k.create(), TRACKER_ERROR_FIRMWARE_NO_RESPONSE);
    EXPECT_GE(now_ms() - start, 2900);
    EXPECT_EQ(k.tracker, nullptr);
    EXPECT_GE(k.log.count_containing("TRACKER_ERROR_FIRMWARE_NO_RESPONSE"), 1u);
}

struct on_connected_probe {
    int calls = 0;
    tracker_error_t answer = TRACKER_ERROR_NO_ERROR;
    // The results start as TRACKER_ERROR_INTERNAL so that a call that never ran cannot pass as
    // success.
    tracker_error_t info_result = TRACKER_ERROR_INTERNAL;
    tracker_error_t wait_result = TRACKER_ERROR_INTERNAL;
    tracker_error_t process_result = TRACKER_ERROR_INTERNAL;
    tracker_device_info_t info{};

    // The tracker calls this once per successful connection, with the probe as user data. It
    // counts the call, makes one request, one wait and one processing pass, and returns answer as
    // the outcome of the connection.
    static tracker_error_t run(tracker_t* tracker, void* user) {
        on_connected_probe* p = static_cast<on_connected_probe*>(user);
        ++p->calls;
        // The connecting thread holds the tracker's mutex: requests, the wait
        // and processing must neither deadlock nor take it again.
        p->info_result = tracker_get_device_info(tracker, &p->info);
        tracker_time_out_info_t timeout;
        p->wait_result = tracker_wait_for_data(tracker, 1000, &timeout, nullptr);
        p->process_result = tracker_process_data(tracker);
        return p->answer;
    }
};

TEST(TrackerConnect, OnConnectedFunctionMayIssueRequests) {
    connected k(network("127.0.1.23"));
    ASSERT_TRUE(k.started);
    // Operation 1420 is answered with the device info fields, so the request made inside the
    // on-connected function gets a reply.
    k.device.set_rule(1420, {true, 0, device_info_values()});
    on_connected_probe probe;
    ASSERT_EQ(k.create(on_connected_probe::run, &probe), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.info_result, TRACKER_ERROR_NO_ERROR);
    EXPECT_STREQ(probe.info.serial_number, "SN-0001");
    EXPECT_STREQ(probe.info.firmware_version, "1.2.3");
    EXPECT_EQ(probe.wait_result, TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(probe.process_result, TRACKER_ERROR_NO_ERROR);
    // Requests after the connection lock normally again.
    tracker_device_info_t info{};
    EXPECT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
    EXPECT_STREQ(info.model, "Model K");
}

TEST(TrackerConnect, FailingOnConnectedFunctionFailsTheConnection) {
    connected k(network("127.0.1.24"));
    ASSERT_TRUE(k.started);
    k.device.set_rule(1420, {true, 0, device_info_values()});
    on_connected_probe probe;
    // A failing answer from the on-connected function becomes tracker_create's result, and no
    // tracker is handed out.
    probe.answer = TRACKER_ERROR_OPERATION_FAILED;
    EXPECT_EQ(k.create(on_connected_probe::run, &probe), TRACKER_ERROR_OPERATION_FAILED);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(k.tracker, nullptr);
    // The mark was cleared: the same thread locks normally on a new tracker.
    probe.answer = TRACKER_ERROR_NO_ERROR;
    ASSERT_EQ(k.create(on_connected_probe::run, &probe), TRACKER_ERROR_NO_ERROR);
    tracker_device_info_t info{};
    EXPECT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
}

TEST(TrackerConnect, PeerClosingAndReconnect) {
    connected k(network("127.0.1.25"));
    ASSERT_TRUE(k.started);
    on_connected_probe probe;
    k.device.set_rule(1420, {true, 0, device_info_values()});
    ASSERT_EQ(k.create(on_connected_probe::run, &probe), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR);

    // A close from the device side shows up only when pumping. The never-true predicate makes
    // pump_until pump for its whole limit, and process_data must report
    // TRACKER_ERROR_CONNECTION_FAILED, as must later calls.
    k.device.close_connections();
    tracker_error_t pumped = TRACKER_ERROR_NO_ERROR;
    k.pump_until([&] { return false; }, 300, &pumped);
    EXPECT_EQ(pumped, TRACKER_ERROR_CONNECTION_FAILED);
    EXPECT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_CONNECTION_FAILED);

    // While the device refuses connections, reconnect fails and the tracker
    // stays disconnected.
    k.device.set_refuse_connections(true);
    EXPECT_NE(tracker_reconnect(k.tracker, on_connected_probe::run, &probe), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_CONNECTION_FAILED);
    tracker_time_out_info_t info;
    EXPECT_EQ(tracker_wait_for_data(k.tracker, 1000, &info, nullptr), TRACKER_ERROR_CONNECTION_FAILED);

    k.device.set_refuse_connections(false);
    ASSERT_EQ(tracker_reconnect(k.tracker, on_connected_probe::run, &probe), TRACKER_ERROR_NO_ERROR);
    // Two calls in all: the first connection and this reconnect. The refused reconnect never
    // reached the on-connected function.
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR);
    EXPECT_TRUE(k.pump_until([&] { return k.rec.gaze.size() >= 3; }));

    // Transaction ids keep counting across connections.
    std::vector<uint32_t> offer_ids;
    for (const sim::received_t& r : k.device.requests())
        if (r.packet.operation == 1000) offer_ids.push_back(r.packet.transaction_id);
    ASSERT_EQ(offer_ids.size(), 2u);
    EXPECT_EQ(offer_ids[0], 1u);
    // The first connection used ids 1 to 3 for its offer, its device info request and gaze start.
    // An id above 3 on the second offer shows the counter was not reset to 1.
    EXPECT_GT(offer_ids[1], 3u);
}

TEST(TrackerConnect, LocalEndpoint) {
    connected k(local("connect"));
    ASSERT_TRUE(k.started);
    // Stream 1 is planned to send 5 gaze samples at 200 Hz, and pumping waits for exactly those 5.
    k.device.set_stream(1, {true, 200, 5, false});
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    uint32_t version = 0;
    EXPECT_EQ(tracker_get_protocol_version(k.tracker, &version), TRACKER_ERROR_NO_ERROR);
    // Over the local endpoint the top offered version, 0x00010008, is agreed, as over the network.
    EXPECT_EQ(version, 0x00010008u);
    EXPECT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR);
    EXPECT_TRUE(k.pump_until([&] { return k.rec.gaze.size() == 5; }));
    tracker_timesync_t sync{};
    // A time synchronisation round trip also works locally; the handshake check below shows it
    // runs on a channel of its own.
    EXPECT_EQ(tracker_timesync(k.tracker, &sync), TRACKER_ERROR_NO_ERROR);
    EXPECT_GT(sync.tracker_time, 0);
    // One data channel and one time synchronisation channel, each opened
    // with its mode byte.
    EXPECT_EQ(k.device.handshakes(), (std::vector<uint8_t>{1, 3}));
}

}  // namespace
