// The time synchronisation data module: every package the tracker's time
// synchronisation stores goes to the tracker's subscribers on a short-lived
// delivery thread. The threads stay joinable and are joined (finished ones at
// the next delivery, the rest at terminate): a thread that has counted itself
// done still returns through this module's code and the thread start, so only
// a join shows that it has left the module before its code may be unloaded.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_stream_engine_internal.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_subscriptions.h"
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

stream_registry_t registry;
// Guards the registrations; held while a delivery calls the subscribers, so
// deliveries never overlap.
korvi_threads_mutex_t* time_sync_callbacks_mutex = nullptr;
registration_t* time_sync_callbacks = nullptr;  // oldest first

// Delivery threads not joined yet, newest first, and whether new ones may
// start (not once terminate has begun).
std::mutex deliveries_mutex;
std::condition_variable deliveries_done;
delivery_t* deliveries = nullptr;
bool deliveries_open = false;

// Mutex held.
registration_t* find_registration(KorviNyrEyeTracker* eyetracker) {
    for (registration_t* r = time_sync_callbacks; r != nullptr; r = r->next)
        if (r->eyetracker == eyetracker) return r;
    return nullptr;
}

// Mutex held.
bool all_finished() {
    for (const delivery_t* d = deliveries; d != nullptr; d = d->next)
        if (!d->finished) return false;
    return true;
}

// Mutex held: moves the finished records from the list to the returned one.
delivery_t* unlink_finished() {
    delivery_t* done = nullptr;
    for (delivery_t** link = &deliveries; *link != nullptr;) {
        delivery_t* d = *link;
        if (!d->finished) {
            link = &d->next;
            continue;
        }
        *link = d->next;
        d->next = done;
        done = d;
    }
    return done;
}

// Mutex not held: each thread has finished its delivery, so the join waits
// only for its way out.
void join_and_free(delivery_t* list) {
    while (list != nullptr) {
        delivery_t* d = list;
        list = d->next;
        korvi_threads_join(d->thread);
        korvi_threads_release(d->thread);
        std::free(d);
    }
}

int deliver(void* argument) {
    delivery_t* delivery = static_cast<delivery_t*>(argument);
    {
        korvi_threads_scoped_lock lock(time_sync_callbacks_mutex);
        registration_t* r = find_registration(delivery->eyetracker);
        if (r != nullptr) {
            stream_walk_t walk = {};
            stream_callback_t callback = nullptr;
            void* user_data = nullptr;
            for (int more = stream_get_first_callback(&registry, &walk, r->id, &callback, &user_data); more;
                 more = stream_get_next_callback(&registry, &walk, &callback, &user_data))
                reinterpret_cast<KorviNyrTimeSynchronizationDataCallback>(callback)(&delivery->package, user_data);
        }
    }
    // The record belongs to the joiner from here on.
    std::lock_guard<std::mutex> lock(deliveries_mutex);
    delivery->finished = true;
    deliveries_done.notify_all();
    return 0;
}

