/*
 * Replaces the subscription list, gaze order records, time conversion, tracker properties, stream
 * errors, logging, internal notifications and initialisation flag that the stream modules call,
 * and records what they are asked so tests can read it back through the stand_ins functions.
 * Subscription adds and removes return at once and run later as tasks on one worker thread, in the
 * order queued. settle blocks until that queue is empty and no task is running. One mutex guards
 * all shared state, and engine add/remove, free functions, notification callbacks and the package
 * sink are called with it released.
 */
#include "stream_stand_ins.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "korvi_api.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_nyr_trackers_internal.h"

korvi_api_t* fc_api_context = nullptr;

namespace {

// One subscription, found by its eyetracker and remove function together. subscribed is true only
// once the engine add returned OK, and only then is the engine remove called.
struct item_t {
    KorviNyrEyeTracker* eyetracker;
    stream_engine_function_t add, remove;
    stream_free_function_t free_function;
    int32_t id;
    bool subscribed;
};

// At most one entry exists per user_data; add_internal_notification_callback ignores a second one.
struct internal_entry_t {
    void* user_data;
    KorviNyrEyeTracker* eyetracker;
    internal_notification_callback_t callback;
};

std::mutex mutex;
std::condition_variable changed;
std::deque<std::function<void()>> tasks;
// True while a task runs with the mutex released, so settle cannot return between a task's pop and
// its end.
bool busy = false;
std::thread worker;
bool stopping = false;
korvi_device_t* device = nullptr;
std::vector<item_t> items_list;  // newest first
std::set<int32_t> order_ids;
// Counts order checks for an id that has no entry in order_ids.
int late_checks = 0;
std::vector<std::string> lines;
int errors = 0;
std::vector<internal_entry_t> internal_entries_list;
void (*package_sink)(KorviNyrEyeTracker*, const KorviNyrTimeSynchronizationData*) = nullptr;
bool initialized = true;

// Returns only when stopping is set and the queue is empty, so tasks queued before exit still run.
// The lock is dropped around each task because tasks lock the mutex themselves. The notify after
// clearing busy wakes settle.
void run_tasks() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [] { return stopping || !tasks.empty(); });
        if (tasks.empty()) return;
        std::function<void()> task = std::move(tasks.front());
        tasks.pop_front();
        busy = true;
        lock.unlock();
        task();
        lock.lock();
        busy = false;
        changed.notify_all();
    }
}

// The worker is started on the first call, under the mutex, so only one thread is created.
void queue(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!worker.joinable()) worker = std::thread(run_tasks);
    tasks.push_back(std::move(task));
    changed.notify_all();
}

// Task thread.
item_t* find(KorviNyrEyeTracker* eyetracker, stream_engine_function_t remove) {
    for (item_t& i : items_list)
        if (i.eyetracker == eyetracker && i.remove == remove) return &i;
    return nullptr;
}

// Destroyed at program exit: it sets stopping, wakes the worker and joins it, after the worker has
// drained the queue.
struct worker_stop {
    ~worker_stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            changed.notify_all();
        }
        if (worker.joinable()) worker.join();
    }
} stop_at_exit;

}  // namespace

KorviNyrStatus subscription_add(KorviNyrEyeTracker* eyetracker, stream_engine_function_t add,
                                stream_engine_function_t remove, stream_free_function_t free_function, int32_t id) {
    // A second add for the same eyetracker and remove is ignored. The item goes in unsubscribed
    // before the engine call and stays unsubscribed if there is no device.
    queue([=] {
        std::unique_lock<std::mutex> lock(mutex);
        if (find(eyetracker, remove) != nullptr) return;
        items_list.insert(items_list.begin(), item_t{eyetracker, add, remove, free_function, id, false});
        korvi_device_t* d = device;
        lock.unlock();
        if (d == nullptr) return;
        // The engine call runs without the lock and gets the address of the local copy d, not of
        // the shared device.
        const bool ok = add(eyetracker, &d, id) == KORVI_NYR_STATUS_OK;
        lock.lock();
        // The item is looked up again because destroy_eyetracker or a later task may have erased
        // it meanwhile. If it is gone, the result is dropped.
        if (item_t* i = find(eyetracker, remove)) i->subscribed = ok;
    });
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus subscription_remove(KorviNyrEyeTracker* eyetracker, stream_engine_function_t remove) {
    queue([=] {
        std::unique_lock<std::mutex> lock(mutex);
        item_t* i = find(eyetracker, remove);
        if (i == nullptr) return;
        // Copied before the erase, which would invalidate i.
        const item_t item = *i;
        items_list.erase(items_list.begin() + (i - items_list.data()));
        korvi_device_t* d = device;
        lock.unlock();
        if (item.subscribed && d != nullptr) item.remove(eyetracker, &d, item.id);
    });
    return KORVI_NYR_STATUS_OK;
}

const stream_subscription_hooks_t subscription_hooks = {subscription_add, subscription_remove};

void time_synchronization_gaze_time_stamps_add(int32_t id, KorviNyrEyeTracker*) {
    std::lock_guard<std::mutex> lock(mutex);
    order_ids.insert(id);
}

void time_synchronization_gaze_time_stamps_remove(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    order_ids.erase(id);
}

// Never reports a wrong order.
int time_synchronization_gaze_time_stamps_are_in_wrong_order(int32_t id, int64_t, int64_t) {
    std::lock_guard<std::mutex> lock(mutex);
    if (order_ids.count(id) == 0) ++late_checks;
    return 0;
}

int64_t time_synchronization_calculate_system_time_stamp(KorviNyrEyeTracker*, int64_t, int64_t engine_time_stamp) {
    return engine_time_stamp;
}

int64_t time_synchronization_calculate_stream_time_stamp(KorviNyrEyeTracker*, time_synchronization_stream_t, int64_t,
                                                         int64_t engine_time_stamp) {
    return engine_time_stamp;
}

void time_synchronization_set_package_sink(void (*sink)(KorviNyrEyeTracker* eyetracker,
                                                        const KorviNyrTimeSynchronizationData* package)) {
    std::lock_guard<std::mutex> lock(mutex);
    package_sink = sink;
}

void eyetracker_get_property(KorviNyrEyeTracker*, int32_t index, char* buffer) {
    // Index 0 gives the address and any other index gives the serial, truncated to the property
    // buffer.
    snprintf(buffer, KORVI_NYR_PROPERTY_BUFFER_SIZE, "%s", index == 0 ? "streams-address" : "STREAMS-SERIAL");
}

void report_stream_error(KorviNyrEyeTracker*, KorviNyrStatus, KorviNyrStreamErrorSource, const char*) {
    std::lock_guard<std::mutex> lock(mutex);
    ++errors;
}

// The line is formatted before locking and cut to KORVI_NYR_LOG_LINE_SIZE - 1 characters. It is
// stored as level, space, text, for example level 2 with "x" gives "2 x".
void log_message(int32_t level, const char* format, ...) {
    char line[KORVI_NYR_LOG_LINE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(std::to_string(level) + " " + line);
}

void add_internal_notification_callback(void* user_data, KorviNyrEyeTracker* eyetracker,
                                        internal_notification_callback_t callback) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const internal_entry_t& e : internal_entries_list)
        if (e.user_data == user_data) return;
    internal_entries_list.push_back({user_data, eyetracker, callback});
}

