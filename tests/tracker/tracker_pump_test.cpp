// The data pump and its hand-over with requests: the pump never blocks on a
// request, a request never waits for the pump's time-out, and a fast stream
// cannot keep a request from the tracker's lock.

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tracker_test_support.h"

using namespace tracker_test;

namespace {

sim::fields device_info_values() { return sim::fields().str("SN-0001").str("Model K").str("Gen 5").str("1.2.3"); }

// Drains a signal transport of what earlier packages raised.
void drain(transport_t* signal) {
    while (transport_wait(&signal, 1, 1000, nullptr) == TRANSPORT_ERROR_NO_ERROR) {
    }
}

TEST(TrackerPump, WhileARequestWaitsThePumpReadsNothingAndWakesOnItsDeliveries) {
    connected k(network("127.0.1.60"));
    ASSERT_TRUE(k.started);
    // Long enough for the steps below on a loaded machine, and well inside
    // the request's 3 s time-out (a reply at the time-out raced it).
    sim::reply_rule slow{true, 0, device_info_values()};
    slow.delay_ms = 2500;
    k.device.set_rule(1420, slow);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);

    std::atomic<bool> done{false};
    std::thread::id requester;
    std::thread request([&] {
        requester = std::this_thread::get_id();
        tracker_device_info_t info{};
        EXPECT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
        done = true;
    });
    ASSERT_TRUE(k.device.wait_for_requests(1420, 1, 10000));
    k.device.send_packet(sim::gaze_packet(1, 1));
    ASSERT_TRUE(k.rec.wait([&] { return k.rec.gaze.size() == 1; }));

    // The request holds the lock: processing returns at once, reading nothing.
    EXPECT_EQ(tracker_process_data(k.tracker), TRACKER_ERROR_NO_ERROR);
    tracker_transports_t lent;
    ASSERT_EQ(tracker_acquire_transports(k.tracker, &lent), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(lent.data, nullptr);
    EXPECT_EQ(lent.interrupt, nullptr);
    ASSERT_NE(lent.data_ready, nullptr);
    EXPECT_EQ(tracker_release_transports(k.tracker), TRACKER_ERROR_NO_ERROR);
    drain(lent.data_ready);

    // The pump waits on the data-ready signal; a notification parsed by the
    // request thread wakes it long before its own time-out.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        k.device.send_notification(1410, sim::fields());
    });
    tracker_time_out_info_t info;
    const int64_t start = now_ms();
    EXPECT_EQ(tracker_wait_for_data(k.tracker, 20000000, &info, nullptr), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(info.timed_out, 0u);
    EXPECT_LT(now_ms() - start, 15000);
    EXPECT_FALSE(done.load());
    later.join();
    request.join();
    std::lock_guard<std::mutex> lock(k.rec.mutex);
    EXPECT_EQ(k.rec.gaze_threads[0], requester);
    EXPECT_EQ(k.rec.notifications.size(), 1u);
}

