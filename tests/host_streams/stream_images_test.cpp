/*
 * Tests the image buffer, which copies each appended image's bytes into a block owned by a slot
 * and gets that memory through the stream memory realloc hook. The fixture installs a counting
 * realloc that can be told to fail every call from a chosen index on, so tests can count the
 * allocations an append makes and force allocation failures. TearDown clears the hook with nullptr
 * and frees the buffer. The tests cover block reuse across emptied rounds, many images keeping
 * their own bytes and order, and images that are refused and counted as dropped.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <vector>

#include "stream_memory.h"
#include "stream_images.h"

namespace {

// Counts every call through the hook, including failed ones; tests read it before and after an
// append to get how many allocations that append made.
std::atomic<int> allocations{0};
// Index of the first hook call that returns nullptr; -1 lets every call through.
std::atomic<int> image_fail_from{-1};

void* image_counting_realloc(void* memory, size_t size) {
    // The post-increment numbers calls from 0, so setting image_fail_from to the current
    // allocations value makes the very next call fail.
    int call = allocations++;
    if (image_fail_from >= 0 && call >= image_fail_from) return nullptr;
    return realloc(memory, size);
}

// Makes a one-row, 8-bit image whose width and image_size both equal the byte count. image_data
// points into the vector, so the vector must outlive any append that reads the image.
KorviNyrEyeImage image_from_bytes(const std::vector<unsigned char>& bytes, int64_t stamp) {
    KorviNyrEyeImage image = {};
    image.system_time_stamp = stamp;
    image.device_time_stamp = stamp + 1;
    image.width = static_cast<int32_t>(bytes.size());
    image.height = 1;
    image.bits_per_pixel = 8;
    image.camera_id = 1;
    image.image_size = static_cast<int64_t>(bytes.size());
    image.image_data = bytes.data();
    return image;
}

std::vector<unsigned char> pattern(size_t size, unsigned char seed) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 31);
    return bytes;
}

class ImageBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        allocations = 0;
        image_fail_from = -1;
        stream_memory_set_realloc(image_counting_realloc);
    }
    void TearDown() override {
        stream_memory_set_realloc(nullptr);
        image_buffer_free(&buffer);
    }
    // Checks a slot's stamp, its size, that its block is at least as large as the image, and its
    // bytes; the memcmp is skipped for an empty image.
    void expect_slot(size_t index, const std::vector<unsigned char>& bytes, int64_t stamp) {
        // ASSERT leaves the helper before it indexes slots at or past count.
        ASSERT_LT(index, buffer.count);
        const image_slot_t& slot = buffer.slots[index];
        EXPECT_EQ(slot.image.system_time_stamp, stamp);
        EXPECT_EQ(slot.image.image_size, static_cast<int64_t>(bytes.size()));
        EXPECT_GE(slot.block_size, bytes.size());
        if (!bytes.empty()) EXPECT_EQ(0, memcmp(slot.block, bytes.data(), bytes.size()));
    }
    // Starts with a null slot array and every other field zero, so the first append has to
    // allocate.
    image_buffer_t buffer = {nullptr, 0, 0, 0, 0};
};

// Sizes arriving into the same slot over several rounds (each round empties
// the buffer): a block is kept while it is large enough and replaced by the
// size of a larger image, never shared between sizes.
TEST_F(ImageBuffer, SlotBlockFitsEachImageAndIsReused) {
    // Each row gives the image size, the expected block size of slot 0 after the append, and
    // whether the append allocates a block. For example, 500 after 20000 keeps the 20000-byte
    // block without allocating, 20001 needs a new one, and 0 keeps 20001.
    struct {
        size_t size;
        size_t block_after;
        bool allocates;
    } rounds[] = {{10000, 10000, true},  {20000, 20000, true}, {500, 20000, false},
                  {20000, 20000, false}, {20001, 20001, true}, {0, 20001, false}};
    int64_t stamp = 1;
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.size);
        // Emptying before each append puts every image into slot 0, so all rows exercise that one
        // slot's block.
        image_buffer_empty(&buffer);
        std::vector<unsigned char> bytes = pattern(round.size, static_cast<unsigned char>(stamp));
        const int before = allocations;
        KorviNyrEyeImage image = image_from_bytes(bytes, stamp);
        ASSERT_TRUE(image_buffer_append(&buffer, &image));
        // The first round also allocates the slot array.
        const int expected = (round.allocates ? 1 : 0) + (stamp == 1 ? 1 : 0);
        EXPECT_EQ(allocations - before, expected);
        EXPECT_EQ(buffer.slots[0].block_size, round.block_after);
        // largest equals this round's size even when an earlier round was larger (500 after
        // 20000), so it reflects only what has been held since the last empty.
        EXPECT_EQ(buffer.largest, round.size);
        expect_slot(0, bytes, stamp);
        ++stamp;
    }
}

TEST_F(ImageBuffer, ManyImagesKeepTheirOwnBytesInOrder) {
    std::vector<std::vector<unsigned char>> images;
    // Sizes 100 + (i*37) % 900 lie between 100 and 999 and change at every step, so neighbouring
    // slots get different block sizes; for example i=1 gives 137 and i=25 gives 100 + 925 % 900 =
    // 125.
    for (size_t i = 0; i < 300; ++i) images.push_back(pattern(100 + (i * 37) % 900, static_cast<unsigned char>(i)));
    for (size_t i = 0; i < images.size(); ++i) {
        KorviNyrEyeImage image = image_from_bytes(images[i], static_cast<int64_t>(i));
        ASSERT_TRUE(image_buffer_append(&buffer, &image));
    }
    ASSERT_EQ(buffer.count, images.size());
    size_t largest = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        expect_slot(i, images[i], static_cast<int64_t>(i));
        largest = std::max(largest, images[i].size());
    }
    // Over many appends, largest is the maximum of all held image sizes.
    EXPECT_EQ(buffer.largest, largest);
}

TEST_F(ImageBuffer, UnusableImagesAndFailedAllocationsAreDroppedAndCounted) {
    std::vector<unsigned char> bytes = pattern(64, 1);
    KorviNyrEyeImage negative = image_from_bytes(bytes, 1);
    negative.image_size = -1;
    KorviNyrEyeImage no_data = image_from_bytes(bytes, 2);
    no_data.image_data = nullptr;
    // A negative size and null data are each refused and counted in dropped.
    EXPECT_FALSE(image_buffer_append(&buffer, &negative));
    EXPECT_FALSE(image_buffer_append(&buffer, &no_data));
    EXPECT_EQ(buffer.dropped, 2u);

    KorviNyrEyeImage good = image_from_bytes(bytes, 3);
    ASSERT_TRUE(image_buffer_append(&buffer, &good));
    // Slot 1 has no block yet, so the append needs a new allocation, and that allocation now
    // fails.
    image_fail_from = allocations.load();  // the next block cannot be had
    std::vector<unsigned char> larger = pattern(128, 2);
    KorviNyrEyeImage second = image_from_bytes(larger, 4);
    EXPECT_FALSE(image_buffer_append(&buffer, &second));
    EXPECT_EQ(buffer.dropped, 3u);
    // The failed append leaves count at 1 and slot 0's bytes untouched.
    EXPECT_EQ(buffer.count, 1u);
    expect_slot(0, bytes, 3);
    image_fail_from = -1;
    // Once allocations work again, the same image lands in slot 1, so the failed attempt left no
    // half-filled slot behind.
    ASSERT_TRUE(image_buffer_append(&buffer, &second));
    expect_slot(1, larger, 4);
}

}  // namespace
