#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "sif.h"

namespace {

/* What a started thread saw of itself. */
struct thread_report {
    std::atomic<bool> release{true};
    std::atomic<bool> ran{false};
    sif_thread_t* slot = nullptr;
    std::string name;
    int policy = -1;
    int priority = -1;
    cpu_set_t affinity;
    size_t stack_size = 0;
};

int record_thread(sif_thread_t* thread, const char* name, void* user_data) {
    thread_report* report = static_cast<thread_report*>(user_data);
    while (!report->release) {
        std::this_thread::yield();
    }
    report->slot = thread;
    report->name = name;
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
    report->ran = true;
    return 0;
}

class SifThread : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = sif_context_create(0, 0, 2, nullptr, 0);
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override { sif_context_destroy(context_); }

    sif_context_t* context_ = nullptr;
};

TEST_F(SifThread, RunsEntryWithSlotNameAndUserDataAndFreesSlotOnJoin) {
    thread_report report;
    report.release = false;
    sif_thread_t* thread = sif_thread_create(context_, record_thread, nullptr, "worker", &report);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(sif_thread_get_context(thread), context_);
    EXPECT_EQ(sif_thread_get(context_, "worker"), thread);
    EXPECT_EQ(sif_thread_get(context_, "Worker"), nullptr) << "names compare case-sensitively";
    report.release = true;
    sif_thread_join(thread);
    EXPECT_TRUE(report.ran);
    EXPECT_EQ(report.slot, thread);
    EXPECT_EQ(report.name, "worker");
    EXPECT_EQ(sif_thread_get(context_, "worker"), nullptr) << "join frees the slot";
}

TEST_F(SifThread, PoolIsReusedFirstFreeAndRefusedWhenFull) {
    thread_report a, b, c;
    a.release = b.release = false;
    sif_thread_t* first = sif_thread_create(context_, record_thread, nullptr, "a", &a);
    sif_thread_t* second = sif_thread_create(context_, record_thread, nullptr, "b", &b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(sif_thread_create(context_, record_thread, nullptr, "c", &c), nullptr);
    a.release = true;
    sif_thread_join(first);
    sif_thread_t* third = sif_thread_create(context_, record_thread, nullptr, "c", &c);
    EXPECT_EQ(third, first);
    b.release = true;
    sif_thread_join(second);
    sif_thread_join(third);
    EXPECT_TRUE(c.ran);
}

TEST_F(SifThread, LongNameIsKeptToItsFirst31Characters) {
    const std::string name(40, 'n');
    const std::string kept(31, 'n');
    thread_report report;
    report.release = false;
    sif_thread_t* thread = sif_thread_create(context_, record_thread, nullptr, name.c_str(), &report);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(sif_thread_get(context_, kept.c_str()), thread);
    EXPECT_EQ(sif_thread_get(context_, name.c_str()), nullptr);
    report.release = true;
    sif_thread_join(thread);
    EXPECT_EQ(report.name, kept);
}

TEST_F(SifThread, RefusedArgumentsStartNothing) {
    const int32_t cpus = sif_get_cpu_count(context_);
    /* Bits only at or above the processor count (meaningful below 32). */
    const uint32_t beyond = cpus < 32 ? ~((1u << cpus) - 1u) : 0u;
    const struct {
        const char* what;
        bool use_attributes;
        sif_thread_attributes_t attributes;
        bool null_entry;
        bool null_name;
    } cases[] = {
        {"level 7", true, {0, 7, SIF_AFFINITY_ANY, 0}, false, false},
        {"mask 0", true, {0, 0, 0, 0}, false, false},
        {"mask beyond the processors", true, {0, 3, beyond, 0}, false, false},
        {"no entry", false, {}, true, false},
        {"no name", false, {}, false, true},
    };
    for (const auto& c : cases) {
        thread_report report;
        sif_thread_t* thread = sif_thread_create(context_, c.null_entry ? nullptr : record_thread,
                                                 c.use_attributes ? &c.attributes : nullptr,
                                                 c.null_name ? nullptr : "refused", &report);
        EXPECT_EQ(thread, nullptr) << c.what;
        EXPECT_EQ(sif_thread_get(context_, "refused"), nullptr) << c.what;
    }
    EXPECT_EQ(sif_thread_create(nullptr, record_thread, nullptr, "x", nullptr), nullptr);
}

/* As the superuser, real-time threads run FIFO at the level's priority:
 * levels spread the FIFO range, the top level is its maximum. */
TEST_F(SifThread, RealtimeLevelsMapOntoTheFifoRange) {
    if (getuid() != 0) {
        GTEST_SKIP() << "real-time scheduling needs the superuser";
    }
    const int min = sched_get_priority_min(SCHED_FIFO);
    const int max = sched_get_priority_max(SCHED_FIFO);
    const int span = max - min + 1;
    for (uint32_t level = 0; level <= 6; ++level) {
        const int expected = level == 0 ? min : level == 6 ? max : min + static_cast<int>(level) * span / 6;
        sif_thread_attributes_t attributes = {0, level, SIF_AFFINITY_ANY, 1};
        thread_report report;
        sif_thread_t* thread = sif_thread_create(context_, record_thread, &attributes, "rt", &report);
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
TEST_F(SifThread, LowLevelsRunAsBatch) {
    const struct {
        uint32_t level;
        int policy;
    } cases[] = {{0, SCHED_BATCH}, {2, SCHED_BATCH}, {3, SCHED_OTHER}, {6, SCHED_OTHER}};
    for (const auto& c : cases) {
        sif_thread_attributes_t attributes = {0, c.level, SIF_AFFINITY_ANY, 0};
        thread_report report;
        report.release = false;
        sif_thread_t* thread = sif_thread_create(context_, record_thread, &attributes, "batch", &report);
        ASSERT_NE(thread, nullptr);
        report.release = true; /* the policy switch has happened by now */
        sif_thread_join(thread);
        EXPECT_EQ(report.policy, c.policy) << "level " << c.level;
    }
}

TEST_F(SifThread, AffinityAndStackSizeApply) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int cpu = -1;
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
    sif_thread_attributes_t attributes = {stack, 4, 1u << cpu, 0};
    thread_report report;
    sif_thread_t* thread = sif_thread_create(context_, record_thread, &attributes, "pinned", &report);
    ASSERT_NE(thread, nullptr);
    sif_thread_join(thread);
    EXPECT_EQ(CPU_COUNT(&report.affinity), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &report.affinity));
    EXPECT_GE(report.stack_size, stack);
}

int check_signals_blocked(sif_thread_t*, const char*, void* user_data) {
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    *static_cast<bool*>(user_data) =
        sigismember(&current, SIGTERM) == 1 && sigismember(&current, SIGINT) == 1 && sigismember(&current, SIGQUIT) == 1;
    return 0;
}

TEST_F(SifThread, TerminationSignalsAreBlockedInNewThreads) {
    bool blocked = false;
    sif_thread_t* thread = sif_thread_create(context_, check_signals_blocked, nullptr, "signals", &blocked);
    ASSERT_NE(thread, nullptr);
    sif_thread_join(thread);
    EXPECT_TRUE(blocked);
}

} // namespace
