/*
 * Tests of a context's two-slot thread pool. Create takes a slot and calls the entry with that
 * slot, the stored name and the user data. sif_thread_get finds a slot by exact name while it is
 * taken, and sif_thread_join frees the slot for reuse. The release flag in thread_report keeps an
 * entry waiting, so a slot stays taken while lookups and the full pool are checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "sif.h"

namespace {

/* What a started thread saw of itself. */
struct thread_report {
    // This defaults to true, so set it to false before create to hold the entry back.
    std::atomic<bool> release{true};
    std::atomic<bool> ran{false};
    sif_thread_t* slot = nullptr;
    std::string name;
};

int record_thread(sif_thread_t* thread, const char* name, void* user_data) {
    thread_report* report = static_cast<thread_report*>(user_data);
    while (!report->release) {
        std::this_thread::yield();
    }
    report->slot = thread;
    report->name = name;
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
    // The lookup succeeds while the entry is still held back, before it has run.
    EXPECT_EQ(sif_thread_get(context_, "worker"), thread);
    EXPECT_EQ(sif_thread_get(context_, "Worker"), nullptr) << "names compare case-sensitively";
    report.release = true;
    sif_thread_join(thread);
    EXPECT_TRUE(report.ran);
    // The report is read after join, when the entry has finished writing it.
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
    // Both slots are held, so a third create is refused.
    EXPECT_EQ(sif_thread_create(context_, record_thread, nullptr, "c", &c), nullptr);
    a.release = true;
    sif_thread_join(first);
    sif_thread_t* third = sif_thread_create(context_, record_thread, nullptr, "c", &c);
    // The slot freed by joining first is the next one handed out.
    EXPECT_EQ(third, first);
    b.release = true;
    sif_thread_join(second);
    // c.release keeps its default of true, so the third thread runs at once.
    sif_thread_join(third);
    EXPECT_TRUE(c.ran);
}

TEST_F(SifThread, LongNameIsKeptToItsFirst31Characters) {
    const std::string name(40, 'n');
    // With 40 'n' characters, only the first 31 are stored: lookup by the 31-character name finds
    // the slot, while lookup by the full name finds nothing.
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
    // With 8 processors, beyond is ~0xFF = 0xFFFFFF00, so only bits 8 to 31 are set; with 32 or
    // more processors it is 0, which repeats the mask-0 case.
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
        sif_thread_t* thread =
            sif_thread_create(context_, c.null_entry ? nullptr : record_thread,
                              c.use_attributes ? &c.attributes : nullptr, c.null_name ? nullptr : "refused", &report);
        EXPECT_EQ(thread, nullptr) << c.what;
        // A refused create leaves no taken slot under the name it was given.
        EXPECT_EQ(sif_thread_get(context_, "refused"), nullptr) << c.what;
    }
    // A null context is refused even with a valid entry and name.
    EXPECT_EQ(sif_thread_create(nullptr, record_thread, nullptr, "x", nullptr), nullptr);
}

}  // namespace
