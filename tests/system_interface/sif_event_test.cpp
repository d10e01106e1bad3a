#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sif.h"

namespace {

using clock_type = std::chrono::steady_clock;

class SifEvent : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = sif_context_create(0, 2, 0, nullptr, 0);
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override { sif_context_destroy(context_); }

    sif_event_t* make(uint32_t threshold) {
        sif_event_t* event = sif_event_create(context_, threshold);
        EXPECT_NE(event, nullptr);
        return event;
    }

    sif_context_t* context_ = nullptr;
};

/* Two signals before any wait, threshold 1: a wait without reset returns at
 * once and consumes both; a wait with reset needs a new signal. */
TEST_F(SifEvent, SignalsBeforeTheWaitCountUnlessReset) {
    sif_event_t* event = make(1);
    sif_simp_event_signal(event);
    sif_simp_event_signal(event);
    const auto start = clock_type::now();
    EXPECT_EQ(sif_simp_event_timedwait(event, 0, 10u * 1000u * 1000u), 0);
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(5));
    /* The counter is 0 again: the next short wait times out. */
    EXPECT_EQ(sif_simp_event_timedwait(event, 0, 20000), -1);

    sif_simp_event_signal(event);
    sif_simp_event_signal(event);
    EXPECT_EQ(sif_simp_event_timedwait(event, 1, 20000), -1);
}

/* Threshold 2: one signal is not enough; a time-out sets the counter back to
 * 0, so one more signal afterwards is still not enough. */
TEST_F(SifEvent, TimeOutClearsAPartialCount) {
    sif_event_t* event = make(2);
    sif_simp_event_signal(event);
    EXPECT_EQ(sif_simp_event_timedwait(event, 0, 20000), -1);
    sif_simp_event_signal(event);
    EXPECT_EQ(sif_simp_event_timedwait(event, 0, 20000), -1);
    sif_simp_event_signal(event);
    sif_simp_event_signal(event);
    EXPECT_EQ(sif_simp_event_timedwait(event, 0, 20000), 0);
}

TEST_F(SifEvent, TimedWaitLastsAtLeastItsTimeOut) {
    sif_event_t* event = make(1);
    const auto start = clock_type::now();
    EXPECT_EQ(sif_simp_event_timedwait(event, 1, 100000), -1);
    const auto elapsed = clock_type::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
    EXPECT_LT(elapsed, std::chrono::seconds(20));
}

/* Sub-millisecond time-outs wait too: whatever the platform's wait unit, the
 * wait never ends before its deadline. */
TEST_F(SifEvent, ShortTimeOutsLastAtLeastTheirTime) {
    sif_event_t* event = make(1);
    for (uint32_t timeout_us : {1u, 500u, 999u, 1001u, 2500u}) {
        const auto start = clock_type::now();
        EXPECT_EQ(sif_simp_event_timedwait(event, 1, timeout_us), -1) << timeout_us;
        EXPECT_GE(clock_type::now() - start, std::chrono::microseconds(timeout_us)) << timeout_us;
    }
}

/* Both waits reset the counter when they start, so a signal given before the
 * waiter got there is forgotten: the signaller keeps signalling until the
 * waiter has returned, however late the waiter's thread starts to run. */
TEST_F(SifEvent, SignalFromAnotherThreadReleasesWaiters) {
    sif_event_t* event = make(1);
    auto signal_until = [event](const std::atomic<bool>& done) {
        while (!done.load()) {
            sif_simp_event_signal(event);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::atomic<int> timed_result{-2};
    std::atomic<bool> timed_done{false};
    std::thread timed([&] {
        timed_result = sif_simp_event_timedwait(event, 1, 60u * 1000u * 1000u);
        timed_done = true;
    });
    signal_until(timed_done);
    timed.join();
    EXPECT_EQ(timed_result.load(), 0);

    std::atomic<bool> plain_done{false};
    std::thread plain([&] {
        sif_simp_event_wait(event, 1);
        plain_done = true;
    });
    signal_until(plain_done);
    plain.join();
    EXPECT_TRUE(plain_done.load());
}

/* The signal arrives after the deadline has passed but before the waiter got
 * its mutex back: the condition holds, so the wait reports success. The
 * signaller holds the event's mutex across the deadline to force the race. */
TEST_F(SifEvent, SignalRacingTheTimeOutCountsAsSuccess) {
    sif_event_t* event = make(1);
    /* The race is only forced when this thread takes the mutex before the
     * waiter's deadline; on a busy machine it may come too late, which shows
     * as a wait that has already ended (its result is stored under the
     * mutex), and the round is tried again. */
    bool forced = false;
    for (int round = 0; round < 50 && !forced; ++round) {
        std::atomic<bool> waiting{false};
        std::atomic<int> result{-2};
        std::thread waiter([&] {
            sif_adv_event_lock(event);
            waiting = true;
            result = sif_adv_event_timedwait(event, 1, 20000);
            sif_adv_event_unlock(event, 0);
        });
        while (!waiting) {
            std::this_thread::yield();
        }
        /* Only succeeds once the waiter sleeps inside the wait. */
        sif_adv_event_lock(event);
        if (result.load() != -2) {
            sif_adv_event_unlock(event, 0);
            waiter.join();
            continue;
        }
        forced = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        sif_adv_event_unlock(event, 1);
        waiter.join();
        EXPECT_EQ(result.load(), 0);
    }
    ASSERT_TRUE(forced);
    /* The signal was consumed by that wait. */
    EXPECT_EQ(sif_simp_event_timedwait(event, 0, 1000), -1);
}

/* The advanced form lets a caller change its own state and signal in one
 * critical section; the waiter sees the state once released. */
TEST_F(SifEvent, AdvancedLockGuardsCallerState) {
    sif_event_t* event = make(1);
    int shared = 0;
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sif_adv_event_lock(event);
        shared = 42;
        sif_adv_event_unlock(event, 1);
    });
    sif_adv_event_lock(event);
    sif_adv_event_wait(event, 0);
    EXPECT_EQ(shared, 42);
    sif_adv_event_unlock(event, 0);
    producer.join();
}

}  // namespace
