// Time synchronisation on the tracker's own channel: the exchange, replies
// that are stale, lost or missing, and exchanges racing a reconnect.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tracker_test_support.h"

using namespace tracker_test;

namespace {

// Each of the three rounds brackets the reported tracker_time between device clock reads taken
// just before and just after the call. The same exchange must also reach the receive callback
// exactly once, so after round i the recorder holds i+1 entries.
TEST(TrackerTimesync, ExchangeStampsBothClocks) {
    connected k(network("127.0.1.70"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    for (int i = 0; i < 3; ++i) {
        const int64_t device_before = k.device.clock_us();
        tracker_timesync_t sync{};
        ASSERT_EQ(tracker_timesync(k.tracker, &sync), TRACKER_ERROR_NO_ERROR);
        const int64_t device_after = k.device.clock_us();
        EXPECT_GE(sync.tracker_time, device_before);
        EXPECT_LE(sync.tracker_time, device_after);
        EXPECT_GT(sync.system_request_time, 0);
        EXPECT_LE(sync.system_request_time, sync.system_response_time);
        // The recorder is read directly, so its mutex is taken here.
        std::lock_guard<std::mutex> lock(k.rec.mutex);
        ASSERT_EQ(k.rec.timesyncs.size(), size_t(i + 1));
        EXPECT_EQ(k.rec.timesyncs.back().tracker_time, sync.tracker_time);
    }
    // Nothing was lost, so there is exactly one device request per exchange.
    EXPECT_EQ(k.device.timesync_requests(), 3);
}

TEST(TrackerTimesync, StaleAndLostReplies) {
    const struct {
        const char* what;
        sim::timesync_faults faults;
        int requests_sent;
    } cases[] = {
        {"stale replies are passed over", {false, 0, 3, 0}, 1},
        {"a lost request is sent again", {false, 1, 0, 0}, 2},
        {"stale replies after a lost request", {false, 1, 2, 0}, 2},
    };
    for (const auto& c : cases) {
        connected k(network("127.0.1.71"));
        ASSERT_TRUE(k.started);
        ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
        tracker_timesync_t sync{};
        // A clean exchange runs before the faults are set, so the faulty one uses a channel that
        // is already open. This first request is the 1 in 1 + requests_sent.
        ASSERT_EQ(tracker_timesync(k.tracker, &sync), TRACKER_ERROR_NO_ERROR) << c.what;
        k.device.set_timesync(c.faults);
        const int64_t device_before = k.device.clock_us();
        ASSERT_EQ(tracker_timesync(k.tracker, &sync), TRACKER_ERROR_NO_ERROR) << c.what;
        // The accepted reply is not older than the clock read taken after the faults were set,
        // which shows stale replies were passed over.
        EXPECT_GE(sync.tracker_time, device_before) << c.what;
        EXPECT_EQ(k.device.timesync_requests(), 1 + c.requests_sent) << c.what;
    }
}

TEST(TrackerTimesync, SilentDeviceFailsAfterThreeSendsAndTheChannelIsOpenedAgain) {
    connected k(local("timesync"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    k.device.set_timesync({true, 0, 0, 0});
    tracker_timesync_t sync{};
    const int64_t start = now_ms();
    EXPECT_EQ(tracker_timesync(k.tracker, &sync), TRACKER_ERROR_OPERATION_FAILED);
    // With the device silent, the three sends together take at least 2900 ms before the call gives
    // up.
    EXPECT_GE(now_ms() - start, 2900);
    EXPECT_EQ(k.device.timesync_requests(), 3);
    k.device.set_timesync({});
    EXPECT_EQ(tracker_timesync(k.tracker, &sync), TRACKER_ERROR_NO_ERROR);
    // The failed channel was closed; the next exchange opened a new one.
    EXPECT_EQ(k.device.handshakes(), (std::vector<uint8_t>{1, 3, 3}));
}

TEST(TrackerTimesync, ArgumentsAndReceiver) {
    connected k(network("127.0.1.72"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    // A null output is refused with INTERNAL.
    EXPECT_EQ(tracker_timesync(k.tracker, nullptr), TRACKER_ERROR_INTERNAL);
    tracker_timesync_t sync{};
    // A receiver returning 0 turns an exchange that otherwise completed into OPERATION_FAILED.
    k.rec.answer = 0;
    EXPECT_EQ(tracker_timesync(k.tracker, &sync), TRACKER_ERROR_OPERATION_FAILED);
    k.rec.answer = 1;
    // Having no receiver also fails the call, yet sync is still filled in, as the positive
    // tracker_time below shows.
    k.ktp()->config.receive_timesync_data = nullptr;
    EXPECT_EQ(tracker_timesync(k.tracker, &sync), TRACKER_ERROR_OPERATION_FAILED);
    EXPECT_GT(sync.tracker_time, 0);
}

// The pump thread and request threads synchronise clocks while another
// thread reconnects: the channel is used and torn down under one lock.
TEST(TrackerTimesync, ConcurrentExchangesAndReconnects) {
    connected k(network("127.0.1.73"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    std::atomic<int> succeeded{0}, unexpected{0};
    // OPERATION_FAILED is tolerated, since a reconnect can tear the channel down mid-exchange. Any
    // other error, or a failed reconnect, counts as unexpected.
    auto synchronise = [&] {
        for (int i = 0; i < 20; ++i) {
            tracker_timesync_t sync{};
            const tracker_error_t e = tracker_timesync(k.tracker, &sync);
            if (e == TRACKER_ERROR_NO_ERROR)
                ++succeeded;
            else if (e != TRACKER_ERROR_OPERATION_FAILED)
                ++unexpected;
        }
    };
    std::thread a(synchronise), b(synchronise);
    std::thread c([&] {
        for (int i = 0; i < 5; ++i)
            if (tracker_reconnect(k.tracker, nullptr, nullptr) != TRACKER_ERROR_NO_ERROR) ++unexpected;
    });
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(succeeded.load(), 0);
    tracker_timesync_t sync{};
    // Once every thread has joined, one more exchange must succeed on whatever channel the
    // reconnects left.
    EXPECT_EQ(tracker_timesync(k.tracker, &sync), TRACKER_ERROR_NO_ERROR);
}

}  // namespace
