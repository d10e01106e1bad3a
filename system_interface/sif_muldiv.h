#ifndef KORVI_SIF_MULDIV_H
#define KORVI_SIF_MULDIV_H

/* a x b / c without overflowing 64 bits in between: the clocks turn
 * performance-counter ticks into micro- and milliseconds with it, where
 * ticks x 1,000,000 passes 2^64 after a few weeks at common frequencies.
 * The quotient is truncated to 64 bits; c = 0 gives 0. Platform-neutral, so
 * every build tests it. */

#include <stdint.h>

static inline uint64_t sif_muldiv_u64(uint64_t a, uint32_t b, uint64_t c) {
    if (c == 0) {
        return 0;
    }
    /* The 96-bit product as high (64 bits) : low (32 bits). */
    const uint64_t low_product = (a & 0xFFFFFFFFu) * b;
    const uint64_t high = (a >> 32) * b + (low_product >> 32);
    const uint64_t low = low_product & 0xFFFFFFFFu;
    if (c <= 0xFFFFFFFFu) {
        /* (high mod c) < 2^32, so the second step fits 64 bits. */
        return ((high / c) << 32) + ((((high % c) << 32) + low) / c);
    }
    /* Long division, one quotient bit per step over the 96 bits; the
     * remainder stays below c < 2^64, the carry out of its shift is kept. */
    uint64_t remainder = 0;
    uint64_t quotient = 0;
    for (int bit = 95; bit >= 0; --bit) {
        const uint64_t next = bit >= 32 ? (high >> (bit - 32)) & 1u : (low >> bit) & 1u;
        const bool carry = (remainder >> 63) != 0;
        remainder = (remainder << 1) | next;
        quotient <<= 1;
        if (carry || remainder >= c) {
            remainder -= c;
            quotient |= 1u;
        }
    }
    return quotient;
}

#endif
