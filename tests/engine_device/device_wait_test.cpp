// korvi_wait_for_callbacks: argument checks, when it returns at once, the
// time synchronisation it makes, and a pump running beside a thread that
// makes requests (the plug-in device's own wait: device_wait_plugin_test.cpp).
#include "device_test_support.h"

#include <string.h>

using namespace device_test;

namespace {

class DeviceWaitTest : public device_fixture {};

TEST_F(DeviceWaitTest, RefusesBadDeviceLists) {
    start("127.0.6.30");
    // The same device repeated is accepted, as the five-entry call at the end shows, so only the
    // count of six makes this list invalid.
    korvi_device_t* six[6] = {device, device, device, device, device, device};
    korvi_device_t* with_null[2] = {device, nullptr};
    struct list_case {
        const char* name;
        int32_t count;
        korvi_device_t* const* devices;
        korvi_error_t expected;
        size_t logged;
    };
    const list_case cases[] = {
        {"no devices and no engine", 0, nullptr, KORVI_ERROR_INVALID_PARAMETER, 0},
        {"a count without a list", 1, nullptr, KORVI_ERROR_INVALID_PARAMETER, 0},
        {"more devices than the wait can watch", 6, six, KORVI_ERROR_INVALID_PARAMETER, 1},
        {"a NULL element", 2, with_null, KORVI_ERROR_INVALID_PARAMETER, 1},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The first argument is null in every case, so the count and the list alone decide. The
        // lists with no pointer log nothing naming the function, while the others log one line
        // each.
        EXPECT_EQ(c.expected, korvi_wait_for_callbacks(nullptr, c.count, c.devices));
        EXPECT_EQ(c.logged, log.count_containing("korvi_wait_for_callbacks"));
    }
    korvi_device_t* five[5] = {device, device, device, device, device};
    const korvi_error_t result = korvi_wait_for_callbacks(nullptr, 5, five);
    // Five entries are accepted. A time-out also passes, since no data needs to have arrived by
    // then.
    EXPECT_TRUE(result == KORVI_ERROR_NO_ERROR || result == KORVI_ERROR_TIMED_OUT);
}

TEST_F(DeviceWaitTest, ReturnsAtOnceOnlyForRingsItWatches) {
    start("127.0.6.31");
    korvi_device_t* devices[1] = {device};
    // The presence entry every connection queues counts as data.
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_wait_for_callbacks(nullptr, 1, devices));
    // Bytes on their way also end a wait (late time-synchronisation replies
    // on a slow machine): take what comes until a wait finds nothing.
    bool quiet = false;
    // The loop drains and then waits, at most 50 times, and counts as quiet only when a wait right
    // after a drain times out.
    for (int i = 0; i < 50 && !quiet; ++i) {
        ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
        quiet = korvi_wait_for_callbacks(nullptr, 1, devices) == KORVI_ERROR_TIMED_OUT;
    }
    ASSERT_TRUE(quiet);
    const uint8_t bytes[1] = {1};
    // The wait does not watch the custom binary entries, so this byte leaves the wait timing out.
    receive_custom_binary(device, bytes, 1);
    EXPECT_EQ(KORVI_ERROR_TIMED_OUT, korvi_wait_for_callbacks(nullptr, 1, devices)) << "custom entries do not count";
    tracker_notification_t notification;
    memset(&notification, 0, sizeof notification);
    // A zeroed notification is still a watched entry, so the wait returns with it. The 5 s bound
    // shows it returned on the entry, not after a time-out.
    receive_notification(device, &notification);
    const int64_t before = now_ms();
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_wait_for_callbacks(nullptr, 1, devices));
    EXPECT_LT(now_ms() - before, 5000);
}

