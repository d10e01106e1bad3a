// Windows bodies of the research layer's clock and sleep: the performance
// counter, turned into milliseconds and microseconds without overflow.

#include "korvi_time.h"

#include <windows.h>

#include "sif_muldiv.h"

namespace {

// Read once; the function-local static is initialised race-free. 0 when the
// counter has no frequency, and the clocks then read 0.
uint64_t counter_frequency() {
    static const uint64_t frequency = [] {
        LARGE_INTEGER value;
        return QueryPerformanceFrequency(&value) && value.QuadPart > 0 ? static_cast<uint64_t>(value.QuadPart) : 0u;
    }();
    return frequency;
}

uint64_t scaled_ticks(uint32_t units_per_second) {
    LARGE_INTEGER ticks;
    if (!QueryPerformanceCounter(&ticks) || ticks.QuadPart < 0) return 0;
    return sif_muldiv_u64(static_cast<uint64_t>(ticks.QuadPart), units_per_second, counter_frequency());
}

}  // namespace

extern "C" {

uint64_t get_time_ms(void) { return scaled_ticks(1000u); }

uint64_t get_time_us(void) { return scaled_ticks(1000000u); }

void sleep_ms(uint32_t milliseconds) {
    // INFINITE is 0xFFFFFFFF: the longest finite sleep is one below it.
    Sleep(milliseconds == INFINITE ? INFINITE - 1 : milliseconds);
}

}  // extern "C"
