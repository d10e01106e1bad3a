/*
 * Tests the sample buffer, which stores fixed-size records contiguously (here three uint64 words
 * each) and grows through the stream memory realloc hook. The counting hook numbers each growth
 * call and fails every call from fail_from on. The tests bound how many growths a number of
 * samples may cost and check that resetting count reuses capacity. They also check that a failed
 * growth keeps the stored records and counts each refused sample as dropped.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <vector>

#include "stream_memory.h"
#include "stream_samples.h"

namespace {

std::atomic<int> grow_calls{0};
std::atomic<int> fail_from{-1};  // growth calls from this one on fail; -1 never

void* counting_realloc(void* memory, size_t size) {
    int call = grow_calls++;
    if (fail_from >= 0 && call >= fail_from) return nullptr;
    return realloc(memory, size);
}

class SampleBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        grow_calls = 0;
        fail_from = -1;
        stream_memory_set_realloc(counting_realloc);
    }
    void TearDown() override {
        stream_memory_set_realloc(nullptr);
        sample_buffer_free(&buffer);
    }
    // Record size is three uint64 words; append and expect_in_order both rely on this layout.
    sample_buffer_t buffer = sample_buffer_make(sizeof(uint64_t) * 3);
};

void append(sample_buffer_t* buffer, uint64_t sequence, bool expected = true) {
    // All three words derive from the sequence number, so a misplaced or partly overwritten record
    // fails at least one of the three checks.
    uint64_t record[3] = {sequence, ~sequence, sequence * 7};
    EXPECT_EQ(sample_buffer_append(buffer, record), expected) << sequence;
}

// Reads records back by index and expects consecutive sequence numbers starting at first.
void expect_in_order(const sample_buffer_t& buffer, uint64_t first, size_t count) {
    ASSERT_EQ(buffer.count, count);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t* record = static_cast<const uint64_t*>(sample_buffer_at(&buffer, i));
        ASSERT_EQ(record[0], first + i);
        ASSERT_EQ(record[1], ~(first + i));
        ASSERT_EQ(record[2], (first + i) * 7);
    }
}

TEST_F(SampleBuffer, GrowsGeometricallyAndKeepsOrder) {
    struct {
        size_t samples;
        int most_growths;
    } cases[] = {{1, 1}, {5000, 1}, {5001, 2}, {10001, 3}, {200000, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        // Freeing between cases makes each case start from an empty buffer, so the buffer must
        // stay usable after sample_buffer_free.
        sample_buffer_free(&buffer);
        grow_calls = 0;
        for (size_t i = 0; i < c.samples; ++i) append(&buffer, i);
        expect_in_order(buffer, 0, c.samples);
        EXPECT_LE(grow_calls.load(), c.most_growths);
        EXPECT_GE(buffer.capacity, buffer.count);
        EXPECT_EQ(buffer.dropped, 0u);
    }
}

TEST_F(SampleBuffer, EmptiedBufferIsReusedWithoutGrowing) {
    for (uint64_t i = 0; i < 12000; ++i) append(&buffer, i);
    const int growths = grow_calls;
    // Setting count to 0 directly empties the buffer; the second round must fit in the capacity
    // left from the first.
    buffer.count = 0;
    for (uint64_t i = 0; i < 12000; ++i) append(&buffer, 100000 + i);
    EXPECT_EQ(grow_calls.load(), growths);
    expect_in_order(buffer, 100000, 12000);
}

TEST_F(SampleBuffer, FailedGrowthKeepsTheSamplesAndCountsTheDropped) {
    fail_from = 1;  // the first allocation works, the first growth fails
    // Exactly the first capacity fits in the first allocation (call 0), so no growth happens yet.
    for (uint64_t i = 0; i < KORVI_HOST_SAMPLES_FIRST_CAPACITY; ++i) append(&buffer, i);
    // Each of these needs a growth from call 1 on, which fails, so each sample is refused.
    for (uint64_t i = 0; i < 3; ++i) append(&buffer, 99999, false);
    expect_in_order(buffer, 0, KORVI_HOST_SAMPLES_FIRST_CAPACITY);
    EXPECT_EQ(buffer.dropped, 3u);
    // Memory again: the next sample grows the buffer and lands after the others.
    fail_from = -1;
    // Its sequence equals the first capacity, so it continues right after the kept records.
    append(&buffer, KORVI_HOST_SAMPLES_FIRST_CAPACITY);
    expect_in_order(buffer, 0, KORVI_HOST_SAMPLES_FIRST_CAPACITY + 1);
    EXPECT_EQ(buffer.dropped, 3u);
}

TEST_F(SampleBuffer, NoMemoryAtAllDropsEverySample) {
    // Even the first allocation fails, so data stays null and all ten samples are dropped.
    fail_from = 0;
    for (uint64_t i = 0; i < 10; ++i) append(&buffer, i, false);
    EXPECT_EQ(buffer.count, 0u);
    EXPECT_EQ(buffer.dropped, 10u);
    EXPECT_EQ(buffer.data, nullptr);
}

}  // namespace