void remove_internal_notification_callback(void* user_data) {
    std::lock_guard<std::mutex> lock(mutex);
    // Removes the first match only; an unknown user_data does nothing.
    for (auto it = internal_entries_list.begin(); it != internal_entries_list.end(); ++it)
        if (it->user_data == user_data) {
            internal_entries_list.erase(it);
            return;
        }
}

int korvi_nyr_is_initialized(void) {
    std::lock_guard<std::mutex> lock(mutex);
    return initialized ? 1 : 0;
}

namespace stand_ins {

void set_device(korvi_device_t* d) {
    std::lock_guard<std::mutex> lock(mutex);
    device = d;
}

void settle() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [] { return tasks.empty() && !busy; });
}

// settle runs first so queued adds for this tracker have landed. Its items are taken out under the
// lock. Every engine remove then runs before any free function, both outside the lock, in list
// order (newest first).
void destroy_eyetracker(KorviNyrEyeTracker* eyetracker) {
    settle();
    std::vector<item_t> mine;
    korvi_device_t* d;
    {
        std::lock_guard<std::mutex> lock(mutex);
        d = device;
        for (auto it = items_list.begin(); it != items_list.end();) {
            if (it->eyetracker == eyetracker) {
                mine.push_back(*it);
                it = items_list.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const item_t& i : mine)
        if (i.subscribed && d != nullptr) i.remove(eyetracker, &d, i.id);
    for (const item_t& i : mine)
        if (i.free_function != nullptr) i.free_function(i.id);
}

int items() {
    std::lock_guard<std::mutex> lock(mutex);
    return int(items_list.size());
}

int order_checks_after_removal() {
    std::lock_guard<std::mutex> lock(mutex);
    return late_checks;
}

int order_records() {
    std::lock_guard<std::mutex> lock(mutex);
    return int(order_ids.size());
}

std::vector<std::string> log_lines() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
}

int stream_errors() {
    std::lock_guard<std::mutex> lock(mutex);
    return errors;
}

// The entries are copied first so a callback can add or remove entries without deadlocking on the
// mutex. Each notification is zeroed apart from its type.
void report_layer_notification(KorviNyrEyeTracker* eyetracker, KorviNyrNotificationType type) {
    std::vector<internal_entry_t> entries;
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries = internal_entries_list;
    }
    for (const internal_entry_t& e : entries) {
        if (e.eyetracker != eyetracker) continue;
        KorviNyrNotification n = {};
        n.type = type;
        e.callback(&n, e.user_data);
    }
}

int internal_entries() {
    std::lock_guard<std::mutex> lock(mutex);
    return int(internal_entries_list.size());
}

// The sink is read under the lock and called outside it. With no sink set, the package is dropped.
void store_package(KorviNyrEyeTracker* eyetracker, const KorviNyrTimeSynchronizationData& package) {
    void (*sink)(KorviNyrEyeTracker*, const KorviNyrTimeSynchronizationData*);
    {
        std::lock_guard<std::mutex> lock(mutex);
        sink = package_sink;
    }
    if (sink != nullptr) sink(eyetracker, &package);
}

void set_initialized(bool value) {
    std::lock_guard<std::mutex> lock(mutex);
    initialized = value;
}

}  // namespace stand_ins
