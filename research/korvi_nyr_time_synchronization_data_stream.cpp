// The time synchronisation data module: every package the tracker's time
// synchronisation stores goes to the tracker's subscribers on a short-lived
// delivery thread. The threads stay joinable and are joined (finished ones at
// the next delivery, the rest at terminate): a thread that has counted itself
// done still returns through this module's code and the thread start, so only
// a join shows that it has left the module before its code may be unloaded.

#include <chrono>
#include <new>

#include "korvi_nyr_entry_list_internal.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_stream_kit_internal.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_threads.h"

namespace {

// Longest wait of terminate for delivery threads still running.
const int kTerminateWaitMs = 5000;

struct registration_t {
    KorviNyrEyeTracker* eyetracker;
    int32_t id;
    registration_t* next;
};

struct delivery_t {
    KorviNyrEyeTracker* eyetracker;
    KorviNyrTimeSynchronizationData package;
    korvi_threads_t* thread;  // joined and released by whoever unlinks the record
    bool finished;            // the subscribers have returned (deliveries_mutex)
    delivery_t* next;
};

KorviNyrStatus add_registration(KorviNyrEyeTracker* eyetracker, int32_t id);
KorviNyrStatus remove_registration(KorviNyrEyeTracker* eyetracker, int32_t id);

// No engine stream: the module's side of a subscription is its registration,
// made and dropped on the task thread.
stream_row_t<> time_sync_data = {nullptr, nullptr, nullptr, {}, add_registration, remove_registration, nullptr, {}};

typedef stream_module<decltype(time_sync_data), time_sync_data> module;

// Guards the registrations; held while a delivery calls the subscribers, so
// deliveries never overlap.
korvi_threads_mutex_t* time_sync_callbacks_mutex = nullptr;
registration_t* time_sync_callbacks = nullptr;  // oldest first

// Delivery threads not joined yet, and whether new ones may start (not once
// terminate has begun). A delivery signals deliveries_done when it has
// finished; the signal stays pending until terminate's wait takes it.
korvi_threads_mutex_t* deliveries_mutex = nullptr;
korvi_threads_cond_t* deliveries_done = nullptr;
delivery_t* deliveries = nullptr;
bool deliveries_open = false;

bool is_finished(const delivery_t& delivery) { return delivery.finished; }

// deliveries_mutex held.
bool all_finished() {
    return find_entry(deliveries, [](const delivery_t& d) { return !d.finished; }) == nullptr;
}

// deliveries_mutex not held: each thread has finished its delivery, so the
// join waits only for its way out.
void join_and_free(delivery_t* list) {
    while (list != nullptr) {
        delivery_t* d = list;
        list = d->next;
        korvi_threads_join(d->thread);
        korvi_threads_release(d->thread);
        delete d;
    }
}

int deliver(void* argument) {
    delivery_t* delivery = static_cast<delivery_t*>(argument);
    {
        korvi_threads_scoped_lock lock(time_sync_callbacks_mutex);
        registration_t* r = find_tracker_entry(time_sync_callbacks, delivery->eyetracker);
        if (r != nullptr) module::deliver<KorviNyrTimeSynchronizationDataCallback>(r->id, &delivery->package);
    }
    {
        // The record belongs to the joiner from here on.
        korvi_threads_scoped_lock lock(deliveries_mutex);
        delivery->finished = true;
    }
    // The joiner's join waits for this thread's end, so the signal object is
    // still there.
    korvi_threads_cond_signal(deliveries_done);
    return 0;
}

KorviNyrStatus add_registration(KorviNyrEyeTracker* eyetracker, int32_t id) {
    if (eyetracker == nullptr) {
        log_message(0, "Failed to subscribe to time synchronization data. NULL eye tracker supplied!");
        return KORVI_NYR_STATUS_INVALID_PARAMETER;
    }
    auto* r = new (std::nothrow) registration_t{eyetracker, id, nullptr};
    if (r == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    korvi_threads_scoped_lock lock(time_sync_callbacks_mutex);
    append_entry(&time_sync_callbacks, r);
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus remove_registration(KorviNyrEyeTracker* eyetracker, int32_t) {
    if (eyetracker == nullptr) {
        log_message(0, "Failed to unsubscribe from time synchronization data. NULL eye tracker supplied!");
        return KORVI_NYR_STATUS_INVALID_PARAMETER;
    }
    korvi_threads_scoped_lock lock(time_sync_callbacks_mutex);
    erase_tracker_entry(&time_sync_callbacks, eyetracker);
    return KORVI_NYR_STATUS_OK;
}

}  // namespace

void time_synchronization_data_call_callbacks(KorviNyrEyeTracker* eyetracker,
                                              const KorviNyrTimeSynchronizationData* package) {
    if (eyetracker == nullptr || package == nullptr || time_sync_callbacks_mutex == nullptr) return;
    {
        korvi_threads_scoped_lock lock(time_sync_callbacks_mutex);
        if (find_tracker_entry(time_sync_callbacks, eyetracker) == nullptr) return;
    }
    auto* delivery = new (std::nothrow) delivery_t{eyetracker, *package, nullptr, false, nullptr};
    if (delivery == nullptr) return;
    delivery_t* done = nullptr;
    {
        korvi_threads_scoped_lock lock(deliveries_mutex);
        done = take_entries(&deliveries, is_finished);
        if (deliveries_open) {
            // Linked before the thread can finish: its end is always seen.
            delivery->thread = korvi_threads_create(deliver, delivery);
            if (delivery->thread != nullptr) append_entry(&deliveries, delivery);
        }
    }
    if (delivery->thread == nullptr) delete delivery;
    join_and_free(done);
}

int32_t time_synchronization_data_deliveries_running(void) {
    korvi_threads_scoped_lock lock(deliveries_mutex);
    return count_entries(deliveries);
}

KorviNyrStatus time_synchronization_data_stream_subscribe(KorviNyrEyeTracker* eyetracker,
                                                          KorviNyrTimeSynchronizationDataCallback callback,
                                                          void* user_data) {
    return module::subscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback), user_data);
}

