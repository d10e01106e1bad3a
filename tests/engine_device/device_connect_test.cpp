// Creation, the connection step and reconnection against the simulated eye
// tracker (no engine service runs in this namespace).
#include "device_test_support.h"

#include <string.h>

using namespace device_test;

namespace {

// Each case uses its own address and simulator; `prepare` sets the simulator's rules before it
// starts.
struct connect_failure_case {
    const char* name;
    const char* address;
    std::function<void(sim::device&)> prepare;
    korvi_error_t expected;
};

// The reply carries status 0x20000502 instead of success. The cases below expect the engine to
// report this as KORVI_ERROR_INTERNAL.
sim::reply_rule refused() {
    sim::reply_rule rule;
    rule.status = 0x20000502;
    return rule;
}

// The request gets no reply at all. The cases expect KORVI_ERROR_CONNECTION_FAILED, so creation
// has to stop waiting on its own.
sim::reply_rule silent() {
    sim::reply_rule rule;
    rule.reply = false;
    return rule;
}

class DeviceConnectTest : public device_fixture {};

// A refused request fails creation with INTERNAL. A silent request, or a connection closed
// mid-step, fails it with CONNECTION_FAILED. Eleven stream types also give INTERNAL.
TEST_F(DeviceConnectTest, ConnectionStepFailuresReturnTheirCodeAndLeaveNothing) {
    const connect_failure_case cases[] = {
        {"eleven stream types", "127.0.6.1",
         [](sim::device& d) {
             d.with_state([](sim::device_state& s) {
                 s.stream_types.clear();
                 // Replaces the simulator's list with eleven entries; the case expects creation to
                 // fail with INTERNAL for that count.
                 for (uint32_t i = 0; i < 11; ++i) s.stream_types.push_back({1280, 11 + i, "gaze", "Gaze data"});
             });
         },
         KORVI_ERROR_INTERNAL},
        {"device information refused", "127.0.6.2", [](sim::device& d) { d.set_rule(1420, refused()); },
         KORVI_ERROR_INTERNAL},
        {"device information silent", "127.0.6.3", [](sim::device& d) { d.set_rule(1420, silent()); },
         KORVI_ERROR_CONNECTION_FAILED},
        {"stream types refused", "127.0.6.4", [](sim::device& d) { d.set_rule(1200, refused()); },
         KORVI_ERROR_INTERNAL},
        {"stream types silent", "127.0.6.5", [](sim::device& d) { d.set_rule(1200, silent()); },
         KORVI_ERROR_CONNECTION_FAILED},
        {"display area refused", "127.0.6.6", [](sim::device& d) { d.set_rule(1430, refused()); },
         KORVI_ERROR_INTERNAL},
        {"display area silent", "127.0.6.7", [](sim::device& d) { d.set_rule(1430, silent()); },
         KORVI_ERROR_CONNECTION_FAILED},
        {"connection closed during the step", "127.0.6.8",
         [](sim::device& d) {
             sim::reply_rule close;
             close.close_instead = true;
             d.set_rule(1430, close);
         },
         KORVI_ERROR_CONNECTION_FAILED},
    };
    for (const connect_failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::device device(on_address(c.address));
        c.prepare(device);
        ASSERT_TRUE(device.start());
        // Preset to a non-null value that is never dereferenced. The test then proves that a
        // failed creation writes nullptr rather than leaving the argument untouched.
        korvi_device_t* created = reinterpret_cast<korvi_device_t*>(&device);  // must be overwritten
        const korvi_error_t result = korvi_device_create(api, device.url().c_str(), &created);
        EXPECT_NE(KORVI_ERROR_NO_ERROR, result);
        EXPECT_EQ(c.expected, result);
        EXPECT_EQ(nullptr, created);
        // At least one line must name the call. More are allowed.
        EXPECT_GE(log.count_containing("korvi_device_create"), 1u);
        device.stop();
    }
}

TEST_F(DeviceConnectTest, UrlsAreCheckedBeforeAnythingConnects) {
    korvi_device_t* created = nullptr;
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_device_create(api, nullptr, &created));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_device_create(api, "", &created));
    // The 10-character scheme plus 246 characters makes 256, which must be refused. `created`
    // stays null through all three refusals.
    const std::string too_long = "vam-tcp://" + std::string(246, 'a');
    ASSERT_EQ(256u, too_long.size());
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_device_create(api, too_long.c_str(), &created));
    EXPECT_EQ(nullptr, created);
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_device_create(api, "vam-tcp://127.0.6.9", nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_device_create(nullptr, "vam-tcp://127.0.6.9", &created));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_device_destroy(nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_device_process_callbacks(nullptr));
}

