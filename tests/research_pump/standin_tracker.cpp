/*
 * Implements the tracker entry points of the subscription list and the stream pump over one task
 * queue per tracker. A connected call creates the device on its task thread when there is none,
 * subscribes every stream again, sets the status to OK, and then runs the given function.
 * No-context and periodic calls share that queue, so all device access stays on one thread. Stream
 * errors and log lines are kept in two vectors under one mutex, and readers get copies.
 */
#include "standin_tracker.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_trackers_internal.h"

// The handle that eyetracker_periodic_call_add returns; it keeps the task so that removal can
// cancel and release it.
struct eyetracker_periodic_call_t {
    KorviNyrEyeTracker* eyetracker;
    eyetracker_periodic_function_t function;
    void* argument;
    korvi_tasks_task_t* task;
};

namespace {

// Guards both records, which the pump and the task thread append to while tests read them.
std::mutex seen_mutex;
std::vector<standin::reported_t> reported;
std::vector<std::string> lines;

// One queued call; exactly one of function and no_context is set, and result is read back only
// when the caller waits.
struct call_t {
    KorviNyrEyeTracker* eyetracker;
    eyetracker_function_t function;
    eyetracker_no_context_function_t no_context;
    void* argument;
    KorviNyrStatus result;
    bool owned_by_task;  // no one waits: the task frees the record
};

void run_call_body(call_t* call);

// The record is freed here only when no caller waits; otherwise queue_call reads the result and
// frees it.
void run_call(void* data) {
    call_t* call = static_cast<call_t*>(data);
    run_call_body(call);
    if (call->owned_by_task) delete call;
}

void run_call_body(call_t* call) {
    KorviNyrEyeTracker* t = call->eyetracker;
    // No-context calls skip the connection step and get no device.
    if (call->no_context != nullptr) {
        call->result = call->no_context(call->argument);
        return;
    }
    if (t->device == nullptr) {
        if (korvi_device_create(t->api, t->url.c_str(), &t->device) != KORVI_ERROR_NO_ERROR) {
            // Clearing the device again makes the next connected call retry the connection.
            t->device = nullptr;
            call->result = KORVI_NYR_STATUS_FC_CONNECTION_FAILED;
            return;
        }
        // As the connection check does: the streams are subscribed again
        // first, the status set once the device was read.
        subscription_subscribe_all(t, t->device);
        // The status turns OK only after the streams were subscribed again.
        t->status = KORVI_NYR_STATUS_OK;
    }
    // The device is passed by address so the function can clear or replace it.
    call->result = call->function(t, &t->device, call->argument);
}

KorviNyrStatus queue_call(KorviNyrEyeTracker* t, call_t* call, int wait) {
    // Ownership is fixed before queuing, because the task may run and free the record at once.
    call->owned_by_task = !wait;
    korvi_tasks_task_t* task = korvi_tasks_task_add(t->queue, run_call, call);
    if (task == nullptr) {
        // The task never ran, so the record is freed here whoever would have owned it.
        delete call;
        return KORVI_NYR_STATUS_FATAL_ERROR;
    }
    if (wait) korvi_tasks_task_wait(task);
    // For a waited call the task is released only after the wait, so the result has been written.
    korvi_tasks_task_release(t->queue, task);
    // An unwaited call reports OK whatever it later returns, and its record is not touched again
    // since the task may already have freed it.
    if (!wait) return KORVI_NYR_STATUS_OK;
    const KorviNyrStatus result = call->result;
    delete call;
    return result;
}

void run_periodic(void* data) {
    eyetracker_periodic_call_t* call = static_cast<eyetracker_periodic_call_t*>(data);
    // The periodic function's result is discarded.
    call->function(call->eyetracker, &call->eyetracker->device, call->argument);
}

}  // namespace