// While another thread holds the lock (a request), the pump's pass reads
// nothing; on a connection already found lost it still answers the failure,
// never a success that would look like a recovery.
TEST(TrackerPump, LostConnectionStaysAFailureWhileTheLockIsHeld) {
    connected k(network("127.0.1.66"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    sif_mutex_t* m = k.ktp()->get_mutex();
    ASSERT_NE(m, nullptr);
    struct held_case {
        const char* name;
        bool lost;
        tracker_error_t expected;
    };
    const held_case cases[] = {
        {"live connection", false, TRACKER_ERROR_NO_ERROR},
        {"lost connection", true, TRACKER_ERROR_CONNECTION_FAILED},
    };
    for (const held_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lost) {
            k.device.close_connections();
            // The pump's next passes find the close.
            const int64_t give_up = now_ms() + 20000;
            while (tracker_process_data(k.tracker) != TRACKER_ERROR_CONNECTION_FAILED) {
                ASSERT_LT(now_ms(), give_up);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        sif_mutex_lock(m);
        tracker_error_t during = TRACKER_ERROR_INTERNAL;
        std::thread pump([&] { during = tracker_process_data(k.tracker); });
        pump.join();
        sif_mutex_unlock(m);
        EXPECT_EQ(during, c.expected);
    }
}

TEST(TrackerPump, RequestsDoNotWaitForThePumpsTimeOut) {
    connected k(network("127.0.1.61"));
    ASSERT_TRUE(k.started);
    k.device.set_rule(1420, {true, 0, device_info_values()});
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    tracker_transports_t signals;
    ASSERT_EQ(tracker_acquire_transports(k.tracker, &signals), TRACKER_ERROR_NO_ERROR);
    ASSERT_EQ(tracker_release_transports(k.tracker), TRACKER_ERROR_NO_ERROR);
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop) {
            tracker_time_out_info_t info;
            tracker_wait_for_data(k.tracker, 30000000, &info, nullptr);  // 30 s
            tracker_process_data(k.tracker);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t start = now_ms();
    for (int i = 0; i < 5; ++i) {
        tracker_device_info_t info{};
        EXPECT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
    }
    EXPECT_LT(now_ms() - start, 20000);
    // Wakes the pump, whichever of its two waits it is in.
    stop = true;
    transport_cancel_wait(signals.interrupt);
    transport_cancel_wait(signals.data_ready);
    pump.join();
}

TEST(TrackerPump, LendingTransportsForAWaitOnSeveralDevices) {
    connected k(network("127.0.1.62"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    tracker_transports_t lent;
    ASSERT_EQ(tracker_acquire_transports(k.tracker, &lent), TRACKER_ERROR_NO_ERROR);
    ASSERT_NE(lent.data, nullptr);
    ASSERT_NE(lent.interrupt, nullptr);
    ASSERT_NE(lent.data_ready, nullptr);
    tracker_transports_t again;
    EXPECT_EQ(tracker_acquire_transports(k.tracker, &again), TRACKER_ERROR_OPERATION_FAILED);

    // A request raises the lent interrupt signal and waits for the release.
    std::atomic<bool> done{false};
    std::thread request([&] {
        EXPECT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR);
        done = true;
    });
    transport_t* waited_on[3] = {lent.data, lent.interrupt, lent.data_ready};
    int ready = -1;
    ASSERT_EQ(transport_wait(waited_on, 3, 10000000, &ready), TRANSPORT_ERROR_NO_ERROR);
    EXPECT_EQ(ready, 1);
    EXPECT_FALSE(done.load());
    EXPECT_EQ(tracker_release_transports(k.tracker), TRACKER_ERROR_NO_ERROR);
    request.join();
    EXPECT_TRUE(done.load());
    ASSERT_EQ(tracker_acquire_transports(k.tracker, &again), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(tracker_release_transports(k.tracker), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(tracker_release_transports(k.tracker), TRACKER_ERROR_NO_ERROR);
}

// A request made while no pump waits leaves its interrupt signal raised with
// nobody to answer it. The next wait must still watch the data channel: were
// the old signal taken for a request that wants the lock, the pump would
// wait on the data-ready signal alone and sit out its whole time-out while
// stream data arrive. Both the pump's own wait and a wait on lent transports.
TEST(TrackerPump, AnInterruptNobodyWaitsForDoesNotHoldUpThePump) {
    connected k(network("127.0.1.65"));
    ASSERT_TRUE(k.started);
    k.device.set_rule(1420, {true, 0, device_info_values()});
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    for (const bool lent_wait : {false, true}) {
        SCOPED_TRACE(lent_wait ? "wait on lent transports" : "wait_for_data");
        tracker_device_info_t info{};
        ASSERT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
        k.device.send_packet(sim::gaze_packet(1, 1));
        if (lent_wait) {
            tracker_transports_t lent;
            ASSERT_EQ(tracker_acquire_transports(k.tracker, &lent), TRACKER_ERROR_NO_ERROR);
            ASSERT_NE(lent.data, nullptr);
            transport_t* waited_on[2] = {lent.data, lent.interrupt};
            int ready = -1;
            EXPECT_EQ(transport_wait(waited_on, 2, 10000000, &ready), TRANSPORT_ERROR_NO_ERROR);
            EXPECT_EQ(ready, 0) << "woken by the old interrupt instead of the data";
            EXPECT_EQ(tracker_release_transports(k.tracker), TRACKER_ERROR_NO_ERROR);
        } else {
            tracker_time_out_info_t timed{};
            EXPECT_EQ(tracker_wait_for_data(k.tracker, 10000000, &timed, nullptr), TRACKER_ERROR_NO_ERROR);
            EXPECT_EQ(timed.timed_out, 0u) << "the pump sat out its time-out with data waiting";
        }
        // The sample itself arrives whole.
        const size_t before = k.rec.gaze_count();
        const int64_t end = now_ms() + 10000;
        while (k.rec.gaze_count() == before && now_ms() < end) {
            tracker_time_out_info_t timed{};
            tracker_wait_for_data(k.tracker, 100000, &timed, nullptr);
            tracker_process_data(k.tracker);
        }
        EXPECT_EQ(k.rec.gaze_count(), before + 1);
    }
}

TEST(TrackerPump, RequestWithoutDeadlineWaitsForItsResponse) {
    connected k(network("127.0.1.63"));
    ASSERT_TRUE(k.started);
    sim::reply_rule slow{true, 0, sim::fields().str("patient")};
    slow.delay_ms = 1500;
    k.device.set_rule(1700, slow);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    const int64_t start = now_ms();
    std::string name;
    ASSERT_EQ(name_request(k.ktp(), 0, &name), TRACKER_ERROR_NO_ERROR);
    EXPECT_GE(now_ms() - start, 1400);
    EXPECT_EQ(name, "patient");
}

// The device streams as fast as the connection takes it and the receiver is
// slower than the device, so the connection never runs dry. Without a bound
// on what process_data handles per call, the pump would keep the lock for as
// long as the stream lasts and the requests would starve.
TEST(TrackerPump, FloodingStreamDoesNotStarveRequests) {
    connected k(network("127.0.1.64"));
    ASSERT_TRUE(k.started);
    k.device.set_rule(1420, {true, 0, device_info_values()});
    k.device.set_stream(1, {true, 0, 0, false});
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    k.rec.gaze_delay_us = 20;
    ASSERT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR);
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop) {
            tracker_time_out_info_t info;
            tracker_wait_for_data(k.tracker, 100000, &info, nullptr);
            tracker_process_data(k.tracker);
        }
    });
    ASSERT_TRUE(k.rec.wait([&] { return k.rec.gaze.size() > 2000; }, 60000));
    std::mutex m;
    std::condition_variable cv;
    int answered = 0, succeeded = 0;
    std::thread requests([&] {
        for (int i = 0; i < 10; ++i) {
            tracker_device_info_t info{};
            const bool ok = tracker_get_device_info(k.tracker, &info) == TRACKER_ERROR_NO_ERROR;
            std::lock_guard<std::mutex> lock(m);
            ++answered;
            succeeded += ok;
            cv.notify_all();
        }
    });
    bool all_answered;
    {
        std::unique_lock<std::mutex> lock(m);
        all_answered = cv.wait_for(lock, std::chrono::seconds(60), [&] { return answered == 10; });
    }
    EXPECT_TRUE(all_answered) << "requests starved by the stream";
    EXPECT_EQ(succeeded, answered);
    // Ends the flood (and frees a starved request) before joining.
    k.device.stop();
    requests.join();
    stop = true;
    pump.join();
    // Whoever parsed them, the samples arrived complete and in order.
    std::lock_guard<std::mutex> lock(k.rec.mutex);
    for (size_t i = 0; i < k.rec.gaze.size(); ++i) ASSERT_EQ(k.rec.gaze[i].column_14.value, uint32_t(i));
}

}  // namespace
