/*
 * Checks the system interface's clocks, sleep and random source. A context from sif_context_create
 * supplies the microsecond timestamp and the random bytes, while sif_get_date_us and sif_msleep
 * take none, and each test destroys any context it creates.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <chrono>

#include "sif.h"

namespace {

TEST(SifTime, ClocksReadMicroseconds) {
    sif_context_t* context = sif_context_create(0, 0, 0, nullptr, 0);
    ASSERT_NE(context, nullptr);
    const uint64_t first = sif_get_timestamp_us(context);
    sif_msleep(20);
    const uint64_t second = sif_get_timestamp_us(context);
    EXPECT_GT(first, 0u);
    // Only a lower bound is checked, because a 20 ms sleep may overrun but must move the timestamp
    // by at least 20000 microseconds.
    EXPECT_GE(second - first, 20000u);

    const uint64_t date = sif_get_date_us();
    const uint64_t now_s = static_cast<uint64_t>(time(nullptr));
    // The date is in microseconds since the epoch. Dividing by 1000000 gives seconds comparable
    // with time(), with one second allowed either way for a second boundary between the two reads.
    EXPECT_LE(date / 1000000u, now_s + 1);
    EXPECT_GE(date / 1000000u + 1, now_s);
    sif_context_destroy(context);
}

TEST(SifTime, NegativeOrZeroSleepReturnsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    sif_msleep(-1);
    sif_msleep(INT32_MIN);
    sif_msleep(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(SifRandom, FillsTheBuffer) {
    sif_context_t* context = sif_context_create(0, 0, 0, nullptr, 0);
    unsigned char a[256];
    unsigned char b[256];
    memset(a, 0, sizeof(a));
    memset(b, 0, sizeof(b));
    ASSERT_EQ(sif_get_random_data(context, a, sizeof(a)), 0);
    ASSERT_EQ(sif_get_random_data(context, b, sizeof(b)), 0);
    EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
    int zeros = 0;
    for (unsigned char byte : a) {
        zeros += byte == 0;
    }
    // With uniform bytes about one in 256 is zero, so 256 bytes expect about one. Since the buffer
    // started all zero, 32 or more zeros would point to a partly unfilled buffer.
    EXPECT_LT(zeros, 32);
    /* Only the requested length is written. */
    unsigned char guarded[8];
    memset(guarded, 0x5A, sizeof(guarded));
    ASSERT_EQ(sif_get_random_data(context, guarded, 4), 0);
    for (size_t i = 4; i < sizeof(guarded); ++i) {
        EXPECT_EQ(guarded[i], 0x5A);
    }
    sif_context_destroy(context);
}

TEST(SifRandom, RefusesImpossibleRequests) {
    unsigned char buffer[4];
    // A negative length and a null buffer with a nonzero length both return -1. A zero length
    // returns 0, and none of these calls needs a context.
    EXPECT_EQ(sif_get_random_data(nullptr, buffer, -1), -1);
    EXPECT_EQ(sif_get_random_data(nullptr, nullptr, 4), -1);
    EXPECT_EQ(sif_get_random_data(nullptr, buffer, 0), 0);
}

}  // namespace
