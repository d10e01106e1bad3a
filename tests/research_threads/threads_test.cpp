// Threads, auto-reset signal objects and recursive mutexes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "korvi_threads.h"
#include "korvi_time.h"
#include "test_gate.h"

namespace {

using std::chrono::milliseconds;

// Calls every entry point with a null handle. The test passes only if none of them crashes, create
// without a function gives no thread, and both signal queries report 0.
TEST(ResearchThreads, MissingObjectsAreIgnored) {
    EXPECT_EQ(korvi_threads_create(nullptr, nullptr), nullptr);
    korvi_threads_release(nullptr);
    korvi_threads_join(nullptr);
    korvi_threads_terminate(nullptr);
    korvi_threads_cond_destroy(nullptr);
    korvi_threads_cond_signal(nullptr);
    EXPECT_EQ(korvi_threads_cond_is_signaled(nullptr), 0);
    korvi_threads_cond_wait_infinite(nullptr);
    EXPECT_EQ(korvi_threads_cond_wait(nullptr, 10), 0);
    korvi_threads_mutex_destroy(nullptr);
    korvi_threads_mutex_lock(nullptr);
    korvi_threads_mutex_unlock(nullptr);
}

struct slow_job_t {
    std::atomic<int> result{0};
    int value = 0;
};

// Sleeps 50 ms before storing value into result, so a join that returned too early would still see
// the initial 0.
int slow_job(void* argument) {
    slow_job_t* job = static_cast<slow_job_t*>(argument);
    std::this_thread::sleep_for(milliseconds(50));
    job->result = job->value;
    return 0;
}

TEST(ResearchThreads, JoinWaitsForTheThreadAndReleaseAfterJoinOnlyFreesTheHandle) {
    slow_job_t job;
    job.value = 42;
    korvi_threads_t* thread = korvi_threads_create(slow_job, &job);
    ASSERT_NE(thread, nullptr);
    // Join must block until slow_job has stored 42. Because of the sleep, an early return shows up
    // as a result of 0.
    korvi_threads_join(thread);
    EXPECT_EQ(job.result, 42);
    korvi_threads_join(thread);  // a second join returns at once
    korvi_threads_release(thread);
}

struct gated_job_t {
    test_gate_t gate;
    std::atomic<bool> finished{false};
};

// The body stops at the gate, so the test can release the handle while the thread is still
// running. finished becomes true only after the test opens the gate.
int gated_job(void* argument) {
    gated_job_t* job = static_cast<gated_job_t*>(argument);
    job->gate.pass();
    job->finished = true;
    return 0;
}

TEST(ResearchThreads, ReleasedThreadGoesOnRunning) {
    static gated_job_t job;  // outlives the detached thread
    korvi_threads_t* thread = korvi_threads_create(gated_job, &job);
    ASSERT_NE(thread, nullptr);
    // Waiting for the arrival makes sure the thread is already inside gated_job when its handle is
    // released.
    ASSERT_TRUE(job.gate.wait_arrived());
    korvi_threads_release(thread);
    job.gate.open();
    // eventually polls for up to 30 s. Passing shows the released thread ran on to the end of its
    // body.
    EXPECT_TRUE(eventually([] { return job.finished.load(); }));
}

struct blocked_waiter_t {
    korvi_threads_cond_t* cond;
    int64_t timeout_ms;  // < 0: infinite
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};
};

// started is set just before the thread blocks, so the test knows the wait is about to begin.
// returned is set only when one of the waits returns normally, so it stays false when the thread
// is cancelled inside the wait.
int blocked_waiter(void* argument) {
    blocked_waiter_t* waiter = static_cast<blocked_waiter_t*>(argument);
    waiter->started = true;
    if (waiter->timeout_ms < 0)
        korvi_threads_cond_wait_infinite(waiter->cond);
    else
        korvi_threads_cond_wait(waiter->cond, waiter->timeout_ms);
    waiter->returned = true;
    return 0;
}

