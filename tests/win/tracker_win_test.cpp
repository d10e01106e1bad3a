// A wire-protocol tracker of the Windows build connected over TCP to the
// simulated eye tracker (running in this process): version negotiation, a
// request, a clock synchronisation over UDP and a gaze stream that arrives
// complete and in order while requests run on another thread.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tracker_test_support.h"

using namespace tracker_test;

namespace {

// Streams 2 × 300 = 600 gaze samples while another thread keeps issuing requests, then checks that
// every sample arrived once and in order.
TEST(TrackerWin, ConnectsRequestsAndStreamsOverTcp) {
    const uint32_t rate = 300;
    const uint64_t samples = 2 * rate;
    connected k(network("127.0.7.30"));
    ASSERT_TRUE(k.started);
    k.device.set_stream(1, {true, rate, samples, false});
    k.device.set_rule(1420, {true, 0, sim::fields().str("SN-W").str("M").str("G").str("F")});
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    uint32_t version = 0;
    EXPECT_EQ(tracker_get_protocol_version(k.tracker, &version), TRACKER_ERROR_NO_ERROR);
    // The version the tracker reports after negotiating with the simulated device must match this
    // exact value.
    EXPECT_EQ(version, 0x00010008u);

    std::atomic<bool> stop{false}, stop_requests{false};
    std::atomic<int> last_request_error{TRACKER_ERROR_NO_ERROR};
    std::atomic<int> pump_failures{0}, requests{0}, request_failures{0}, timesync_failures{0};
    // Pumps the connection until stop is set. A failed wait or a failed process counts as a
    // failure, and any failure fails the test at the end.
    std::thread pump([&] {
        while (!stop) {
            tracker_time_out_info_t info;
            if (tracker_wait_for_data(k.tracker, 100000, &info, nullptr) != TRACKER_ERROR_NO_ERROR) ++pump_failures;
            if (tracker_process_data(k.tracker) != TRACKER_ERROR_NO_ERROR) ++pump_failures;
        }
    });
    // Asks for device info and a time synchronisation about every 20 ms while the pump thread
    // handles the stream. The last failing request's error is kept for the failure message.
    std::thread requester([&] {
        while (!stop_requests) {
            tracker_device_info_t info{};
            tracker_timesync_t sync{};
            const tracker_error_t asked = tracker_get_device_info(k.tracker, &info);
            if (asked != TRACKER_ERROR_NO_ERROR) {
                ++request_failures;
                last_request_error = asked;
            }
            if (tracker_timesync(k.tracker, &sync) != TRACKER_ERROR_NO_ERROR) ++timesync_failures;
            ++requests;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    ASSERT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR);
    // Waits until the recorder holds all 600 samples, with 120000 as the limit for the wait.
    const bool complete = k.rec.wait([&] { return k.rec.gaze.size() >= samples; }, 120000);
    EXPECT_TRUE(k.device.wait_for_samples_sent(1, samples, 1000));
    // The requester stops first, so its last request is still pumped.
    stop_requests = true;
    requester.join();
    // The pump stops only after the requester has been joined.
    stop = true;
    pump.join();
    ASSERT_TRUE(complete);
    EXPECT_EQ(tracker_gaze_stop(k.tracker), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(pump_failures.load(), 0);
    EXPECT_EQ(request_failures.load(), 0) << "last error " << last_request_error.load();
    EXPECT_EQ(timesync_failures.load(), 0);
    EXPECT_GT(requests.load(), 0);

    // Reads the recorded samples under the recorder's mutex.
    std::lock_guard<std::mutex> lock(k.rec.mutex);
    ASSERT_EQ(k.rec.gaze.size(), samples);
    const int64_t first = k.rec.gaze[0].timestamp_us;
    // column_14 must count 0, 1, 2, …, and timestamps must step by 1000000 / 300 µs with integer
    // division. Sample 1 is first + 3333, sample 2 is first + 6666 and sample 3 is first + 10000.
    for (uint64_t i = 0; i < samples; ++i) {
        ASSERT_EQ(k.rec.gaze[i].column_14.value, uint32_t(i)) << "sample " << i;
        ASSERT_EQ(k.rec.gaze[i].timestamp_us, first + int64_t(i * 1000000 / rate)) << "sample " << i;
    }
}

TEST(TrackerWin, PeerCloseIsReportedAndTheTrackerReconnects) {
    connected k(network("127.0.7.31"));
    ASSERT_TRUE(k.started);
    k.device.set_rule(1420, {true, 0, sim::fields().str("SN-W").str("M").str("G").str("F")});
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR);

    // The device closes its side while the gaze stream is on.
    k.device.close_connections();
    tracker_error_t pumped = TRACKER_ERROR_NO_ERROR;
    // The predicate never holds, so pumping runs until its limit of 300, and pumped keeps the
    // pump's error.
    k.pump_until([&] { return false; }, 300, &pumped);
    EXPECT_EQ(pumped, TRACKER_ERROR_CONNECTION_FAILED);
    // After the peer closes, requests fail until tracker_reconnect succeeds.
    EXPECT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_CONNECTION_FAILED);

    ASSERT_EQ(tracker_reconnect(k.tracker, nullptr, nullptr), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR);
    // After reconnecting and restarting gaze, at least 3 new samples must arrive and a request
    // must succeed again.
    EXPECT_TRUE(k.pump_until([&] { return k.rec.gaze.size() >= 3; }));
    tracker_device_info_t info{};
    EXPECT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
}

}  // namespace
