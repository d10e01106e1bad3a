// The encoder under memory exhaustion: every allocation it makes is refused in
// turn, and each such call must give "no GIF" and leave nothing allocated
// (the AddressSanitizer run checks for leaks). The allocation functions are
// wrapped in this program only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "gif_encoder.h"

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_realloc(void* block, size_t size);

namespace {

bool armed = false;
int allocations = 0;
int refuse_at = 0;  // the allocation, counted from 1 while armed, to refuse

bool refuse() { return armed && ++allocations == refuse_at; }

}  // namespace

extern "C" void* __wrap_malloc(size_t size) { return refuse() ? nullptr : __real_malloc(size); }
extern "C" void* __wrap_realloc(void* block, size_t size) { return refuse() ? nullptr : __real_realloc(block, size); }

namespace {

TEST(GifAllocation, EveryRefusedAllocationGivesNoGif) {
    std::mt19937 random(3);
    std::vector<uint8_t> pixels(100 * 100);
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(random());
    int refused = 0;
    for (refuse_at = 1;; ++refuse_at) {
        SCOPED_TRACE(refuse_at);
        uint8_t* gif = nullptr;
        size_t size = 0;
        allocations = 0;
        armed = true;
        const int made = korvi_create_gray_scale_gif(pixels.data(), 100, 100, &gif, &size);
        armed = false;
        if (allocations < refuse_at) {  // nothing was refused: the whole GIF was made
            EXPECT_EQ(1, made);
            EXPECT_NE(nullptr, gif);
            std::free(gif);
            break;
        }
        ++refused;
        EXPECT_EQ(0, made);
        EXPECT_EQ(nullptr, gif);
        EXPECT_EQ(0u, size);
    }
    // The output grows several times and the string table is allocated once.
    EXPECT_GE(refused, 4);
}

}  // namespace
