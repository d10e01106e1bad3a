// Room in the rings: a backlog of gaze that arrives at once, parsed by the
// pump itself or by a thread waiting for a response, reaches the callbacks
// whole and in order while the pump runs; a pump that has paused costs a
// request one bounded wait, after which records are dropped and reported.
#include "device_test_support.h"

#include <string.h>

#include <algorithm>

using namespace device_test;

namespace {

class DeviceRoomTest : public device_fixture {};

// Far more samples than a ring holds (255) or one parsing batch carries.
const uint64_t kBacklog = 4000;

sim::stream_plan fast_plan(uint64_t limit) {
    sim::stream_plan plan;
    plan.rate_hz = 0;
    plan.limit = limit;
    plan.sequence_time_stamps = true;
    return plan;
}

// Sequence numbers from the time stamps: (n + 1) ms.
std::vector<int64_t> sequence_of(gaze_sink& sink) {
    std::lock_guard<std::mutex> lock(sink.mutex);
    std::vector<int64_t> out;
    for (const korvi_gaze_data_t& r : sink.records) out.push_back(r.device_time_stamp / 1000 - 1);
    return out;
}

void expect_whole_and_in_order(gaze_sink& sink, uint64_t count) {
    const std::vector<int64_t> sequence = sequence_of(sink);
    ASSERT_EQ(count, sequence.size());
    for (size_t i = 0; i < sequence.size(); ++i) {
        if (sequence[i] != int64_t(i)) {
            ADD_FAILURE() << "sample " << i << " arrived as " << sequence[i];
            return;
        }
    }
}

// A gaze callback that takes its time, as a slow consumer would.
void slow_gaze(const korvi_gaze_data_t* data, void* user) {
    gaze_sink::on_gaze(data, user);
    std::this_thread::sleep_for(std::chrono::microseconds(30));
}

bool device_info(korvi_device_t* device) {
    sif_scoped_lock api(device->api_mutex);
    tracker_device_info_t info;
    return tracker_get_device_info(device->tracker, &info) == TRACKER_ERROR_NO_ERROR;
}

TEST_F(DeviceRoomTest, PumpDeliversWhatIsQueuedBeforeItsOwnBatchOverflowsTheRing) {
    start("127.0.6.50", [](sim::device& d) { d.set_stream(1, fast_plan(kBacklog)); });
    gaze_sink sink;
    subscribe_gaze(device, DEVICE_SLOT_GAZE_DATA, any(&gaze_sink::on_gaze), &sink);
    ASSERT_TRUE(sim->wait_for_samples_sent(1, 1000, 20000));
    // Records a request thread parsed and left queued: the ring is nearly full
    // when the pump parses its next batch.
    const int queued = 200;
    for (int i = 0; i < queued; ++i) {
        tracker_gaze_data_t gaze;
        memset(&gaze, 0, sizeof gaze);
        gaze.timestamp_us = -1000000 + i;
        receive_gaze_data(device, &gaze);
    }
    log.clear();
    EXPECT_TRUE(eventually([&] {
        EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
        return sink.size() >= kBacklog + queued;
    }));
    {
        // The queued records reach the callback whole and in order, among
        // the first samples (which the subscription's request parsed).
        std::lock_guard<std::mutex> lock(sink.mutex);
        std::vector<int64_t> synthetic;
        std::vector<korvi_gaze_data_t> rest;
        for (const korvi_gaze_data_t& r : sink.records)
            if (r.device_time_stamp < 0)
                synthetic.push_back(r.device_time_stamp);
            else
                rest.push_back(r);
        ASSERT_EQ(size_t(queued), synthetic.size());
        for (int i = 0; i < queued; ++i) ASSERT_EQ(-1000000 + i, synthetic[i]);
        sink.records = rest;
    }
    expect_whole_and_in_order(sink, kBacklog);
    EXPECT_EQ(0u, log.count_containing("dropped"));
    unsubscribe_gaze(device, DEVICE_SLOT_GAZE_DATA);
}

TEST_F(DeviceRoomTest, RequestsParsingABacklogWaitForTheSlowPump) {
    start("127.0.6.51", [](sim::device& d) { d.set_stream(1, fast_plan(kBacklog)); });
    gaze_sink sink;
    {
        // Passes every wait time-out even without data: the pump counts as
        // running before the stream starts.
        pump_thread pump(device);
        std::atomic<bool> stop{false};
        std::atomic<int> requests{0}, failed{0};
        // Requests one after another: each parses what arrived ahead of its
        // response, faster than the pump's consumer takes it.
        std::thread requester([&] {
            while (!stop) (device_info(device) ? requests : failed)++;
        });
        // A failed assertion returns at once: the requester is joined first,
        // as a thread still joinable at its end aborts the whole program.
        const bool requesting = eventually([&] { return requests >= 5; });
        if (!requesting) {
            stop = true;
            requester.join();
        }
        ASSERT_TRUE(requesting);
        log.clear();
        subscribe_gaze(device, DEVICE_SLOT_GAZE_DATA, any(&slow_gaze), &sink);
        EXPECT_TRUE(eventually([&] { return sink.size() >= kBacklog; }, 60000));
        stop = true;
        requester.join();
        EXPECT_EQ(0, failed.load());
        EXPECT_EQ(0u, pump.failures());
    }
    expect_whole_and_in_order(sink, kBacklog);
    EXPECT_EQ(0u, log.count_containing("dropped")) << log.lines().size() << " log lines";
    unsubscribe_gaze(device, DEVICE_SLOT_GAZE_DATA);
}

TEST_F(DeviceRoomTest, PausedPumpCostsARequestOneBoundedWait) {
    start("127.0.6.52", [](sim::device& d) { d.set_stream(1, fast_plan(kBacklog)); });
    gaze_sink sink;
    subscribe_gaze(device, DEVICE_SLOT_GAZE_DATA, any(&gaze_sink::on_gaze), &sink);
    ASSERT_TRUE(sim->wait_for_samples_sent(1, 1500, 20000));
    // The pump drains once (one batch), so it counts as running, and then
    // pauses while a request parses the rest of the backlog.
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    log.clear();
    const int64_t before = now_ms();
    EXPECT_TRUE(device_info(device));
    // One wait of at most 200 ms, then drops: not a wait per record (which
    // would take minutes for this backlog).
    EXPECT_LT(now_ms() - before, 10000);
    EXPECT_EQ(1u, log.count_containing("did not drain"));
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    EXPECT_EQ(1u, log.count_containing("gaze records dropped"));
    // What arrives after the loss is still delivered, in order, to the end.
    EXPECT_TRUE(eventually([&] {
        korvi_device_process_callbacks(device);
        const std::vector<int64_t> sequence = sequence_of(sink);
        return !sequence.empty() && sequence.back() == int64_t(kBacklog) - 1;
    }));
    const std::vector<int64_t> sequence = sequence_of(sink);
    EXPECT_TRUE(std::is_sorted(sequence.begin(), sequence.end()));
    EXPECT_LT(sequence.size(), kBacklog);
    unsubscribe_gaze(device, DEVICE_SLOT_GAZE_DATA);
}

}  // namespace
