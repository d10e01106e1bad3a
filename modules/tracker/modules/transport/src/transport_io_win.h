// Small helpers shared by the Windows transports: time-out conversion, the
// monotonic clock and the plain system-error lines some steps log before
// their formatted failure line.
#ifndef KORVI_TRANSPORT_IO_WIN_H
#define KORVI_TRANSPORT_IO_WIN_H

#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

#include "transport.h"

// Monotonic clock in microseconds (performance counter).
uint64_t transport_clock_us();

// A time-out in microseconds as wait milliseconds: rounded up, so that a
// sub-millisecond time-out still waits, cut below INFINITE, and INFINITE for
// TRANSPORT_TIMEOUT_INFINITE.
DWORD transport_wait_ms(uint64_t timeout_us);

// Logs "<format with code>" at level 0 through the transport's callback.
void transport_log_code(transport_t* transport, const char* format, int code);

#endif