TEST(ResearchThreads, TerminateCancelsAWaitingThreadAndLeavesTheSignalUsable) {
    // Runs once with -1 (an infinite wait) and once with 600000 ms (a timed wait far longer than
    // the test). Either way, terminate hits the thread while it is blocked, not after the wait
    // expired.
    for (int64_t timeout : {int64_t{-1}, int64_t{600000}}) {
        SCOPED_TRACE(timeout);
        korvi_threads_cond_t* cond = korvi_threads_cond_create();
        ASSERT_NE(cond, nullptr);
        blocked_waiter_t waiter;
        waiter.cond = cond;
        waiter.timeout_ms = timeout;
        korvi_threads_t* thread = korvi_threads_create(blocked_waiter, &waiter);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(eventually([&] { return waiter.started.load(); }));
        // started is set before the wait call, so these 20 ms give the thread time to actually
        // block inside the wait before terminate is called.
        std::this_thread::sleep_for(milliseconds(20));
        korvi_threads_terminate(thread);
        korvi_threads_join(thread);
        // A false returned shows the wait was cut off by terminate rather than woken.
        EXPECT_FALSE(waiter.returned);
        // The cancelled wait must not have left the signal's lock held.
        korvi_threads_cond_signal(cond);
        EXPECT_EQ(korvi_threads_cond_is_signaled(cond), 1);
        korvi_threads_release(thread);
        korvi_threads_cond_destroy(cond);
    }
}

TEST(ResearchSignals, TimedWaitWithoutSignalTimesOut) {
    korvi_threads_cond_t* cond = korvi_threads_cond_create();
    ASSERT_NE(cond, nullptr);
    const uint64_t start = get_time_us();
    EXPECT_EQ(korvi_threads_cond_wait(cond, 100), 0);
    EXPECT_GE(get_time_us() - start, 99000u);
    // Zero and negative times do not block.
    EXPECT_EQ(korvi_threads_cond_wait(cond, 0), 0);
    EXPECT_EQ(korvi_threads_cond_wait(cond, -5), 0);
    korvi_threads_cond_destroy(cond);
}

// Each consumer must take the one pending signal and report 1. is_signaled is listed among the
// consumers because reading the state also clears it.
TEST(ResearchSignals, PendingSignalIsConsumedByExactlyOneWait) {
    using wait_fn = int (*)(korvi_threads_cond_t*);
    const struct {
        const char* name;
        wait_fn consume;
    } consumers[] = {
        {"timed wait", [](korvi_threads_cond_t* c) { return korvi_threads_cond_wait(c, 600000); }},
        {"zero wait", [](korvi_threads_cond_t* c) { return korvi_threads_cond_wait(c, 0); }},
        {"negative wait", [](korvi_threads_cond_t* c) { return korvi_threads_cond_wait(c, -1); }},
        {"infinite wait",
         [](korvi_threads_cond_t* c) {
             // The infinite wait returns nothing, so the lambda returns 1 to fit wait_fn. Reaching
             // that return means the wait has taken the signal.
             korvi_threads_cond_wait_infinite(c);
             return 1;
         }},
        {"is_signaled", [](korvi_threads_cond_t* c) { return korvi_threads_cond_is_signaled(c); }},
    };
    for (const auto& consumer : consumers) {
        SCOPED_TRACE(consumer.name);
        korvi_threads_cond_t* cond = korvi_threads_cond_create();
        ASSERT_NE(cond, nullptr);
        korvi_threads_cond_signal(cond);
        korvi_threads_cond_signal(cond);  // signals do not add up
        const uint64_t start = get_time_ms();
        EXPECT_EQ(consumer.consume(cond), 1);
        // With a signal pending, even the 600000 ms wait must return at once. The 20 s bound
        // catches a wait that ignored the pending signal.
        EXPECT_LT(get_time_ms() - start, 20000u);
        EXPECT_EQ(korvi_threads_cond_is_signaled(cond), 0);
        // The 10 ms wait returning 0 confirms that the second signal did not leave a second
        // pending signal.
        EXPECT_EQ(korvi_threads_cond_wait(cond, 10), 0);
        korvi_threads_cond_destroy(cond);
    }
}

// Sleeps 30 ms so the main thread is already blocked in its timed wait when the signal comes.
int signal_later(void* argument) {
    std::this_thread::sleep_for(milliseconds(30));
    korvi_threads_cond_signal(static_cast<korvi_threads_cond_t*>(argument));
    return 0;
}