KorviNyrStatus time_synchronization_data_stream_unsubscribe(KorviNyrEyeTracker* eyetracker,
                                                            KorviNyrTimeSynchronizationDataCallback callback) {
    return module::unsubscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback));
}

KorviNyrStatus time_synchronization_data_stream_initialize(void) {
    // The delivery mutex and signal outlive a terminate that left a delivery
    // thread running: that thread still uses them.
    if (deliveries_mutex == nullptr) deliveries_mutex = korvi_threads_mutex_create();
    if (deliveries_done == nullptr) deliveries_done = korvi_threads_cond_create();
    if (deliveries_mutex == nullptr || deliveries_done == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    const KorviNyrStatus status = module::initialize(&time_sync_callbacks_mutex);
    if (status != KORVI_NYR_STATUS_OK) return status;
    {
        korvi_threads_scoped_lock lock(deliveries_mutex);
        deliveries_open = true;
    }
    time_synchronization_set_package_sink(time_synchronization_data_call_callbacks);
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus time_synchronization_data_stream_terminate(void) {
    time_synchronization_set_package_sink(nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTerminateWaitMs);
    bool idle = false;
    delivery_t* done = nullptr;
    for (;;) {
        {
            korvi_threads_scoped_lock lock(deliveries_mutex);
            deliveries_open = false;
            idle = all_finished();
            if (idle) {
                done = deliveries;
                deliveries = nullptr;
                break;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        korvi_threads_cond_wait(deliveries_done, left.count());
    }
    // Every thread has left the module once joined.
    join_and_free(done);
    if (!idle) {
        // A subscriber that never returns keeps its delivery thread: its
        // mutexes and registry stay, rather than go from under it.
        log_message(0, "Time synchronization data deliveries still running at termination.");
        return KORVI_NYR_STATUS_TERMINATE_FAILED;
    }
    module::terminate(&time_sync_callbacks_mutex, &time_sync_callbacks);
    korvi_threads_cond_destroy(deliveries_done);
    deliveries_done = nullptr;
    korvi_threads_mutex_destroy(deliveries_mutex);
    deliveries_mutex = nullptr;
    return KORVI_NYR_STATUS_OK;
}
