// The time synchronisation data module: every package the tracker's time
// synchronisation stores goes to the tracker's subscribers on a short-lived
// delivery thread. The threads are counted, so that terminate can wait until
// none runs any more before the module's mutexes and code go away.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "korvi_nyr_logging.h"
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
};

stream_registry_t registry;
// Guards the registrations; held while a delivery calls the subscribers, so
// deliveries never overlap.
korvi_threads_mutex_t* time_sync_callbacks_mutex = nullptr;
registration_t* time_sync_callbacks = nullptr;  // oldest first

// Delivery threads running.
std::mutex deliveries_mutex;
std::condition_variable deliveries_done;
int32_t deliveries = 0;

// Mutex held.
registration_t* find_registration(KorviNyrEyeTracker* eyetracker) {
    for (registration_t* r = time_sync_callbacks; r != nullptr; r = r->next)
        if (r->eyetracker == eyetracker) return r;
    return nullptr;
}

void delivery_finished() {
    std::lock_guard<std::mutex> lock(deliveries_mutex);
    --deliveries;
    deliveries_done.notify_all();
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
    std::free(delivery);
    delivery_finished();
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
    auto* delivery = static_cast<delivery_t*>(std::malloc(sizeof(delivery_t)));
    if (delivery == nullptr) return;
    delivery->eyetracker = eyetracker;
    delivery->package = *package;
    {
        std::lock_guard<std::mutex> lock(deliveries_mutex);
        ++deliveries;
    }
    korvi_threads_t* thread = korvi_threads_create(deliver, delivery);
    if (thread == nullptr) {
        std::free(delivery);
        delivery_finished();
        return;
    }
    korvi_threads_release(thread);
}

int32_t time_synchronization_data_deliveries_running(void) {
    std::lock_guard<std::mutex> lock(deliveries_mutex);
    return deliveries;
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
    time_synchronization_set_package_sink(time_synchronization_data_call_callbacks);
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus time_synchronization_data_stream_terminate(void) {
    time_synchronization_set_package_sink(nullptr);
    bool idle;
    {
        std::unique_lock<std::mutex> lock(deliveries_mutex);
        idle =
            deliveries_done.wait_for(lock, std::chrono::milliseconds(kTerminateWaitMs), [] { return deliveries == 0; });
    }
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