TEST_F(DeviceConnectTest, NotificationDuringTheConnectionRequestsDoesNotBlockCreation) {
    std::thread notifier;
    // Replies to requests 1420 and 1200 are delayed 400 ms. The notifier waits for each request to
    // arrive, then sends a notification while creation is still waiting for the reply.
    start("127.0.6.10", [&](sim::device& d) {
        sim::reply_rule slow;
        slow.delay_ms = 400;
        d.set_rule(1420, slow);
        d.set_rule(1200, slow);
        notifier = std::thread([&d] {
            if (d.wait_for_requests(1420, 1, 20000)) d.send_notification(3020, sim::fields());
            if (d.wait_for_requests(1200, 1, 20000)) d.send_notification(3030, sim::fields());
        });
    });
    notifier.join();
    ASSERT_NE(nullptr, device);
    std::vector<int32_t> types;
    auto on_notification = [](const korvi_notification_t* n, void* user) {
        static_cast<std::vector<int32_t>*>(user)->push_back(n->type);
    };
    // Subscribed only after creation returns, yet both notifications arrive, so they were kept
    // until the first drain.
    subscribe(device, DEVICE_SLOT_NOTIFICATIONS, any(+on_notification), &types);
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    EXPECT_EQ(2u, types.size()) << "both notifications arrived during the connection and were kept";
    subscribe(device, DEVICE_SLOT_NOTIFICATIONS, nullptr, nullptr);
}

TEST_F(DeviceConnectTest, ReconnectionRestartsGazeAndReportsOnlyAStandingConnection) {
    start("127.0.6.11", [](sim::device& d) { d.set_stream(1, {true, 120, 0, false}); });
    gaze_sink sink;
    subscribe_gaze(device, DEVICE_SLOT_GAZE_DATA, any(&gaze_sink::on_gaze), &sink);
    {
        pump_thread pump(device);
        ASSERT_TRUE(eventually([&] { return sink.size() >= 10; }));
    }
    // Existing connections are closed and new ones refused, so both reconnect attempts below fail.
    sim->set_refuse_connections(true);
    sim->close_connections();
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, korvi_device_reconnect(device));
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, korvi_device_reconnect(device));
    EXPECT_EQ(2, device->reconnect_attempts) << "a failed attempt is not counted as a connection";
    sim->set_refuse_connections(false);
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_reconnect(device));
    EXPECT_EQ(0, device->reconnect_attempts);
    // Taken after reconnection, so the ten records awaited next must come from the restarted
    // stream. No new subscription is made for them.
    const size_t before = sink.size();
    {
        pump_thread pump(device);
        EXPECT_TRUE(eventually([&] { return sink.size() >= before + 10; })) << "gaze restarted";
    }
    unsubscribe_gaze(device, DEVICE_SLOT_GAZE_DATA);
}

TEST_F(DeviceConnectTest, DeviceClassSetsPresenceAndSyncPortSources) {
    start("127.0.6.12", [](sim::device& d) {
        // With this device information, the engine marks both the presence and the sync-port
        // sources as derived. The simulator's default information, used for `plain`, leaves both
        // NONE.
        d.with_state([](sim::device_state& s) { s.info = {"QM7C4-0001", "Model", "QK9 generation", "1.0"}; });
    });
    EXPECT_EQ(DEVICE_SOURCE_DERIVED, device->presence_source.load());
    EXPECT_EQ(DEVICE_SOURCE_DERIVED, device->syncport_source.load());
    korvi_device_t* other = nullptr;
    // A second simulator outside the fixture. Its device is destroyed and the simulator stopped by
    // hand at the end of the test.
    sim::device plain(on_address("127.0.6.13"));
    ASSERT_TRUE(plain.start());
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_create(api, plain.url().c_str(), &other));
    EXPECT_EQ(DEVICE_SOURCE_NONE, other->presence_source.load());
    EXPECT_EQ(DEVICE_SOURCE_NONE, other->syncport_source.load());
    // These are the simulator's defaults as the engine reads them: three stream types, a valid
    // display area and combined gaze.
    EXPECT_EQ(3, other->stream_type_count);
    EXPECT_TRUE(other->display_area_valid);
    EXPECT_TRUE(other->combined_gaze) << "the simulated device marks capability key 2";
    korvi_device_destroy(other);
    plain.stop();
}

}  // namespace