KorviNyrStatus add_subscription(KorviNyrEyeTracker* eyetracker, void*, int32_t id) {
    if (eyetracker == nullptr) {
        log_message(0, "Failed to subscribe to time synchronization data. NULL eye tracker supplied!");
        return KORVI_NYR_STATUS_INVALID_PARAMETER;
    }
    auto* r = static_cast<registration_t*>(std::calloc(1, sizeof(registration_t)));
    if (r == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    r->eyetracker = eyetracker;
    r->id = id;
    korvi_threads_scoped_lock lock(time_sync_callbacks_mutex);
    registration_t** link = &time_sync_callbacks;
    while (*link != nullptr) link = &(*link)->next;
    *link = r;
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus remove_subscription(KorviNyrEyeTracker* eyetracker, void*, int32_t) {
    if (eyetracker == nullptr) {
        log_message(0, "Failed to unsubscribe from time synchronization data. NULL eye tracker supplied!");
        return KORVI_NYR_STATUS_INVALID_PARAMETER;
    }
    korvi_threads_scoped_lock lock(time_sync_callbacks_mutex);
    for (registration_t** link = &time_sync_callbacks; *link != nullptr; link = &(*link)->next) {
        if ((*link)->eyetracker == eyetracker) {
            registration_t* gone = *link;
            *link = gone->next;
            std::free(gone);
            break;
        }
    }
    return KORVI_NYR_STATUS_OK;
}

void free_stream_data(int32_t id) { stream_data_remove(&registry, id); }

}  // namespace

void time_synchronization_data_call_callbacks(KorviNyrEyeTracker* eyetracker,
                                              const KorviNyrTimeSynchronizationData* package) {
    if (eyetracker == nullptr || package == nullptr || time_sync_callbacks_mutex == nullptr) return;
    {
        korvi_threads_scoped_lock lock(time_sync_callbacks_mutex);
        if (find_registration(eyetracker) == nullptr) return;
    }
    auto* delivery = static_cast<delivery_t*>(std::calloc(1, sizeof(delivery_t)));
    if (delivery == nullptr) return;
    delivery->eyetracker = eyetracker;
    delivery->package = *package;
    delivery_t* done = nullptr;
    {
        std::lock_guard<std::mutex> lock(deliveries_mutex);
        done = unlink_finished();
        if (deliveries_open) {
            // Linked before the thread can finish: its end is always seen.
            delivery->thread = korvi_threads_create(deliver, delivery);
            if (delivery->thread != nullptr) {
                delivery->next = deliveries;
                deliveries = delivery;
            }
        }
    }
    if (delivery->thread == nullptr) std::free(delivery);
    join_and_free(done);
}

int32_t time_synchronization_data_deliveries_running(void) {
    std::lock_guard<std::mutex> lock(deliveries_mutex);
    int32_t count = 0;
    for (const delivery_t* d = deliveries; d != nullptr; d = d->next) ++count;
    return count;
}

KorviNyrStatus time_synchronization_data_stream_subscribe(KorviNyrEyeTracker* eyetracker,
                                                          KorviNyrTimeSynchronizationDataCallback callback,
                                                          void* user_data) {
    return stream_subscription_add(&registry, eyetracker, reinterpret_cast<stream_callback_t>(callback),
                                   add_subscription, remove_subscription, free_stream_data, user_data);
}

KorviNyrStatus time_synchronization_data_stream_unsubscribe(KorviNyrEyeTracker* eyetracker,
                                                            KorviNyrTimeSynchronizationDataCallback callback) {
    return stream_subscription_remove(&registry, eyetracker, reinterpret_cast<stream_callback_t>(callback),
                                      remove_subscription);
}

KorviNyrStatus time_synchronization_data_stream_initialize(void) {
    time_sync_callbacks_mutex = korvi_threads_mutex_create();
    if (time_sync_callbacks_mutex == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    const KorviNyrStatus status = stream_registry_initialize(&registry, &subscription_hooks);
    if (status != KORVI_NYR_STATUS_OK) {
        korvi_threads_mutex_destroy(time_sync_callbacks_mutex);
        time_sync_callbacks_mutex = nullptr;
        return status;
    }
    {
        std::lock_guard<std::mutex> lock(deliveries_mutex);
        deliveries_open = true;
    }
    time_synchronization_set_package_sink(time_synchronization_data_call_callbacks);
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus time_synchronization_data_stream_terminate(void) {
    time_synchronization_set_package_sink(nullptr);
    bool idle;
    delivery_t* done = nullptr;
    {
        std::unique_lock<std::mutex> lock(deliveries_mutex);
        deliveries_open = false;
        idle = deliveries_done.wait_for(lock, std::chrono::milliseconds(kTerminateWaitMs), all_finished);
        if (idle) {
            done = deliveries;
            deliveries = nullptr;
        }
    }
    // Every thread has left the module once joined.
    join_and_free(done);
    if (!idle) {
        // A subscriber that never returns keeps its delivery thread: its
        // mutex and registry stay, rather than go from under it.
        log_message(0, "Time synchronization data deliveries still running at termination.");
        return KORVI_NYR_STATUS_TERMINATE_FAILED;
    }
    stream_registry_terminate(&registry);
    while (time_sync_callbacks != nullptr) {
        registration_t* gone = time_sync_callbacks;
        time_sync_callbacks = gone->next;
        std::free(gone);
    }
    korvi_threads_mutex_destroy(time_sync_callbacks_mutex);
    time_sync_callbacks_mutex = nullptr;
    return KORVI_NYR_STATUS_OK;
}
