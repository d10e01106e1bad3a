// Gaze streams (ten seconds at 1200 Hz; a flood that arrives several packets
// to a receive), pumped the way the engine pumps a device, while another
// thread makes requests and synchronises clocks: every sample arrives, once,
// in order, with the device's time stamps. Only counts
// and order are checked, never timing, so a loaded or instrumented run passes.

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "tracker_test_support.h"

using namespace tracker_test;

namespace {

// Streams `samples` gaze samples by `plan` while a pump thread delivers them
// and another thread makes requests and synchronises clocks; expects every
// sample once, in order, with the device time stamp `time_stamp(i, first)`
// (first: that of the first sample).
void expect_every_sample_in_order(const char* address, const sim::stream_plan& plan, uint64_t samples,
                                  const std::function<int64_t(uint64_t, int64_t)>& time_stamp) {
    connected k(network(address));
    ASSERT_TRUE(k.started);
    k.device.set_stream(1, plan);
    k.device.set_rule(1420, {true, 0, sim::fields().str("SN").str("M").str("G").str("F")});
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);

    std::atomic<bool> stop{false};
    std::atomic<int> pump_failures{0}, requests{0}, request_failures{0};
    std::thread pump([&] {
        while (!stop) {
            tracker_time_out_info_t info;
            if (tracker_wait_for_data(k.tracker, 100000, &info, nullptr) != TRACKER_ERROR_NO_ERROR) ++pump_failures;
            if (tracker_process_data(k.tracker) != TRACKER_ERROR_NO_ERROR) ++pump_failures;
        }
    });
    std::thread requester([&] {
        while (!stop) {
            tracker_device_info_t info{};
            tracker_timesync_t sync{};
            if (tracker_get_device_info(k.tracker, &info) != TRACKER_ERROR_NO_ERROR) ++request_failures;
            if (tracker_timesync(k.tracker, &sync) != TRACKER_ERROR_NO_ERROR) ++request_failures;
            ++requests;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    ASSERT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR);
    const bool complete = k.rec.wait([&] { return k.rec.gaze.size() >= samples; }, 240000);
    EXPECT_TRUE(k.device.wait_for_samples_sent(1, samples, 1000));
    // Anything beyond the last sample would arrive now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    pump.join();
    requester.join();
    ASSERT_TRUE(complete);
    EXPECT_EQ(tracker_gaze_stop(k.tracker), TRACKER_ERROR_NO_ERROR);

    EXPECT_EQ(pump_failures.load(), 0);
    EXPECT_EQ(request_failures.load(), 0);
    EXPECT_GT(requests.load(), 0);
    std::lock_guard<std::mutex> lock(k.rec.mutex);
    ASSERT_EQ(k.rec.gaze.size(), samples);
    const int64_t first = k.rec.gaze[0].timestamp_us;
    for (uint64_t i = 0; i < samples; ++i) {
        const tracker_gaze_data_t& g = k.rec.gaze[i];
        ASSERT_EQ(g.column_14.value, uint32_t(i)) << "sample " << i;
        ASSERT_EQ(g.timestamp_us, time_stamp(i, first)) << "sample " << i;
    }
}

TEST(TrackerStream, TenSecondsOfGazeAt1200HzArriveCompleteAndInOrder) {
    const uint32_t rate = 1200;
    const uint64_t samples = 10 * rate;
    expect_every_sample_in_order("127.0.1.80", {true, rate, samples, false}, samples,
                                 [](uint64_t i, int64_t first) { return first + int64_t(i * 1000000 / rate); });
}

// A flood written eight samples to a write, so that every receive holds
// several packets and packets straddle receives, as a device's stream does
// whenever the host falls behind; the requests' responses arrive among them.
TEST(TrackerStream, FloodInPiecesOfSeveralPacketsArrivesCompleteAndInOrder) {
    const uint64_t samples = 30000;
    sim::stream_plan plan{true, 0, samples, false};
    plan.sequence_time_stamps = true;
    plan.write_together = true;
    expect_every_sample_in_order("127.0.1.81", plan, samples,
                                 [](uint64_t i, int64_t) { return int64_t(i + 1) * 1000; });
}

}  // namespace
