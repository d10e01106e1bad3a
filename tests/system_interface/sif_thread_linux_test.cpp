/*
 * Linux-only tests that start threads from a context with two thread slots and compare the
 * requested attributes with what the entry reads back. The entry reads its policy, priority,
 * affinity, stack size and signal mask with pthread calls and writes them into a report passed as
 * user data. The test reads the report only after sif_thread_join, so the entry's writes are
 * complete. A release flag in the report can hold the entry back until creation has returned.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "sif.h"

/* How the Linux body applies thread attributes: scheduling policy and
 * priority, affinity, stack size and the blocked termination signals. */

namespace {

/* What a started thread saw of its own scheduling. */
struct sched_report {
    // With the default true the entry reports at once; set to false, it keeps the entry yielding
    // until the test sets it back to true.
    std::atomic<bool> release{true};
    int policy = -1;
    int priority = -1;
    cpu_set_t affinity;
    size_t stack_size = 0;
};

// If pthread_getattr_np fails, stack_size stays 0 and the stack check below fails.
int record_sched(sif_thread_t*, const char*, void* user_data) {
    sched_report* report = static_cast<sched_report*>(user_data);
    while (!report->release) {
        std::this_thread::yield();
    }
    struct sched_param param;
    pthread_getschedparam(pthread_self(), &report->policy, &param);
    report->priority = param.sched_priority;
    CPU_ZERO(&report->affinity);
    pthread_getaffinity_np(pthread_self(), sizeof(report->affinity), &report->affinity);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &report->stack_size);
        pthread_attr_destroy(&attr);
    }
    return 0;
}

class SifThreadLinux : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = sif_context_create(0, 0, 2, nullptr, 0);
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override { sif_context_destroy(context_); }

    sif_context_t* context_ = nullptr;
};

/* As the superuser, real-time threads run FIFO at the level's priority:
 * levels spread the FIFO range, the top level is its maximum. */
TEST_F(SifThreadLinux, RealtimeLevelsMapOntoTheFifoRange) {
    // SCHED_FIFO needs privileges, so the test runs only as uid 0.
    if (getuid() != 0) {
        GTEST_SKIP() << "real-time scheduling needs the superuser";
    }
    const int min = sched_get_priority_min(SCHED_FIFO);
    const int max = sched_get_priority_max(SCHED_FIFO);
    const int span = max - min + 1;
    for (uint32_t level = 0; level <= 6; ++level) {
        // For min 1 and max 99, span is 99: level 1 gives 1 + 99/6 = 17, and level 3 gives 1 +
        // 297/6 = 50.
        const int expected = level == 0 ? min : level == 6 ? max : min + static_cast<int>(level) * span / 6;
        // The last field set to 1 asks for real-time scheduling; the affinity mask allows any
        // processor.
        sif_thread_attributes_t attributes = {0, level, SIF_AFFINITY_ANY, 1};
        sched_report report;
        sif_thread_t* thread = sif_thread_create(context_, record_sched, &attributes, "rt", &report);
        ASSERT_NE(thread, nullptr) << "level " << level;
        sif_thread_join(thread);
        EXPECT_EQ(report.policy, SCHED_FIFO) << "level " << level;
        EXPECT_EQ(report.priority, expected) << "level " << level;
    }
    if (min == 1 && max == 99) {
        /* The documented Linux table: 1, 17, 34, 50, 67, 83, 99. */
        EXPECT_EQ(min + 3 * span / 6, 50);
    }
}

/* Without real-time, levels 0 to 2 run under the batch policy; higher levels
 * keep the default policy. */
TEST_F(SifThreadLinux, LowLevelsRunAsBatch) {
    const struct {
        uint32_t level;
        int policy;
    } cases[] = {{0, SCHED_BATCH}, {2, SCHED_BATCH}, {3, SCHED_OTHER}, {6, SCHED_OTHER}};
    for (const auto& c : cases) {
        sif_thread_attributes_t attributes = {0, c.level, SIF_AFFINITY_ANY, 0};
        sched_report report;
        // The entry reads its policy only after create has returned, so it sees any policy change
        // that create makes.
        report.release = false;
        sif_thread_t* thread = sif_thread_create(context_, record_sched, &attributes, "batch", &report);
        ASSERT_NE(thread, nullptr);
        report.release = true; /* the policy switch has happened by now */
        sif_thread_join(thread);
        EXPECT_EQ(report.policy, c.policy) << "level " << c.level;
    }
}

TEST_F(SifThreadLinux, AffinityAndStackSizeApply) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int cpu = -1;
    // The search stops below 32 because the affinity field is a 32-bit mask built as 1u << cpu.
    for (int i = 0; i < sif_get_cpu_count(context_) && i < 32; ++i) {
        if (CPU_ISSET(i, &allowed)) {
            cpu = i;
            break;
        }
    }
    if (cpu < 0) {
        GTEST_SKIP() << "no usable processor below 32";
    }
    const uint32_t stack = 4u * 1024u * 1024u;
    // A 4 MiB stack at level 4, pinned to a single allowed processor.
    sif_thread_attributes_t attributes = {stack, 4, 1u << cpu, 0};
    sched_report report;
    sif_thread_t* thread = sif_thread_create(context_, record_sched, &attributes, "pinned", &report);
    ASSERT_NE(thread, nullptr);
    sif_thread_join(thread);
    EXPECT_EQ(CPU_COUNT(&report.affinity), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &report.affinity));
    // The check is GE because the platform may round the stack size up.
    EXPECT_GE(report.stack_size, stack);
}

// With a null new set, SIG_BLOCK only reads the current mask and changes nothing.
int check_signals_blocked(sif_thread_t*, const char*, void* user_data) {
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    *static_cast<bool*>(user_data) = sigismember(&current, SIGTERM) == 1 && sigismember(&current, SIGINT) == 1 &&
                                     sigismember(&current, SIGQUIT) == 1;
    return 0;
}

TEST_F(SifThreadLinux, TerminationSignalsAreBlockedInNewThreads) {
    bool blocked = false;
    // Null attributes start the thread with the defaults.
    sif_thread_t* thread = sif_thread_create(context_, check_signals_blocked, nullptr, "signals", &blocked);
    ASSERT_NE(thread, nullptr);
    sif_thread_join(thread);
    EXPECT_TRUE(blocked);
}

}  // namespace
