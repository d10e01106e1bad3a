// The ring rules once, as a table: capacity N-1, the oldest dropped and
// counted, drained from tail to head.
#include <gtest/gtest.h>

#include <vector>

#include "ring.h"

namespace {

// Each row appends 0, 1, 2, … to a fresh ring of 256 slots, which holds 255 of them. With 600
// appended, 255 are kept and 600 - 255 = 345 are dropped, so draining starts at value 345. With
// 256 appended, only value 0 is lost. expected_first is -1 where nothing drains.
struct ring_case {
    const char* name;
    int appended;
    int expected_size;
    int expected_first;
    uint32_t expected_dropped;
};

TEST(RingTest, KeepsNMinusOneAndCountsWhatItDrops) {
    const ring_case cases[] = {
        {"empty", 0, 0, -1, 0},
        {"one", 1, 1, 0, 0},
        {"full", 255, 255, 0, 0},
        {"one over: the first is lost", 256, 255, 1, 1},
        {"twice round", 600, 255, 345, 345},
    };
    for (const ring_case& c : cases) {
        SCOPED_TRACE(c.name);
        ring<int, 256> r = {};
        for (int i = 0; i < c.appended; ++i) r.append(i);
        EXPECT_EQ(c.expected_size, r.size());
        EXPECT_EQ(c.expected_dropped, r.take_dropped());
        EXPECT_EQ(0u, r.take_dropped()) << "taking the count resets it";
        std::vector<int> drained;
        r.drain([&](int value, int32_t) { drained.push_back(value); });
        ASSERT_EQ(size_t(c.expected_size), drained.size());
        for (size_t i = 0; i < drained.size(); ++i) EXPECT_EQ(c.expected_first + int(i), drained[i]);
        EXPECT_TRUE(r.empty());
    }
}

// With 5 slots the ring holds 4, so the first four calls report no dropped slot (-1). The fifth
// hands out slot 4 and names slot 0 as dropped, and the size stays at 4.
TEST(RingTest, AppendIndexNamesTheDroppedSlot) {
    ring<int, 5> r = {};
    int32_t dropped = 0;
    for (int i = 0; i < 4; ++i) {
        r.entries[r.append_index(&dropped)] = i;
        EXPECT_EQ(-1, dropped);
    }
    const int32_t slot = r.append_index(&dropped);
    EXPECT_EQ(4, slot);
    EXPECT_EQ(0, dropped) << "the oldest entry's slot is handed back so its payload can be freed";
    r.entries[slot] = 4;
    EXPECT_EQ(4, r.size());
    r.clear();
    EXPECT_TRUE(r.empty());
}

// 4000 * 5 = 20000 fits, so the call succeeds. (UINT64_MAX / 4) * 5 wraps, so it is refused. A
// count of zero is accepted and gives zero bytes.
TEST(RingTest, PayloadAreaSizeRefusesAWrappingProduct) {
    size_t bytes = 0;
    EXPECT_TRUE(payload_area_bytes(4000, 5, &bytes));
    EXPECT_EQ(20000u, bytes);
    EXPECT_FALSE(payload_area_bytes(UINT64_MAX / 4, 5, &bytes));
    EXPECT_TRUE(payload_area_bytes(0, 5, &bytes));
    EXPECT_EQ(0u, bytes);
}

}  // namespace
