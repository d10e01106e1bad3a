#include <errno.h>
#include <stddef.h>
#include <time.h>

#include "sif.h"

namespace {

uint64_t read_clock_us(clockid_t clock) {
    struct timespec now;
    if (clock_gettime(clock, &now) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

} // namespace

extern "C" uint64_t sif_get_timestamp_us(sif_context_t* /*context*/) { return read_clock_us(CLOCK_MONOTONIC); }

extern "C" uint64_t sif_get_date_us(void) { return read_clock_us(CLOCK_REALTIME); }

extern "C" void sif_msleep(int32_t milliseconds) {
    if (milliseconds <= 0) {
        return;
    }
    /* 64-bit arithmetic: milliseconds x 1,000 overflows 32 bits past ~35 min. */
    const int64_t total_us = static_cast<int64_t>(milliseconds) * 1000;
    struct timespec remaining;
    remaining.tv_sec = static_cast<time_t>(total_us / 1000000);
    remaining.tv_nsec = static_cast<long>((total_us % 1000000) * 1000);
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