extern "C" KorviNyrStatus eyetracker_call(KorviNyrEyeTracker* t, eyetracker_function_t function, void* argument,
                                          int wait) {
    // The refusal flag fails only connected calls, before anything is queued; no-context calls
    // still run.
    if (t->refuse_connected_calls.load()) return KORVI_NYR_STATUS_FATAL_ERROR;
    return queue_call(t, new call_t{t, function, nullptr, argument, 0, false}, wait);
}

extern "C" KorviNyrStatus eyetracker_call_no_context(KorviNyrEyeTracker* t, eyetracker_no_context_function_t function,
                                                     void* argument, int wait) {
    return queue_call(t, new call_t{t, nullptr, function, argument, 0, false}, wait);
}

extern "C" KorviNyrStatus eyetracker_periodic_call_add(KorviNyrEyeTracker* t, eyetracker_periodic_function_t function,
                                                       void* argument, int32_t period_ms,
                                                       eyetracker_periodic_call_t** handle) {
    auto* call = new eyetracker_periodic_call_t{t, function, argument, nullptr};
    call->task = korvi_tasks_task_add_periodic(t->queue, run_periodic, call, period_ms);
    if (call->task == nullptr) {
        delete call;
        *handle = nullptr;
        return KORVI_NYR_STATUS_FATAL_ERROR;
    }
    *handle = call;
    return KORVI_NYR_STATUS_OK;
}

extern "C" void eyetracker_periodic_call_remove(KorviNyrEyeTracker* t, eyetracker_periodic_call_t* handle) {
    // The task is removed and released before the record is freed, because run_periodic reads that
    // record.
    korvi_tasks_task_remove(t->queue, handle->task);
    korvi_tasks_task_release(t->queue, handle->task);
    delete handle;
}

// An atomic read, so any thread may ask for the status.
extern "C" KorviNyrStatus eyetracker_get_status(KorviNyrEyeTracker* t) { return t->status.load(); }

extern "C" void eyetracker_get_property(KorviNyrEyeTracker*, int32_t index, char* buffer) {
    // Index 0 gives the address and every other index the serial; the result is cut to the
    // property buffer size.
    snprintf(buffer, KORVI_NYR_PROPERTY_BUFFER_SIZE, "%s", index == 0 ? "list-address" : "LIST-SERIAL");
}

extern "C" void report_stream_error(KorviNyrEyeTracker*, KorviNyrStatus status, KorviNyrStreamErrorSource source,
                                    const char* message) {
    std::lock_guard<std::mutex> lock(seen_mutex);
    // The message is copied into a std::string, so the caller's buffer need not outlive the call.
    reported.push_back({status, source, message});
}

extern "C" void log_message(int32_t, const char* format, ...) {
    // The line is formatted before the lock is taken and cut to the buffer size less one for the
    // terminator.
    char line[KORVI_NYR_LOG_LINE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> lock(seen_mutex);
    lines.push_back(line);
}

namespace standin {

void clear_records() {
    std::lock_guard<std::mutex> lock(seen_mutex);
    reported.clear();
    lines.clear();
}

// Returns a copy, so a test can iterate while the pump keeps appending.
std::vector<reported_t> reports() {
    std::lock_guard<std::mutex> lock(seen_mutex);
    return reported;
}

std::vector<std::string> log_lines() {
    std::lock_guard<std::mutex> lock(seen_mutex);
    return lines;
}

namespace {
// The tracker is handed over in a global because the no-context call passes a null argument; only
// one loss can be in progress at a time.
KorviNyrEyeTracker* lose_target = nullptr;
KorviNyrStatus lose_on_task_thread(void*) {
    // Runs on the task thread, the only thread that touches the device.
    subscription_destroy_context(lose_target, &lose_target->device);
    return KORVI_NYR_STATUS_OK;
}
}  // namespace

void lose_connection(KorviNyrEyeTracker* eyetracker) {
    lose_target = eyetracker;
    // Waits, so the subscriptions, the pump and the device are gone when this returns.
    eyetracker_call_no_context(eyetracker, lose_on_task_thread, nullptr, 1);
}

}  // namespace standin
