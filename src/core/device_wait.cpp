// The wait on several devices at once, in named steps: test the rings, lend
// the transports, one transport_wait, give back in reverse order, then the
// time housekeeping. Devices that lend no transports (plug-in trackers) are
// waited on through tracker_wait_for_data.
#include <string.h>

#include "api_context.h"
#include "device.h"
#include "sif_lock.h"

namespace {

/* One device's part in the wait. */
struct participant {
    korvi_device_t* device;
    tracker_transports_t transports;
    bool lent;       /* data and interrupt are held: release them */
    bool waits_self; /* lends nothing: tracker_wait_for_data */
    bool services_lent;
};

/* When a plug-in device shares the wait with devices that lend transports,
 * the transport wait runs in slices of this length between looks at it. */
constexpr int64_t kSharedSliceUs = 10000;

bool any_pending(int32_t count, korvi_device_t* const* devices) {
    for (int32_t i = 0; i < count; ++i) {
        if (device_has_pending_records(devices[i])) {
            return true;
        }
    }
    return false;
}

int64_t clock_now(korvi_api_t* api) {
    int64_t now = 0;
    internal_system_clock(api, &now);
    return now;
}

void lend_transports(participant* parts, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        participant& p = parts[i];
        const tracker_error_t error = tracker_acquire_transports(p.device->tracker, &p.transports);
        if (error == TRACKER_ERROR_NO_ERROR) {
            p.lent = p.transports.data != NULL || p.transports.interrupt != NULL;
        } else if (error == TRACKER_ERROR_NOT_SUPPORTED) {
            p.waits_self = true;
        }
    }
}

void release_transports(participant* parts, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) {
        if (parts[i].lent) {
            tracker_release_transports(parts[i].device->tracker);
            parts[i].lent = false;
        }
    }
}

/* The services subscription transports, lent for one pass. */
struct services_lending {
    korvi_engine_t* engine;
    bool engine_lent;
    participant* parts;
    int32_t count;

