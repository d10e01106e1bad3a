// Room in the rings: the pump's own parse delivers a full ring before it
// appends more, and a thread that parses stream packets for a request waits
// for the pump's next drain rather than overwrite the oldest record. Both
// happen only when a receiver finds its ring full, under the buffer mutex it
// takes for the append anyway. The wait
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

/* How room is made in a full ring on the calling thread. */
enum room_way {
    ROOM_NONE,
    ROOM_DELIVER,
    ROOM_WAIT
};

room_way room_way_for(korvi_device_t* device) {
    if (is_callback_in_progress(device->api)) {
        return ROOM_NONE;
    }
    if (pumping_device == device) {
        return pumping_delivers ? ROOM_DELIVER : ROOM_NONE;
    }
    if (device->room_wait_given_up.load()) {
        return ROOM_NONE;
    }
    const int64_t last = device->last_drain_us.load();
    return last != 0 && clock_now(device->api) - last < kPumpRunningUs ? ROOM_WAIT : ROOM_NONE;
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
    sif_adv_event_lock(device->drained);
    device->drain_count.fetch_add(1);
    sif_adv_event_unlock(device->drained, 1);
}

device_room_lock::device_room_lock(korvi_device_t* device, bool (*full)(const korvi_device_t*))
    : mutex_(device->buffer_mutex) {
    sif_mutex_lock(mutex_);
    while (full(device)) {
        const room_way way = room_way_for(device);
        if (way == ROOM_NONE) {
            return;
        }
        const uint32_t generation = device->drain_count.load();
        sif_mutex_unlock(mutex_);
        bool made = true;
        if (way == ROOM_DELIVER) {
            device_deliver_queued(device);
        } else if (!wait_for_drain(device, generation)) {
            made = false;
            device->room_wait_given_up.store(true);
            internal_logf(device->api, 1, "device_room_lock: the pump did not drain within %u ms",
                          static_cast<unsigned>(kDrainWaitUs / 1000));
        }
        sif_mutex_lock(mutex_);
        if (!made) {
            return;
        }
    }
}

device_room_lock::~device_room_lock() { sif_mutex_unlock(mutex_); }
