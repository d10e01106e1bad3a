/*
 * Runs the eye tracker functions the layer calls over one task queue per tracker. Connected calls
 * first make an engine device on the task thread when none is present, count it and subscribe
 * every stream on it, then run with the device's address. Calls without context skip the device. A
 * caller either waits for a call and then frees it, or leaves it to the task, which frees it after
 * running. The status sits behind the mutex and is set by connect() or by the check that storing
 * the uninitialized status queues. create() must come before any call, and destroy() last.
 */
#include "tracker_standin.h"

#include <stdio.h>

#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_subscriptions.h"

// Handle of a periodic call, made by eyetracker_periodic_call_add and freed by
// eyetracker_periodic_call_remove; it keeps the task so removal can cancel and release it.
struct eyetracker_periodic_call_t {
    KorviNyrEyeTracker* eyetracker;
    eyetracker_periodic_function_t function;
    void* argument;
    korvi_tasks_task_t* task;
};

namespace {

// One queued call. The callers here fill either function or no_context. result carries the status
// back to a waiting caller, and owned_by_task says whether run_call frees the call or the waiting
// caller frees it after reading result.
struct call_t {
    KorviNyrEyeTracker* eyetracker;
    eyetracker_function_t function;
    eyetracker_no_context_function_t no_context;
    void* argument;
    KorviNyrStatus result;
    bool owned_by_task;
};

void set_status(KorviNyrEyeTracker* t, KorviNyrStatus status) {
    std::lock_guard<std::mutex> lock(t->mutex);
    t->status = status;
}

// Task thread: an engine device when there is none, and every stream
// subscribed again on it.
KorviNyrStatus ensure_device(KorviNyrEyeTracker* t) {
    // An existing device is reused, so streams are subscribed again only when a new device is
    // made.
    if (t->device != nullptr) return KORVI_NYR_STATUS_OK;
    // On failure the pointer is reset, so the next connected call or check tries to create the
    // device again.
    if (korvi_device_create(fc_api_context, t->url.c_str(), &t->device) != KORVI_ERROR_NO_ERROR) {
        t->device = nullptr;
        return KORVI_NYR_STATUS_FC_CONNECTION_FAILED;
    }
    // Counted only after a successful create.
    ++t->connections;
    subscription_subscribe_all(t, t->device);
    return KORVI_NYR_STATUS_OK;
}

void run_call(void* data) {
    call_t* call = static_cast<call_t*>(data);
    KorviNyrEyeTracker* t = call->eyetracker;
    // Calls without context never create a device.
    if (call->no_context != nullptr) {
        call->result = call->no_context(call->argument);
    } else {
        call->result = ensure_device(t);
        // The function runs only once a device exists and gets its address, so it can replace or
        // clear the device for later calls.
        if (call->result == KORVI_NYR_STATUS_OK) call->result = call->function(t, &t->device, call->argument);
    }
    // A waited call is left alive, because its caller still reads result.
    if (call->owned_by_task) delete call;
}

KorviNyrStatus queue_call(KorviNyrEyeTracker* t, call_t* call, int wait) {
    // Set before the task is added, because the task may run and read it at once.
    call->owned_by_task = !wait;
    korvi_tasks_task_t* task = korvi_tasks_task_add(t->queue, run_call, call);
    if (task == nullptr) {
        // A waited call never ran, so it is freed here before the failure is returned.
        if (wait) delete call;
        return KORVI_NYR_STATUS_FATAL_ERROR;
    }
    // Waiting first means result is final when it is read below.
    if (wait) korvi_tasks_task_wait(task);
    korvi_tasks_task_release(t->queue, task);
    // Without waiting, the task may already have freed the call, so it is not touched again.
    if (!wait) return KORVI_NYR_STATUS_OK;
    const KorviNyrStatus result = call->result;
    delete call;
    return result;
}

// The connection check: a device, or the failure as the status.
KorviNyrStatus check(KorviNyrEyeTracker* t, korvi_device_t**, void*) { return KORVI_NYR_STATUS_OK; }

// Queued without waiting by eyetracker_set_status. The device result becomes the stored status
// instead of being returned.
void run_check(void* data) {
    KorviNyrEyeTracker* t = static_cast<KorviNyrEyeTracker*>(data);
    set_status(t, ensure_device(t));
}

// Runs as a no-context call, so no device is created just to be torn down. The subscription
// context is destroyed before the subscriptions.
KorviNyrStatus teardown(void* data) {
    KorviNyrEyeTracker* t = static_cast<KorviNyrEyeTracker*>(data);
    subscription_destroy_context(t, &t->device);
    subscription_destroy(t);
    return KORVI_NYR_STATUS_OK;
}

// Does nothing; a waited call to it is used only to wait on the queue.
KorviNyrStatus marker(void*) { return KORVI_NYR_STATUS_OK; }

// Creates no device: the function gets the device as it stands, which is null until a connected
// call or check has made one.
void run_periodic(void* data) {
    eyetracker_periodic_call_t* call = static_cast<eyetracker_periodic_call_t*>(data);
    call->function(call->eyetracker, &call->eyetracker->device, call->argument);
}

}  // namespace

