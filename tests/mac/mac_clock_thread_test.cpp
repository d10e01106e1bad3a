// What the macOS system-interface bodies do differently: the clocks (and the
// port rights the calendar clock takes), and threads without processor
// affinity or batch policy. The shared contract tests run beside these.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

#include "sif.h"
#include "standin_mach.h"

namespace {

// Microseconds since the epoch from gettimeofday, the clock the time stamp is expected to follow.
uint64_t wall_clock_us() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
}

TEST(MacClock, SystemTimeStampIsTheTimeOfDay) {
    sif_context_t* context = sif_context_create(0, 0, 0, nullptr, 0);
    ASSERT_NE(context, nullptr);
    const uint64_t before = wall_clock_us();
    const uint64_t stamp = sif_get_timestamp_us(context);
    const uint64_t after = wall_clock_us();
    // Read between two readings of the same clock (a step in between would show as a gap).
    EXPECT_GE(stamp + 1000000u, before);
    EXPECT_LE(stamp, after + 1000000u);
    sif_context_destroy(context);
}

TEST(MacClock, CalendarClockGivesBackEveryPortRightItTakes) {
    const int held = standin_mach::rights_held();
    const struct {
        bool refuse_service;
        bool refuse_read;
        bool readable;
    } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "service refused " << c.refuse_service << ", read refused " << c.refuse_read);
        standin_mach::refuse_clock_service(c.refuse_service);
        standin_mach::refuse_clock_read(c.refuse_read);
        // Each path runs a hundred times before the port-right count is compared with the one
        // taken before all cases.
        for (int i = 0; i < 100; ++i) {
            const uint64_t date = sif_get_date_us();
            if (c.readable) {
                const uint64_t now_s = static_cast<uint64_t>(time(nullptr));
                // Whole seconds compared with time(), allowing one second either side for the tick
                // between the two reads.
                EXPECT_LE(date / 1000000u, now_s + 1);
                EXPECT_GE(date / 1000000u + 1, now_s);
            } else {
                EXPECT_EQ(date, 0u) << "a clock that cannot be read gives 0";
            }
        }
        EXPECT_EQ(standin_mach::rights_held(), held);
    }
    standin_mach::refuse_clock_service(false);
    standin_mach::refuse_clock_read(false);
    EXPECT_EQ(standin_mach::bad_releases(), 0);
}

TEST(MacClock, TimedEventWaitsDoNotTouchTheCalendarClock) {
    sif_context_t* context = sif_context_create(0, 1, 0, nullptr, 0);
    ASSERT_NE(context, nullptr);
    sif_event_t* event = sif_event_create(context, 1);
    ASSERT_NE(event, nullptr);
    standin_mach::refuse_clock_service(true);  // a wait that read it would see no time
    // Unsignalled, the wait ends with -1; once signalled, the next wait returns 0.
    EXPECT_EQ(sif_simp_event_timedwait(event, 1, 20000), -1);
    sif_simp_event_signal(event);
    EXPECT_EQ(sif_simp_event_timedwait(event, 0, 20000), 0);
    standin_mach::refuse_clock_service(false);
    EXPECT_EQ(standin_mach::bad_releases(), 0);
    sif_event_destroy(event);
    sif_context_destroy(context);
}

// policy starts at -1, so a thread that never ran cannot pass the SCHED_OTHER check.
struct thread_report_t {
    std::atomic<int> ran{0};
    int policy = -1;
};

int report_policy(sif_thread_t*, const char*, void* user) {
    thread_report_t* report = static_cast<thread_report_t*>(user);
    struct sched_param param;
    // The policy the created thread actually runs with, read from inside it.
    pthread_getschedparam(pthread_self(), &report->policy, &param);
    report->ran = 1;
    return 0;
}

TEST(MacThreads, AffinityMaskIsCheckedButNotAppliedAndLowLevelsKeepTheDefaultPolicy) {
    sif_context_t* context = sif_context_create(0, 0, 1, nullptr, 0);
    ASSERT_NE(context, nullptr);
    const struct {
        uint32_t level;
        uint32_t mask;
    } cases[] = {{0, 0x1u}, {2, SIF_AFFINITY_ANY}, {4, 0x1u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << " mask " << c.mask);
        sif_thread_attributes_t attributes = {0, c.level, c.mask, 0};
        thread_report_t report;
        sif_thread_t* thread = sif_thread_create(context, report_policy, &attributes, "mac", &report);
        ASSERT_NE(thread, nullptr);
        sif_thread_join(thread);
        EXPECT_EQ(report.ran, 1);
        EXPECT_EQ(report.policy, SCHED_OTHER) << "macOS has no batch policy";
    }
    // A mask that names no processor is still refused.
    if (sif_get_cpu_count(context) < 32) {
        sif_thread_attributes_t attributes = {0, 3, 1u << 31, 0};
        thread_report_t report;
        EXPECT_EQ(sif_thread_create(context, report_policy, &attributes, "none", &report), nullptr);
    }
    sif_context_destroy(context);
}

}  // namespace
