#include <windows.h>

#include <stddef.h>

#include "sif.h"
#include "sif_layout_win.h"

namespace {

/* Microseconds of the performance counter; 0 when it cannot be read. */
uint64_t now_us(sif_context_t* context) { return sif_get_timestamp_us(context); }

/* Remaining whole milliseconds until the deadline, rounded up so that a
 * sub-millisecond remainder still waits; kept below INFINITE. */
DWORD remaining_ms(uint64_t now, uint64_t deadline) {
    if (now >= deadline) {
        return 0;
    }
    const uint64_t ms = (deadline - now + 999u) / 1000u;
    return ms > 0x7FFFFFFEu ? 0x7FFFFFFEu : static_cast<DWORD>(ms);
}

}  // namespace

/* The deadline is measured on the performance counter; every wake-up, time-out
 * or not, re-tests the counter first, so a signal that reached the threshold
 * while the waiter was taking the lock back is never lost. */
extern "C" int sif_adv_event_timedwait(sif_event_t* event, int reset, uint32_t timeout_us) {
    /* One microsecond more: the start was truncated to whole microseconds. */
    const uint64_t deadline = now_us(event->owner) + timeout_us + 1u;
    if (reset) {
        event->counter = 0;
    }
    while (event->counter < event->threshold) {
        const DWORD wait_ms = remaining_ms(now_us(event->owner), deadline);
        if (wait_ms == 0) {
            event->counter = 0;
            return -1;
        }
        SleepConditionVariableSRW(&event->cond, &event->lock, wait_ms, 0);
    }
    event->counter = 0;
    return 0;
}
