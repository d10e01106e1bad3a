#include <errno.h>
#include <stddef.h>
#include <time.h>

#include "sif.h"

/* The clocks have one body per platform (sif_clock_linux.cpp,
 * sif_clock_mac.cpp). */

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