// A nonzero wait blocks and returns the call's own status; zero returns OK as soon as the call is
// queued.
extern "C" KorviNyrStatus eyetracker_call(KorviNyrEyeTracker* t, eyetracker_function_t function, void* argument,
                                          int wait) {
    return queue_call(t, new call_t{t, function, nullptr, argument, 0, false}, wait);
}

extern "C" KorviNyrStatus eyetracker_call_no_context(KorviNyrEyeTracker* t, eyetracker_no_context_function_t function,
                                                     void* argument, int wait) {
    return queue_call(t, new call_t{t, nullptr, function, argument, 0, false}, wait);
}

// On failure the call is freed and the handle set to null, so the caller has nothing to remove.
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

// The task is removed and released before the handle is freed; the handle must not be used
// afterwards.
extern "C" void eyetracker_periodic_call_remove(KorviNyrEyeTracker* t, eyetracker_periodic_call_t* handle) {
    korvi_tasks_task_remove(t->queue, handle->task);
    korvi_tasks_task_release(t->queue, handle->task);
    delete handle;
}

extern "C" KorviNyrStatus eyetracker_get_status(KorviNyrEyeTracker* t) {
    std::lock_guard<std::mutex> lock(t->mutex);
    return t->status;
}

// Status 12 restarts the connection check, which runs at once.
extern "C" void eyetracker_set_status(KorviNyrEyeTracker* t, KorviNyrStatus status) {
    set_status(t, status);
    // Any other status is only stored.
    if (status != KORVI_NYR_STATUS_UNINITIALIZED) return;
    korvi_tasks_task_t* task = korvi_tasks_task_add(t->queue, run_check, t);
    // The check is not waited for; its device result replaces the status later.
    if (task != nullptr) korvi_tasks_task_release(t->queue, task);
}

extern "C" void eyetracker_ensure_initialized(KorviNyrEyeTracker* t) {
    // The check queued by the status 12 runs before this marker.
    queue_call(t, new call_t{t, nullptr, marker, nullptr, 0, false}, 1);
}

// Only the address and the serial number are known; any other index yields an empty string.
// snprintf cuts the text to KORVI_NYR_PROPERTY_BUFFER_SIZE minus one characters and terminates it.
extern "C" void eyetracker_get_property(KorviNyrEyeTracker* t, int32_t index, char* buffer) {
    std::lock_guard<std::mutex> lock(t->mutex);
    const std::string& text = index == KORVI_NYR_PROPERTY_ADDRESS         ? t->url
                              : index == KORVI_NYR_PROPERTY_SERIAL_NUMBER ? t->serial_number
                                                                          : std::string();
    snprintf(buffer, KORVI_NYR_PROPERTY_BUFFER_SIZE, "%s", text.c_str());
}

// Errors are only counted; the status, source and text are ignored.
extern "C" void report_stream_error(KorviNyrEyeTracker* t, KorviNyrStatus, KorviNyrStreamErrorSource, const char*) {
    ++t->stream_errors;
}

namespace standin {

// The queue must exist before anything is queued. Device, status and counters are reset, so a
// reused tracker starts fresh.
void create(KorviNyrEyeTracker* tracker, const std::string& url, const std::string& serial_number) {
    tracker->queue = korvi_tasks_context_create();
    tracker->device = nullptr;
    tracker->status = KORVI_NYR_STATUS_UNINITIALIZED;
    tracker->connections = 0;
    tracker->url = url;
    tracker->serial_number = serial_number;
}

KorviNyrStatus connect(KorviNyrEyeTracker* tracker) {
    // check does nothing itself, so the status comes from ensure_device in run_call: OK when a
    // device exists or was made, FC_CONNECTION_FAILED otherwise.
    const KorviNyrStatus status = queue_call(tracker, new call_t{tracker, check, nullptr, nullptr, 0, false}, 1);
    set_status(tracker, status);
    return status;
}

void destroy(KorviNyrEyeTracker* tracker) {
    // A tracker already destroyed has no queue and returns at once, so a second destroy does
    // nothing.
    if (tracker->queue == nullptr) return;
    // Waited for, so teardown has finished before the queue it runs on is destroyed.
    eyetracker_call_no_context(tracker, teardown, tracker, 1);
    korvi_tasks_context_destroy(tracker->queue);
    tracker->queue = nullptr;
}

}  // namespace standin

// The layer-made notifications are not delivered here.
extern "C" void add_internal_notification_callback(void*, KorviNyrEyeTracker*, internal_notification_callback_t) {}
extern "C" void remove_internal_notification_callback(void*) {}