TEST(ResearchSignals, SignalDuringWaitWakesIt) {
    korvi_threads_cond_t* cond = korvi_threads_cond_create();
    ASSERT_NE(cond, nullptr);
    korvi_threads_t* thread = korvi_threads_create(signal_later, cond);
    ASSERT_NE(thread, nullptr);
    const uint64_t start = get_time_ms();
    // Only a wake-up by the signal gives 1. The 60 s bound is far below the 600000 ms timeout, so
    // a wait that ran into its timeout fails the check.
    EXPECT_EQ(korvi_threads_cond_wait(cond, 600000), 1);
    EXPECT_LT(get_time_ms() - start, 60000u);
    korvi_threads_join(thread);
    korvi_threads_release(thread);
    korvi_threads_cond_destroy(cond);
}

struct racing_signal_t {
    korvi_threads_cond_t* cond;
    int delay_us;
};

int signal_after_delay(void* argument) {
    racing_signal_t* racer = static_cast<racing_signal_t*>(argument);
    std::this_thread::sleep_for(std::chrono::microseconds(racer->delay_us));
    korvi_threads_cond_signal(racer->cond);
    return 0;
}

// A signal given around the moment a timed wait expires is either reported by
// that wait or left pending for the next one; it is never lost.
TEST(ResearchSignals, SignalRacingTheTimeOutIsNeverLost) {
    korvi_threads_cond_t* cond = korvi_threads_cond_create();
    ASSERT_NE(cond, nullptr);
    for (int round = 0; round < 300; ++round) {
        // The delay is 200 + (round % 20) * 100 µs. Round 0 gives 200 µs and round 19 gives 2100
        // µs, which spreads the signal around the expiry of the 1 ms wait.
        racing_signal_t racer{cond, 200 + (round % 20) * 100};  // 0.2 to 2.1 ms
        korvi_threads_t* thread = korvi_threads_create(signal_after_delay, &racer);
        ASSERT_NE(thread, nullptr);
        const int woke = korvi_threads_cond_wait(cond, 1);
        // Joining before the query makes sure the signal has been given. From then on, exactly one
        // of woke and pending must be 1.
        korvi_threads_join(thread);
        korvi_threads_release(thread);
        const int pending = korvi_threads_cond_is_signaled(cond);
        // A sum of 2 would mean one signal was reported twice, and 0 would mean it was lost.
        ASSERT_EQ(woke + pending, 1) << "round " << round << " woke " << woke;
    }
    korvi_threads_cond_destroy(cond);
}

// When another thread takes the signal before a woken infinite waiter gets to
// it, the waiter must go back to waiting rather than return without a signal.
TEST(ResearchSignals, InfiniteWaitReturnsOnlyWithASignal) {
    korvi_threads_cond_t* cond = korvi_threads_cond_create();
    ASSERT_NE(cond, nullptr);
    int stolen_rounds = 0;
    for (int round = 0; round < 200; ++round) {
        blocked_waiter_t waiter;
        waiter.cond = cond;
        waiter.timeout_ms = -1;
        korvi_threads_t* thread = korvi_threads_create(blocked_waiter, &waiter);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(eventually([&] { return waiter.started.load(); }));
        // Even rounds give the waiter an extra 200 µs to block, while odd rounds signal at once.
        // This varies which thread reaches the signal first.
        if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        korvi_threads_cond_signal(cond);
        // is_signaled takes the signal when it returns 1. In that case the waiter has had no
        // signal and must still be blocked after 5 ms, and the second signal then lets it go.
        if (korvi_threads_cond_is_signaled(cond) == 1) {
            ++stolen_rounds;
            std::this_thread::sleep_for(milliseconds(5));
            ASSERT_FALSE(waiter.returned) << "round " << round;
            korvi_threads_cond_signal(cond);
        }
        korvi_threads_join(thread);
        korvi_threads_release(thread);
        EXPECT_TRUE(waiter.returned);
        // After the join the waiter has returned and no signal is left over for the next round.
        EXPECT_EQ(korvi_threads_cond_is_signaled(cond), 0);
    }
    // The number of rounds where the main thread took the signal is only reported. The test does
    // not require any such round.
    RecordProperty("stolen_rounds", stolen_rounds);
    korvi_threads_cond_destroy(cond);
}

