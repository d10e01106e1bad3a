// The queue that carries warnings from research threads to the host thread.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pending_warnings.h"

namespace {

// The queue is shared by every test, so each test starts and ends with it emptied.
class PendingWarnings : public ::testing::Test {
protected:
    void SetUp() override { pending_warnings_clear(); }
    void TearDown() override { pending_warnings_clear(); }
};

// Drains the queue until take reports nothing left, keeping arrival order.
std::vector<pending_warning_t> take_all() {
    std::vector<pending_warning_t> taken;
    pending_warning_t warning;
    while (pending_warnings_take(&warning)) taken.push_back(warning);
    return taken;
}

TEST_F(PendingWarnings, ThreadsAddAndTheHostTakesInOrderPerThread) {
    const int per_thread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i)
                pending_warnings_add(("ID:" + std::to_string(t)).c_str(), std::to_string(i).c_str());
        });
    }
    // The host thread takes while the others still add.
    std::vector<pending_warning_t> taken;
    // Polls until all 1500 warnings have been taken, so the takes overlap the adds.
    while (taken.size() < size_t(3 * per_thread)) {
        pending_warning_t warning;
        if (pending_warnings_take(&warning)) taken.push_back(warning);
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(take_all().empty());

    int next[3] = {0, 0, 0};
    for (const pending_warning_t& warning : taken) {
        // The thread number is the identifier's last digit, ID:0 to ID:2. Order is checked within
        // each thread, not across threads.
        int t = warning.identifier.back() - '0';
        ASSERT_GE(t, 0);
        ASSERT_LE(t, 2);
        EXPECT_EQ(warning.text, std::to_string(next[t]));
        ++next[t];
    }
}

TEST_F(PendingWarnings, OverflowIsCountedAndReportedAfterTheKeptOnes) {
    const int extra = 7;
    for (int i = 0; i < KORVI_HOST_PENDING_WARNINGS_LIMIT + extra; ++i)
        pending_warnings_add("KORVI:LOG:warning", std::to_string(i).c_str());
    std::vector<pending_warning_t> taken = take_all();
    // LIMIT warnings kept in order, plus one line reporting the 7 that were dropped.
    ASSERT_EQ(taken.size(), size_t(KORVI_HOST_PENDING_WARNINGS_LIMIT + 1));
    EXPECT_EQ(taken.front().text, "0");
    EXPECT_EQ(taken[KORVI_HOST_PENDING_WARNINGS_LIMIT - 1].text, std::to_string(KORVI_HOST_PENDING_WARNINGS_LIMIT - 1));
    EXPECT_EQ(taken.back().identifier, "KORVI:LOG:warning");
    // rfind at position 0 checks that the text starts with the dropped count.
    EXPECT_EQ(taken.back().text.rfind(std::to_string(extra) + " warnings were dropped", 0), 0u) << taken.back().text;
    // Once reported, the count starts again and room is back.
    pending_warnings_add("ID:x", "after");
    taken = take_all();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].text, "after");
}

TEST_F(PendingWarnings, MissingTextsBecomeEmptyAndClearForgetsEverything) {
    pending_warnings_add(nullptr, nullptr);
    std::vector<pending_warning_t> taken = take_all();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].identifier, "");
    EXPECT_EQ(taken[0].text, "");

    for (int i = 0; i < KORVI_HOST_PENDING_WARNINGS_LIMIT + 3; ++i) pending_warnings_add("A:b", "x");
    // Clearing drops the queued warnings and the overflow count alike, so no dropped-count line
    // follows.
    pending_warnings_clear();
    EXPECT_TRUE(take_all().empty());
}

}  // namespace
