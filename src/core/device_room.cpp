// Room in the rings: the pump's own parse delivers a full ring before it
// appends more, and a thread that parses stream packets for a request waits
// for the pump's next drain rather than overwrite the oldest record. The wait
// is bounded, so a pump that has stopped or is stuck in a slow callback costs
// one wait, after which records are dropped (and counted) as before until the
// pump drains again.
#include "api_context.h"
#include "device.h"
#include "sif_lock.h"

namespace {

/* The longest a wait for a drain may take while no drain is under way. The
 * pump starts one within milliseconds of being woken; this leaves room for a
 * loaded machine. A drain under way is waited for to its end however long its
 * callbacks take: until then the ring could not be appended to anyway (the
 * drain holds the buffer mutex). */
constexpr uint32_t kDrainWaitUs = 200000;
/* A pump counts as running when it drained within this time: the research
 * pump passes at least every wait time-out (100 ms) while it runs. */
constexpr int64_t kPumpRunningUs = 1000000;

/* The device whose pump the calling thread is parsing for, if any, and
 * whether that parse may deliver. */
thread_local const korvi_device_t* pumping_device = nullptr;
thread_local bool pumping_delivers = false;

int64_t clock_now(korvi_api_t* api) {
    int64_t now = 0;
    internal_system_clock(api, &now);
    return now;
}

bool may_wait(korvi_device_t* device) {
    if (device->drained == NULL || is_callback_in_progress(device->api)) {
        return false;
    }
    if (device->room_wait_given_up.load()) {
        return false;
    }
    const int64_t last = device->last_drain_us.load();
    return last != 0 && clock_now(device->api) - last < kPumpRunningUs;
}

/* True when a drain ended after `generation`; false after a time-out with no
 * drain under way. */
bool wait_for_drain(korvi_device_t* device, uint32_t generation) {
    sif_adv_event_lock(device->drained);
    bool drained = device->drain_count.load() != generation;
    while (!drained) {
        // The counter is reset under the event's mutex, so a drain noted after
        // the test above is still seen by this wait.
        const bool signalled = sif_adv_event_timedwait(device->drained, 1, kDrainWaitUs) == 0;
        drained = device->drain_count.load() != generation;
        if (!drained && !signalled && !device->drain_under_way.load()) {
            break;
        }
    }
    sif_adv_event_unlock(device->drained, 0);
    return drained;
}

}  // namespace

device_pumping_guard::device_pumping_guard(const korvi_device_t* device, bool delivers)
    : device_before_(pumping_device), delivers_before_(pumping_delivers) {
    pumping_device = device;
    pumping_delivers = delivers;
}

device_pumping_guard::~device_pumping_guard() {
    pumping_device = device_before_;
    pumping_delivers = delivers_before_;
}

void device_note_drain(korvi_device_t* device) {
    device->last_drain_us.store(clock_now(device->api));
    device->room_wait_given_up.store(false);
    if (device->drained == NULL) {
        device->drain_count.fetch_add(1);
        return;
    }
    sif_adv_event_lock(device->drained);
    device->drain_count.fetch_add(1);
    sif_adv_event_unlock(device->drained, 1);
}

void device_wait_for_room(korvi_device_t* device, bool (*full)(const korvi_device_t*)) {
    if (pumping_device == device) {
        if (!pumping_delivers || is_callback_in_progress(device->api)) {
            return;
        }
        bool is_full = false;
        {
            sif_scoped_lock buffer(device->buffer_mutex);
            is_full = full(device);
        }
        if (is_full) {
            device_deliver_queued(device);
        }
        return;
    }
    if (!may_wait(device)) {
        return;
    }
    for (;;) {
        uint32_t generation = 0;
        {
            sif_scoped_lock buffer(device->buffer_mutex);
            if (!full(device)) {
                return;
            }
            generation = device->drain_count.load();
        }
        if (!wait_for_drain(device, generation)) {
            device->room_wait_given_up.store(true);
            internal_logf(device->api, 1, "device_wait_for_room: the pump did not drain within %u ms",
                          static_cast<unsigned>(kDrainWaitUs / 1000));
            return;
        }
    }
}