// Two threads block on one signal object, first with infinite and then with timed waits. One
// signal must release exactly one of them.
TEST(ResearchSignals, OneSignalReleasesOneWaiter) {
    for (int64_t timeout : {int64_t{-1}, int64_t{600000}}) {
        SCOPED_TRACE(timeout);
        korvi_threads_cond_t* cond = korvi_threads_cond_create();
        ASSERT_NE(cond, nullptr);
        blocked_waiter_t waiters[2];
        korvi_threads_t* threads[2];
        for (int i = 0; i < 2; ++i) {
            waiters[i].cond = cond;
            waiters[i].timeout_ms = timeout;
            threads[i] = korvi_threads_create(blocked_waiter, &waiters[i]);
            ASSERT_NE(threads[i], nullptr);
        }
        auto returned = [&] { return int(waiters[0].returned) + int(waiters[1].returned); };
        ASSERT_TRUE(eventually([&] { return waiters[0].started && waiters[1].started; }));
        korvi_threads_cond_signal(cond);
        EXPECT_TRUE(eventually([&] { return returned() == 1; }));
        // The 100 ms pause gives a second, wrongly woken waiter time to show up before the count
        // is checked again.
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_EQ(returned(), 1);
        // The second signal releases the remaining waiter so both joins can finish.
        korvi_threads_cond_signal(cond);
        for (korvi_threads_t* thread : threads) {
            korvi_threads_join(thread);
            korvi_threads_release(thread);
        }
        EXPECT_EQ(returned(), 2);
        korvi_threads_cond_destroy(cond);
    }
}

struct mutex_taker_t {
    korvi_threads_mutex_t* mutex;
    std::atomic<bool> holds{false};
};

// Sets holds only while owning the mutex. The lock blocks for as long as the main thread still
// holds it.
int take_mutex(void* argument) {
    mutex_taker_t* taker = static_cast<mutex_taker_t*>(argument);
    korvi_threads_mutex_lock(taker->mutex);
    taker->holds = true;
    korvi_threads_mutex_unlock(taker->mutex);
    return 0;
}

TEST(ResearchMutex, RecursiveLockNeedsAsManyUnlocks) {
    korvi_threads_mutex_t* mutex = korvi_threads_mutex_create();
    ASSERT_NE(mutex, nullptr);
    korvi_threads_mutex_lock(mutex);
    korvi_threads_mutex_lock(mutex);  // the owner may lock again without blocking
    mutex_taker_t taker;
    taker.mutex = mutex;
    // The helper thread starts while the main thread holds the mutex twice over.
    korvi_threads_t* thread = korvi_threads_create(take_mutex, &taker);
    ASSERT_NE(thread, nullptr);
    // After one unlock the main thread still holds one level of the mutex, so the helper must stay
    // blocked in its lock.
    korvi_threads_mutex_unlock(mutex);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_FALSE(taker.holds) << "one unlock released a twice-locked mutex";
    // The second unlock frees the mutex. The join then waits for the helper to take it and set
    // holds.
    korvi_threads_mutex_unlock(mutex);
    korvi_threads_join(thread);
    EXPECT_TRUE(taker.holds);
    korvi_threads_release(thread);
    korvi_threads_mutex_destroy(mutex);
}

struct counter_t {
    korvi_threads_mutex_t* mutex;
    long value = 0;
};

// Each increment happens under the mutex. With three threads that gives 3 × 20000 = 60000. Without
// exclusion, overlapping updates to the plain long could be lost and the total would come out
// lower.
int count_up(void* argument) {
    counter_t* counter = static_cast<counter_t*>(argument);
    for (int i = 0; i < 20000; ++i) {
        korvi_threads_mutex_lock(counter->mutex);
        ++counter->value;
        korvi_threads_mutex_unlock(counter->mutex);
    }
    return 0;
}

TEST(ResearchMutex, ExcludesOtherThreads) {
    counter_t counter;
    counter.mutex = korvi_threads_mutex_create();
    ASSERT_NE(counter.mutex, nullptr);
    korvi_threads_t* threads[3];
    for (auto& thread : threads) {
        // Each thread starts counting at once, so the threads overlap while the test is still
        // creating the others.
        thread = korvi_threads_create(count_up, &counter);
        ASSERT_NE(thread, nullptr);
    }
    for (auto* thread : threads) {
        korvi_threads_join(thread);
        korvi_threads_release(thread);
    }
    EXPECT_EQ(counter.value, 60000);
    korvi_threads_mutex_destroy(counter.mutex);
}

}  // namespace