    int lend(transport_t** list, int size) {
        if (engine != NULL && engine->services_connected && services_is_connected(&engine->services)) {
            transport_t* t = services_acquire_subscription_transport(&engine->services);
            if (t != NULL) {
                engine_lent = true;
                list[size++] = t;
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            korvi_device_t* device = parts[i].device;
            if (device->services_connected && services_is_connected(&device->services)) {
                transport_t* t = services_acquire_subscription_transport(&device->services);
                if (t != NULL) {
                    parts[i].services_lent = true;
                    list[size++] = t;
                }
            }
        }
        return size;
    }
    void give_back() {
        for (int32_t i = count - 1; i >= 0; --i) {
            if (parts[i].services_lent) {
                services_release_subscription_transport(&parts[i].device->services);
                parts[i].services_lent = false;
            }
        }
        if (engine_lent) {
            services_release_subscription_transport(&engine->services);
            engine_lent = false;
        }
    }
};

/* The device whose interrupt signal is list[ready], or -1. */
int32_t interrupted_device(const participant* parts, int32_t count, const transport_t* ready) {
    for (int32_t i = 0; i < count; ++i) {
        if (parts[i].lent && parts[i].transports.interrupt == ready) {
            return i;
        }
    }
    return -1;
}

/* One pass of the wait: 0 go on, 1 timed out (stop), 2 stop. */
int wait_pass(korvi_engine_t* engine, participant* parts, int32_t count, korvi_device_t* const* devices,
              int64_t remaining) {
    transport_t* list[TRANSPORT_WAIT_MAX_TRANSPORTS];
    services_lending services = {engine, false, parts, count};
    int size = services.lend(list, 0);
    const int services_size = size;
    int32_t self_waiter = -1;
    for (int32_t i = 0; i < count; ++i) {
        const participant& p = parts[i];
        if (p.lent && p.transports.data != NULL && p.transports.interrupt != NULL) {
            list[size++] = p.transports.data;
            list[size++] = p.transports.interrupt;
        } else if (p.transports.data_ready != NULL && !p.waits_self) {
            list[size++] = p.transports.data_ready;
        } else if (p.waits_self && self_waiter < 0) {
            self_waiter = i;
        }
    }
    if (self_waiter >= 0 && size == services_size) {
        // Only plug-in devices: their own wait, with a services transport.
        tracker_time_out_info_t info = {0};
        const tracker_error_t waited =
            tracker_wait_for_data(parts[self_waiter].device->tracker, static_cast<uint64_t>(remaining), &info,
                                  services_size > 0 ? list[0] : NULL);
        services.give_back();
        return waited == TRACKER_ERROR_NO_ERROR && info.timed_out ? 1 : 2;
    }
    if (size == 0) {
        services.give_back();
        return 2;
    }
    const int64_t slice = self_waiter >= 0 && remaining > kSharedSliceUs ? kSharedSliceUs : remaining;
    int ready = -1;
    const transport_error_t waited = transport_wait(list, size, static_cast<uint64_t>(slice), &ready);
    services.give_back();
    if (waited == TRANSPORT_ERROR_TIMED_OUT) {
        if (self_waiter >= 0) {
            tracker_time_out_info_t info = {0};
            for (int32_t i = 0; i < count; ++i) {
                if (parts[i].waits_self &&
                    tracker_wait_for_data(parts[i].device->tracker, 0, &info, NULL) == TRACKER_ERROR_NO_ERROR &&
                    !info.timed_out) {
                    return 2;
                }
            }
            return slice < remaining ? 0 : 1;
        }
        return 1;
    }
    if (waited != TRANSPORT_ERROR_NO_ERROR || ready < 0 || ready >= size) {
        return 2;
    }
    const int32_t interrupted = interrupted_device(parts, count, list[ready]);
    if (interrupted < 0) {
        return 2;
    }
    // A request on another thread wants that tracker: let go, and wait on its
    // data-ready signal, which the request thread raises for what it parses.
    tracker_release_transports(parts[interrupted].device->tracker);
    parts[interrupted].lent = false;
    parts[interrupted].transports.data = NULL;
    parts[interrupted].transports.interrupt = NULL;
    return any_pending(count, devices) ? 2 : 0;
}

/* Time synchronisation of devices whose last sample is older than the
 * interval; tried at most once per interval per device, and skipped while
 * another thread holds the device's API mutex. */
void resync_clocks(int32_t count, korvi_device_t* const* devices, korvi_api_t* api) {
    const int64_t now = clock_now(api);
    for (int32_t i = 0; i < count; ++i) {
        korvi_device_t* device = devices[i];
        int64_t last_sample = 0;
        {
            sif_scoped_lock buffer(device->buffer_mutex);
            last_sample = device->time.last_sample_time;
        }
        if (now - last_sample <= DEVICE_TIMESYNC_INTERVAL_US ||
            now - device->last_timesync_attempt.load() <= DEVICE_TIMESYNC_INTERVAL_US) {
            continue;
        }
        if (!sif_mutex_try_lock(device->api_mutex)) {
            continue;
        }
        device->last_timesync_attempt = now;
        tracker_timesync_t sample;
        // The pump's own request: what it parses waits for no drain.
        device_pumping_guard pumping(device, false);
        const tracker_error_t error = tracker_timesync(device->tracker, &sample);
        sif_mutex_unlock(device->api_mutex);
        if (error != TRACKER_ERROR_NO_ERROR && error != TRACKER_ERROR_OPERATION_FAILED) {
            DEVICE_LOG(device->api, DEVICE_ERROR_INTERNAL, "wait_for_callbacks");
        }
    }
}

}  // namespace

int wait_for_callbacks(korvi_engine_t* engine, int32_t count, korvi_device_t* const* devices, int64_t timeout_us,
                       korvi_api_t* api) {
    if (count < 0 || count > DEVICE_WAIT_MAX_DEVICES) {
        return 0;
    }
    int result = 0;
    if (count < 1 || !any_pending(count, devices)) {
        participant parts[DEVICE_WAIT_MAX_DEVICES];
        memset(parts, 0, sizeof parts);
        for (int32_t i = 0; i < count; ++i) {
            parts[i].device = devices[i];
        }
        lend_transports(parts, count);
        int64_t remaining = timeout_us;
        int64_t last = clock_now(api);
        while (remaining >= 0) {
            const int pass = wait_pass(engine, parts, count, devices, remaining);
            if (pass == 1) {
                result = 1;
            }
            if (pass != 0) {
                remaining = 0;
            }
            const int64_t now = clock_now(api);
            remaining -= now - last;
            last = now;
            if (pass != 0) {
                break;
            }
        }
        release_transports(parts, count);
    }
    resync_clocks(count, devices, api);
    return result;
}
