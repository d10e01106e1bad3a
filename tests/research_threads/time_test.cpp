// The research layer's clock and sleep.

#include <gtest/gtest.h>

#include <time.h>

#include "korvi_time.h"

namespace {

TEST(ResearchTime, ClocksAgreeWithTheMonotonicClockAndNeverGoBack) {
    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const uint64_t us = get_time_us();
    const uint64_t ms = get_time_ms();
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &after);
    // The microsecond bounds use the same CLOCK_MONOTONIC arithmetic; e.g. 3 s and 250000 ns gives
    // 3000250, so get_time_us read between the two calls must land inside them.
    const uint64_t before_us = uint64_t(before.tv_sec) * 1000000u + uint64_t(before.tv_nsec) / 1000u;
    const uint64_t after_us = uint64_t(after.tv_sec) * 1000000u + uint64_t(after.tv_nsec) / 1000u;
    EXPECT_GE(us, before_us);
    EXPECT_LE(us, after_us);
    // Dividing the microsecond bounds by 1000 truncates, so a millisecond reading equal to the
    // truncated bound still passes.
    EXPECT_GE(ms, before_us / 1000u);
    EXPECT_LE(ms, after_us / 1000u);

    uint64_t last_ms = get_time_ms();
    uint64_t last_us = get_time_us();
    // ASSERT stops at the first backward step rather than reporting thousands of failures.
    for (int i = 0; i < 10000; ++i) {
        const uint64_t now_ms = get_time_ms();
        const uint64_t now_us = get_time_us();
        ASSERT_GE(now_ms, last_ms);
        ASSERT_GE(now_us, last_us);
        last_ms = now_ms;
        last_us = now_us;
    }
}

TEST(ResearchTime, SleepLastsAtLeastTheGivenTime) {
    for (uint32_t ms : {0u, 1u, 50u, 1200u}) {
        SCOPED_TRACE(ms);
        const uint64_t start = get_time_us();
        sleep_ms(ms);
        // The unsigned difference cannot wrap as long as get_time_us never goes back, which the
        // test above checks.
        EXPECT_GE(get_time_us() - start, uint64_t(ms) * 1000u);
    }
}

}  // namespace