TEST_F(DeviceWaitTest, SilentTimeSyncIsTriedOncePerInterval) {
    start("127.0.6.32", [](sim::device& d) { d.set_stream(1, {true, 120, 0, false}); });
    gaze_sink sink;
    subscribe_gaze(device, DEVICE_SLOT_GAZE_DATA, any(&gaze_sink::on_gaze), &sink);
    sim->set_timesync({true, 0, 0, 0});
    const int requests_before = sim->timesync_requests();
    {
        // The last sample is made to look older than the interval.
        sif_scoped_lock buffer(device->buffer_mutex);
        device->time.last_sample_time = 0;
    }
    pump_thread pump(device);
    // Only the pump's passes are left to start the exchange. The simulator's answers are set up to
    // stay silent.
    ASSERT_TRUE(sim->wait_for_timesync_requests(requests_before + 1, 20000));
    // One exchange (its resends included) and then none for the interval.
    ASSERT_TRUE(eventually([&] { return device->last_timesync_attempt.load() != 0; }));
    // The count is taken after the attempt is recorded, so the 240 further records and the gap
    // check below cover only the passes that follow it.
    const size_t delivered = sink.size();
    ASSERT_TRUE(eventually([&] { return sink.size() >= delivered + 240; }, 60000))
        << "gaze keeps flowing after the one attempt";
    pump.stop();
    // The count is read after the pump has stopped, so no later pass can add a request to it.
    EXPECT_LE(sim->timesync_requests() - requests_before, 3);
    unsubscribe_gaze(device, DEVICE_SLOT_GAZE_DATA);
    std::lock_guard<std::mutex> lock(sink.mutex);
    int64_t longest = 0;
    // Gaps are measured between consecutive arrivals after the recorded count. With 240 or more
    // new records that is at least 240 gaps, and none may reach 2.5 s.
    for (size_t i = delivered + 1; i < sink.arrival_ms.size(); ++i)
        longest = std::max(longest, sink.arrival_ms[i] - sink.arrival_ms[i - 1]);
    EXPECT_LT(longest, 2500) << "no pass waits for another time synchronisation";
}

TEST_F(DeviceWaitTest, PumpAndRequestThreadShareTheDevice) {
    start("127.0.6.33", [](sim::device& d) { d.set_stream(1, {true, 600, 0, false}); });
    gaze_sink sink;
    std::atomic<int> notifications{0};
    auto on_notification = [](const korvi_notification_t*, void* user) { ++*static_cast<std::atomic<int>*>(user); };
    subscribe(device, DEVICE_SLOT_NOTIFICATIONS, any(+on_notification), &notifications);
    subscribe_gaze(device, DEVICE_SLOT_GAZE_POINT, any(+[](const korvi_gaze_point_t*, void*) {}), nullptr);
    subscribe_gaze(device, DEVICE_SLOT_GAZE_DATA, any(&gaze_sink::on_gaze), &sink);
    pump_thread pump(device);
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::thread requester([&] {
        while (!stop) {
            // The request holds the API mutex only for the tracker call, and korvi_update_timesync
            // is called after it is released.
            sif_mutex_lock(device->api_mutex);
            tracker_device_info_t info;
            if (tracker_get_device_info(device->tracker, &info) == TRACKER_ERROR_NO_ERROR) ++requests;
            sif_mutex_unlock(device->api_mutex);
            korvi_update_timesync(device);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Twenty notifications alternate between two codes. The callback must see all twenty while the
    // pump and the requests share the device.
    for (int i = 0; i < 20; ++i) sim->send_notification(i % 2 ? 3020 : 3030, sim::fields());
    const size_t before = sink.size();
    EXPECT_TRUE(eventually([&] { return requests >= 20 && sink.size() >= before + 300 && notifications >= 20; }));
    stop = true;
    requester.join();
    pump.stop();
    // Zero failures means no processing pass returned an error while the requests ran beside it.
    EXPECT_EQ(0u, pump.failures());
    // Both gaze slots are cleared with unsubscribe_gaze, matching the two subscribe_gaze calls, so
    // the gaze need drops back twice.
    unsubscribe_gaze(device, DEVICE_SLOT_GAZE_DATA);
    unsubscribe_gaze(device, DEVICE_SLOT_GAZE_POINT);
    subscribe(device, DEVICE_SLOT_NOTIFICATIONS, nullptr, nullptr);
}

}  // namespace
