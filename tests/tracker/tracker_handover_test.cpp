// How requests, reconnections and the pump hand the tracker's lock to each
// other, and what each answers once the data connection is gone: a request
// times out only on a silent device, data never wait for the pump's time-out
// because a request passed by, a reconnection does not queue behind the
// pump's wait, and a lost connection is reported at once.
//
// Loopback addresses 127.0.3.1 to 127.0.3.9.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tracker_test_support.h"

using namespace tracker_test;

namespace {

sim::fields device_info_values() { return sim::fields().str("SN-0001").str("Model K").str("Gen 5").str("1.2.3"); }

// Far longer than any deadline these tests allow: a pump that sits out its
// time-out makes them fail instead of passing slowly.
const uint64_t kLongPumpWaitUs = 120000000;
const int kAllowedMs = 30000;

// Runs the engine's pump loop on a thread of its own: either the tracker's
// own wait or a wait on lent transports (the wait on several devices).
class pump_thread {
public:
    pump_thread(tracker_t* tracker, bool lent_wait) : tracker_(tracker) {
        tracker_transports_t signals;
        EXPECT_EQ(tracker_acquire_transports(tracker, &signals), TRACKER_ERROR_NO_ERROR);
        interrupt_ = signals.interrupt;
        data_ready_ = signals.data_ready;
        EXPECT_EQ(tracker_release_transports(tracker), TRACKER_ERROR_NO_ERROR);
        thread_ = std::thread([this, lent_wait] {
            while (!stop_) {
                if (lent_wait)
                    wait_on_lent();
                else {
                    tracker_time_out_info_t info;
                    tracker_wait_for_data(tracker_, kLongPumpWaitUs, &info, nullptr);
                }
                tracker_process_data(tracker_);
            }
            finished_ = true;
        });
    }
    ~pump_thread() {
        stop_ = true;
        // Wakes the pump, whichever wait it is in. A wait that takes the lock
        // drops an interrupt no request is counted for, so a wake-up raised
        // just before the pump's next wait is lost: raise it until the pump
        // has seen the stop.
        while (!finished_) {
            transport_cancel_wait(interrupt_);
            transport_cancel_wait(data_ready_);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        thread_.join();
    }

private:
    void wait_on_lent() {
        tracker_transports_t lent;
        if (tracker_acquire_transports(tracker_, &lent) != TRACKER_ERROR_NO_ERROR) return;
        transport_t* waited_on[2] = {lent.data_ready, nullptr};
        int count = 1;
        if (lent.data) {
            waited_on[0] = lent.data;
            waited_on[1] = lent.interrupt;
            count = 2;
        }
        transport_wait(waited_on, count, kLongPumpWaitUs, nullptr);
        tracker_release_transports(tracker_);
    }

    tracker_t* tracker_;
    transport_t* interrupt_ = nullptr;
    transport_t* data_ready_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// Stream data queued ahead of the response are delivered by the request
// thread; a slow receiver makes that take longer than the request's
// time-out. The device answered at once, so the request succeeds; only a
// device that streams for ever without answering fails, after the outer
// limit.
TEST(TrackerHandover, DeliveringDataAheadOfTheResponseDoesNotTimeTheRequestOut) {
    connected k(network("127.0.3.1"));
    ASSERT_TRUE(k.started);
    sim::reply_rule behind_a_backlog{true, 0, sim::fields().str("patient")};
    behind_a_backlog.stream_packets_before = 300;
    k.device.set_rule(1700, behind_a_backlog);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    // 300 samples take at least 3 s to deliver, twice the request's
    // time-out, which leaves a busy device 1.5 s to start sending.
    k.rec.gaze_delay_us = 10000;

    const int64_t start = now_ms();
    std::string name;
    EXPECT_EQ(name_request(k.ktp(), 1500000, &name), TRACKER_ERROR_NO_ERROR) << "the answer waited behind the backlog";
    EXPECT_EQ(name, "patient");
    EXPECT_GE(now_ms() - start, 3000);
    EXPECT_EQ(k.rec.gaze_count(), 300u);
    EXPECT_EQ(k.log.count_containing("TRACKER_ERROR_FIRMWARE_NO_RESPONSE"), 0u);

    // A device that streams as fast as the connection takes it and never
    // answers: the receiver is busy all the time, and the request still ends.
    k.rec.gaze_delay_us = 2000;
    sim::reply_rule silent;
    silent.reply = false;
    k.device.set_rule(1700, silent);
    k.device.set_stream(1, {true, 0, 0, false});
    ASSERT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR);
    const int64_t silent_start = now_ms();
    EXPECT_EQ(name_request(k.ktp(), 100000), TRACKER_ERROR_FIRMWARE_NO_RESPONSE);
    EXPECT_LT(now_ms() - silent_start, kAllowedMs);
    k.rec.gaze_delay_us = 0;
}

// A pump woken for a request waits on the data-ready signal while the
// request holds the lock. When the response comes before any stream data,
// nothing the request delivered raised that signal: letting go of the lock
// must, or the data that arrive next wait for the pump's time-out.
TEST(TrackerHandover, DataAfterARequestDoNotWaitForThePumpsTimeOut) {
    connected k(network("127.0.3.2"));
    ASSERT_TRUE(k.started);
    k.device.set_rule(1420, {true, 0, device_info_values()});
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    for (const bool lent_wait : {false, true}) {
        SCOPED_TRACE(lent_wait ? "wait on lent transports" : "wait_for_data");
        pump_thread pump(k.tracker, lent_wait);
        for (int i = 0; i < 3; ++i) {
            const size_t before = k.rec.gaze_count();
            tracker_device_info_t info{};
            ASSERT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
            k.device.send_packet(sim::gaze_packet(i, i));
            EXPECT_TRUE(k.rec.wait([&] { return k.rec.gaze.size() == before + 1; }, kAllowedMs))
                << "the sample after request " << i << " waited for the pump's time-out";
        }
    }
}

// reconnect takes the lock the way a request does: it wakes a pump that
// holds the lock for its wait instead of racing it cycle after cycle.
TEST(TrackerHandover, ReconnectDoesNotWaitForThePumpsTimeOut) {
    connected k(network("127.0.3.3"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    pump_thread pump(k.tracker, false);
    // Waits until the pump holds the lock for its wait.
    const int64_t end = now_ms() + kAllowedMs;
    for (;;) {
        tracker_transports_t lent;
        ASSERT_EQ(tracker_acquire_transports(k.tracker, &lent), TRACKER_ERROR_NO_ERROR);
        ASSERT_EQ(tracker_release_transports(k.tracker), TRACKER_ERROR_NO_ERROR);
        if (!lent.data) break;
        ASSERT_LT(now_ms(), end) << "the pump never took the lock";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int64_t start = now_ms();
    EXPECT_EQ(tracker_reconnect(k.tracker, nullptr, nullptr), TRACKER_ERROR_NO_ERROR);
    EXPECT_LT(now_ms() - start, kAllowedMs) << "reconnect waited for the pump's time-out";
    EXPECT_EQ(k.device.connections(), 2);
    // The new connection is pumped.
    k.device.send_packet(sim::gaze_packet(1, 1));
    EXPECT_TRUE(k.rec.wait([&] { return k.rec.gaze.size() == 1; }, kAllowedMs));
}

// Once the data connection is gone, waiting answers the loss at once,
// whether the pump waits itself or borrows the transports; a reconnection
// ends that.
TEST(TrackerHandover, ALostConnectionIsReportedAtOnceByTheWait) {
    connected k(network("127.0.3.4"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    k.device.close_connections();
    tracker_error_t last = TRACKER_ERROR_NO_ERROR;
    k.pump_until([&] { return last == TRACKER_ERROR_CONNECTION_FAILED; }, kAllowedMs, &last);
    ASSERT_EQ(last, TRACKER_ERROR_CONNECTION_FAILED);

    const int64_t start = now_ms();
    tracker_time_out_info_t info{};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tracker_wait_for_data(k.tracker, kLongPumpWaitUs, &info, nullptr), TRACKER_ERROR_CONNECTION_FAILED);
        EXPECT_EQ(info.timed_out, 0u);
    }
    EXPECT_LT(now_ms() - start, kAllowedMs) << "the wait slept out its time-out";
    tracker_transports_t lent;
    EXPECT_EQ(tracker_acquire_transports(k.tracker, &lent), TRACKER_ERROR_CONNECTION_FAILED);

    ASSERT_EQ(tracker_reconnect(k.tracker, nullptr, nullptr), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(tracker_wait_for_data(k.tracker, 1000, &info, nullptr), TRACKER_ERROR_NO_ERROR);
    k.device.send_packet(sim::gaze_packet(1, 1));
    EXPECT_TRUE(k.pump_until([&] { return k.rec.gaze.size() == 1; }, kAllowedMs));
}

}  // namespace
