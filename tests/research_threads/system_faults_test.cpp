// What the system's thread and condition-variable calls do in rare cases, made
// to happen on demand: a refused thread, a spurious wake-up, a signal that
// arrives while a timed-out wait takes its lock back. The pthread calls are
// wrapped in this program only (linker option --wrap).

#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "korvi_tasks.h"
#include "korvi_threads.h"

namespace {

std::atomic<bool> refuse_threads{false};
std::atomic<int> spurious_wakeups{0};                       // cond_wait calls to end at once
korvi_threads_cond_t* signal_on_timeout = nullptr;          // signalled as a time-out returns
korvi_threads_cond_t* signal_instead_of_waiting = nullptr;  // a timed wait is woken at once
clockid_t last_cond_clock = CLOCK_REALTIME;
timespec last_deadline{};
timespec last_deadline_taken_at{};  // monotonic clock when the wait began

}  // namespace

extern "C" {

int __real_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int __real_pthread_cond_init(pthread_cond_t*, const pthread_condattr_t*);
int __real_pthread_cond_wait(pthread_cond_t*, pthread_mutex_t*);
int __real_pthread_cond_timedwait(pthread_cond_t*, pthread_mutex_t*, const timespec*);

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    if (refuse_threads) return EAGAIN;
    return __real_pthread_create(thread, attributes, start, argument);
}

int __wrap_pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attributes) {
    last_cond_clock = CLOCK_REALTIME;
    if (attributes != nullptr) pthread_condattr_getclock(attributes, &last_cond_clock);
    return __real_pthread_cond_init(cond, attributes);
}

int __wrap_pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
    if (spurious_wakeups > 0) {
        --spurious_wakeups;
        return 0;  // woken without a signal, mutex still held
    }
    return __real_pthread_cond_wait(cond, mutex);
}

int __wrap_pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* deadline) {
    last_deadline = *deadline;
    clock_gettime(CLOCK_MONOTONIC, &last_deadline_taken_at);
    if (spurious_wakeups > 0) {
        --spurious_wakeups;
        return 0;
    }
    if (signal_instead_of_waiting != nullptr) {
        korvi_threads_cond_t* signaller = signal_instead_of_waiting;
        signal_instead_of_waiting = nullptr;
        pthread_mutex_unlock(mutex);
        korvi_threads_cond_signal(signaller);
        pthread_mutex_lock(mutex);
        return 0;
    }
    const int result = __real_pthread_cond_timedwait(cond, mutex, deadline);
    if (result == ETIMEDOUT && signal_on_timeout != nullptr) {
        // The signal slips in between the time-out and the waiter's next look at
        // the flag.
        korvi_threads_cond_t* racer = signal_on_timeout;
        signal_on_timeout = nullptr;
        pthread_mutex_unlock(mutex);
        korvi_threads_cond_signal(racer);
        pthread_mutex_lock(mutex);
    }
    return result;
}

}  // extern "C"

namespace {

int64_t milliseconds_between(const timespec& from, const timespec& to) {
    return (int64_t(to.tv_sec) - int64_t(from.tv_sec)) * 1000 + (to.tv_nsec - from.tv_nsec) / 1000000;
}

class SystemFaults : public ::testing::Test {
protected:
    void TearDown() override {
        refuse_threads = false;
        spurious_wakeups = 0;
        signal_on_timeout = nullptr;
        signal_instead_of_waiting = nullptr;
    }
};

int never_runs(void* argument) {
    *static_cast<bool*>(argument) = true;
    return 0;
}

// The handle and start record are freed (the leak checker would see them).
TEST_F(SystemFaults, RefusedThreadGivesNone) {
    refuse_threads = true;
    bool ran = false;
    EXPECT_EQ(korvi_threads_create(never_runs, &ran), nullptr);
    EXPECT_FALSE(ran);
}

// A queue without a worker would accept tasks that never run: it is refused.
TEST_F(SystemFaults, QueueWithoutWorkerIsNotCreated) {
    refuse_threads = true;
    EXPECT_EQ(korvi_tasks_context_create(), nullptr);
    refuse_threads = false;
    korvi_tasks_context_t* queue = korvi_tasks_context_create();
    ASSERT_NE(queue, nullptr);
    korvi_tasks_context_destroy(queue);
}

// Timed waits run on the monotonic clock, so a step of the wall clock can
// neither stretch nor cut them.
TEST_F(SystemFaults, TimedWaitDeadlineIsOnTheMonotonicClock) {
    korvi_threads_cond_t* cond = korvi_threads_cond_create();
    ASSERT_NE(cond, nullptr);
    EXPECT_EQ(last_cond_clock, CLOCK_MONOTONIC);
    for (int64_t ms : {int64_t{1}, int64_t{999}, int64_t{1001}, int64_t{2500}, int64_t{86400000}}) {
        SCOPED_TRACE(ms);
        signal_instead_of_waiting = cond;  // only the deadline is looked at
        EXPECT_EQ(korvi_threads_cond_wait(cond, ms), 1);
        EXPECT_GE(last_deadline.tv_nsec, 0);
        EXPECT_LT(last_deadline.tv_nsec, 1000000000L);
        const int64_t ahead = milliseconds_between(last_deadline_taken_at, last_deadline);
        EXPECT_LE(ahead, ms);
        EXPECT_GE(ahead, ms - 1000) << "deadline not measured on the monotonic clock";
    }
    korvi_threads_cond_destroy(cond);
}

// A signal that arrives while a timed-out wait takes its lock back is
// reported as a signal, not dropped.
TEST_F(SystemFaults, SignalRacingTheTimeOutIsReported) {
    korvi_threads_cond_t* cond = korvi_threads_cond_create();
    ASSERT_NE(cond, nullptr);
    signal_on_timeout = cond;
    EXPECT_EQ(korvi_threads_cond_wait(cond, 10), 1);
    EXPECT_EQ(korvi_threads_cond_is_signaled(cond), 0) << "the signal was not consumed";
    korvi_threads_cond_destroy(cond);
}

int signal_later(void* argument) {
    timespec pause{0, 50 * 1000000L};
    nanosleep(&pause, nullptr);
    korvi_threads_cond_signal(static_cast<korvi_threads_cond_t*>(argument));
    return 0;
}

// Wake-ups without a signal do not end a wait early.
TEST_F(SystemFaults, SpuriousWakeUpsDoNotEndAWait) {
    korvi_threads_cond_t* cond = korvi_threads_cond_create();
    ASSERT_NE(cond, nullptr);
    spurious_wakeups = 3;
    korvi_threads_t* signaller = korvi_threads_create(signal_later, cond);
    ASSERT_NE(signaller, nullptr);
    korvi_threads_cond_wait_infinite(cond);  // returns only with the signal
    EXPECT_EQ(spurious_wakeups, 0);
    korvi_threads_join(signaller);
    korvi_threads_release(signaller);

    spurious_wakeups = 3;
    signaller = korvi_threads_create(signal_later, cond);
    ASSERT_NE(signaller, nullptr);
    EXPECT_EQ(korvi_threads_cond_wait(cond, 600000), 1);
    EXPECT_EQ(spurious_wakeups, 0);
    korvi_threads_join(signaller);
    korvi_threads_release(signaller);

    spurious_wakeups = 3;
    EXPECT_EQ(korvi_threads_cond_wait(cond, 30), 0);  // and a time-out is still a time-out
    korvi_threads_cond_destroy(cond);
}

}  // namespace
