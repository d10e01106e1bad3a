#include <gtest/gtest.h>

#include <windows.h>

#include "sif.h"

/* How the Windows body applies thread attributes: the fixed priority table and
 * the affinity mask, both set before the thread runs. */

namespace {

struct priority_report {
    int priority = -100;
    DWORD_PTR probe = 1; /* a mask the process may use */
    DWORD_PTR affinity = 0;
};

/* The lowest processor the process may run on, as a mask: a machine or
 * container may keep a process off processor 0, where setting a mask of 0
 * would fail. 0 when it cannot be read. */
DWORD_PTR first_allowed_processor() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 0;
    return process & (~process + 1);
}

int record_priority(sif_thread_t*, const char*, void* user_data) {
    priority_report* report = static_cast<priority_report*>(user_data);
    report->priority = GetThreadPriority(GetCurrentThread());
    /* There is no getter: setting returns the mask that was in force. */
    const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), report->probe);
    if (previous != 0) {
        SetThreadAffinityMask(GetCurrentThread(), previous);
    }
    report->affinity = previous;
    return 0;
}

class SifThreadWin : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = sif_context_create(0, 0, 1, nullptr, 0);
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override { sif_context_destroy(context_); }

    sif_context_t* context_ = nullptr;
};

TEST_F(SifThreadWin, LevelsMapOntoTheWindowsPriorities) {
    const int expected[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,       THREAD_PRIORITY_BELOW_NORMAL,
                            THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                            THREAD_PRIORITY_TIME_CRITICAL};
    for (uint32_t level = 0; level <= SIF_PRIORITY_LEVEL_MAX; ++level) {
        sif_thread_attributes_t attributes = {0, level, SIF_AFFINITY_ANY, 0};
        priority_report report;
        sif_thread_t* thread = sif_thread_create(context_, record_priority, &attributes, "prio", &report);
        ASSERT_NE(thread, nullptr) << "level " << level;
        sif_thread_join(thread);
        EXPECT_EQ(report.priority, expected[level]) << "level " << level;
    }
}

TEST_F(SifThreadWin, AffinityAppliesBeforeTheThreadRuns) {
    const DWORD_PTR processor = first_allowed_processor();
    ASSERT_NE(processor, 0u);
    ASSERT_LE(processor, static_cast<DWORD_PTR>(0x80000000u)) << "the mask names processors 0 to 31";
    sif_thread_attributes_t attributes = {256u * 1024u, 3, static_cast<uint32_t>(processor), 0};
    priority_report report;
    report.probe = processor;
    sif_thread_t* thread = sif_thread_create(context_, record_priority, &attributes, "pinned", &report);
    ASSERT_NE(thread, nullptr);
    sif_thread_join(thread);
    EXPECT_EQ(report.affinity, processor);
}

}  // namespace
