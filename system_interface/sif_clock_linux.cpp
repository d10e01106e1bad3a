/*
 * Gives the engine's system clock from the shared POSIX monotonic source and the calendar date
 * from CLOCK_REALTIME, both in microseconds.
 */
#include <time.h>

#include "sif.h"
#include "sif_platform_posix.h"

extern "C" uint64_t sif_get_timestamp_us(sif_context_t* /*context*/) { return sif_platform_monotonic_us(); }

extern "C" uint64_t sif_get_date_us(void) {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}
