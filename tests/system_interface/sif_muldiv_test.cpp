#include <gtest/gtest.h>

#include "sif_muldiv.h"

/* The clocks' multiply-divide against 128-bit arithmetic: tick counts past
 * 2^63 / 10^6, frequencies past 2^32, and the edges of both division paths. */

namespace {

uint64_t reference(uint64_t a, uint32_t b, uint64_t c) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

TEST(SifMuldiv, MatchesWideArithmetic) {
    const uint64_t big_ticks = (UINT64_C(1) << 63) / 1000000u + 12345u;
    const struct {
        uint64_t a;
        uint32_t b;
        uint64_t c;
    } cases[] = {
        {0, 1000000u, 10000000u},
        {10000000u, 1000000u, 10000000u}, /* one second at 10 MHz */
        {big_ticks, 1000000u, 10000000u}, /* product beyond 2^63 */
        {UINT64_MAX, 1000000u, 10000000u},
        {UINT64_MAX, 1000u, 3579545u},
        {UINT64_MAX, 1000000u, 0xFFFFFFFFu},            /* largest short divisor */
        {UINT64_MAX, 1000000u, UINT64_C(0x100000000)},  /* smallest long divisor */
        {big_ticks, 1000000u, UINT64_C(3000000000000)}, /* frequency above 2^32 */
        {UINT64_MAX, 1000000u, UINT64_C(0x8000000000000001)},
        {UINT64_MAX, 0xFFFFFFFFu, UINT64_MAX}, /* remainder near 2^64 */
        {UINT64_MAX - 1, 0xFFFFFFFFu, UINT64_MAX - 2},
        {123456789012345u, 1u, 1u},
        {1, 1, UINT64_MAX},
    };
    for (const auto& c : cases) {
        const uint64_t wide = static_cast<uint64_t>(static_cast<unsigned __int128>(c.a) * c.b / c.c);
        EXPECT_EQ(sif_muldiv_u64(c.a, c.b, c.c), wide) << c.a << " x " << c.b << " / " << c.c;
        EXPECT_EQ(wide, reference(c.a, c.b, c.c));
    }
}

TEST(SifMuldiv, ZeroDivisorGivesZero) { EXPECT_EQ(sif_muldiv_u64(UINT64_MAX, 1000000u, 0), 0u); }

TEST(SifMuldiv, StaysMonotonicAcrossTheOverflowPoint) {
    const uint64_t frequency = 10000000u;
    const uint64_t edge = UINT64_MAX / 1000000u; /* where a plain product overflows */
    uint64_t previous = 0;
    for (uint64_t ticks = edge - 50; ticks < edge + 50; ++ticks) {
        const uint64_t now = sif_muldiv_u64(ticks, 1000000u, frequency);
        EXPECT_GE(now, previous);
        previous = now;
    }
    EXPECT_EQ(previous, reference(edge + 49, 1000000u, frequency));
}

}  // namespace
