/*
 * Windows bodies of the time calls. The timestamp scales the performance counter to microseconds
 * as ticks × 1,000,000 / the frequency kept in the context. The date turns the system file time
 * into microseconds since 1970. The sleep does nothing for zero or negative requests.
 */
#include <windows.h>

#include "sif.h"
#include "sif_layout_win.h"
#include "sif_muldiv.h"

/* 100-nanosecond intervals from 1601-01-01 to 1970-01-01. */
static const uint64_t unix_epoch_filetime = 116444736000000000ull;

extern "C" uint64_t sif_get_timestamp_us(sif_context_t* context) {
    LARGE_INTEGER ticks;
    // A null context, an unset frequency, a failed counter read or a negative count each give 0
    // rather than a timestamp.
    if (context == NULL || context->system.frequency <= 0 || !QueryPerformanceCounter(&ticks) || ticks.QuadPart < 0) {
        return 0;
    }
    return sif_muldiv_u64(static_cast<uint64_t>(ticks.QuadPart), 1000000u,
                          static_cast<uint64_t>(context->system.frequency));
}

extern "C" uint64_t sif_get_date_us(void) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t intervals = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    if (intervals < unix_epoch_filetime) {
        return 0; /* a clock set before 1970 */
    }
    // One file-time interval is 100 ns, so ten of them make a microsecond.
    return (intervals - unix_epoch_filetime) / 10u;
}

extern "C" void sif_msleep(int32_t milliseconds) {
    if (milliseconds <= 0) {
        return;
    }
    Sleep(static_cast<DWORD>(milliseconds));
}
