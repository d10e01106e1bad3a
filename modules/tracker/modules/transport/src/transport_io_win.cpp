/*
 * Windows counterparts of the POSIX helpers: a performance-counter clock in microseconds,
 * conversion of microsecond time-outs to wait milliseconds, and a formatted system-error log line.
 * Call counts stay zero because nothing in this file counts calls.
 */
#include "transport_io_win.h"

#include <stdio.h>

#include "sif_muldiv.h"

uint64_t transport_clock_us() {
    // The frequency is queried once, on the first call, through thread-safe static initialisation.
    static const uint64_t frequency = [] {
        LARGE_INTEGER value;
        return QueryPerformanceFrequency(&value) && value.QuadPart > 0 ? static_cast<uint64_t>(value.QuadPart) : 0u;
    }();
    LARGE_INTEGER ticks;
    if (!QueryPerformanceCounter(&ticks) || ticks.QuadPart < 0) {
        return 0;
    }
    return sif_muldiv_u64(static_cast<uint64_t>(ticks.QuadPart), 1000000u, frequency);
}

DWORD transport_wait_ms(uint64_t timeout_us) {
    if (timeout_us == TRANSPORT_TIMEOUT_INFINITE) {
        return INFINITE;
    }
    const uint64_t ms = timeout_us / 1000u + (timeout_us % 1000u != 0 ? 1u : 0u);
    // Capped at 0x7FFFFFFE, so a finite time-out never reaches INFINITE, which is 0xFFFFFFFF.
    return ms > 0x7FFFFFFEu ? 0x7FFFFFFEu : static_cast<DWORD>(ms);
}

void transport_log_code(transport_t* transport, const char* format, int code) {
    if (transport->log_callback == nullptr) {
        return;
    }
    char text[256];
    int length = snprintf(text, sizeof(text), format, code);
    // A line that fails to format or is cut short by the 256-byte buffer is dropped rather than
    // logged in part.
    if (length > 0 && length < static_cast<int>(sizeof(text))) {
        transport->log_callback(transport->log_user, TRANSPORT_LOG_LEVEL_ERROR, text);
    }
}

void transport_get_call_counts(transport_call_counts_t* counts) {
    if (counts != nullptr) {
        counts->polls = 0;
        counts->reads = 0;
        counts->writes = 0;
    }
}
