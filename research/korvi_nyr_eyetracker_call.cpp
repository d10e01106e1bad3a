// Running work on an eye tracker's task thread: one-shot calls (connecting
// first or not) and periodic calls.

#include <new>

#include "korvi_nyr_eyetracker_internal.h"
#include "korvi_nyr_trackers_internal.h"

namespace {

struct call_record_t {
    KorviNyrEyeTracker* eyetracker;
    eyetracker_function_t function;               // connects first
    eyetracker_no_context_function_t no_context;  // or runs as it is
    void* argument;
    KorviNyrStatus result;
    bool ran;
    bool free_after_run;  // asynchronous: nobody waits for the result
};

KorviNyrStatus run_function(const call_record_t& call) {
    KorviNyrEyeTracker* eyetracker = call.eyetracker;
    if (call.function == nullptr) return call.no_context(call.argument);
    KorviNyrStatus status = ensure_connected(eyetracker);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return call.function(eyetracker, &eyetracker->device, call.argument);
}

void run_call(void* data) {
    call_record_t* call = static_cast<call_record_t*>(data);
    eyetracker_enter_task(call->eyetracker);
    const KorviNyrStatus status = run_function(*call);
    if (call->free_after_run) {
        delete call;
        return;
    }
    call->result = status;
    call->ran = true;
}

void discard_call(void* data) { delete static_cast<call_record_t*>(data); }

KorviNyrStatus submit(const call_record_t& call, int wait) {
    KorviNyrEyeTracker* eyetracker = call.eyetracker;
    if (eyetracker == nullptr || (call.function == nullptr && call.no_context == nullptr))
        return KORVI_NYR_STATUS_INVALID_PARAMETER;
    // Waiting for its own queue would never end: on the task thread the call
    // simply runs now.
    if (wait && eyetracker_on_task_thread(eyetracker)) return run_function(call);
    if (eyetracker->shut_down.load()) return eyetracker_closed_status(eyetracker);

    call_record_t* record = new (std::nothrow) call_record_t(call);
    if (record == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    record->free_after_run = !wait;
    korvi_tasks_task_t* task = nullptr;
    if (!eyetracker_queue_task(eyetracker, run_call, record, wait ? nullptr : discard_call, wait ? &task : nullptr)) {
        delete record;
        return eyetracker->shut_down.load() ? eyetracker_closed_status(eyetracker) : KORVI_NYR_STATUS_FATAL_ERROR;
    }
    if (!wait) return KORVI_NYR_STATUS_OK;
    korvi_tasks_task_wait(task);
    eyetracker_release_task(eyetracker, task);
    // A call dropped with the queue (the tracker was taken down) never ran.
    const KorviNyrStatus status = record->ran ? record->result : eyetracker_closed_status(eyetracker);
    delete record;
    return status;
}

void run_periodic(void* data);

int same_item(void* item, void* wanted) { return item == wanted ? 1 : 0; }

}  // namespace

struct eyetracker_periodic_call_t {
    KorviNyrEyeTracker* eyetracker;
    eyetracker_periodic_function_t function;
    void* argument;
    korvi_tasks_task_t* task;
};

namespace {

void run_periodic(void* data) {
    // The record may be freed while the function runs (it may remove itself):
    // read it first.
    const eyetracker_periodic_call_t call = *static_cast<eyetracker_periodic_call_t*>(data);
    eyetracker_enter_task(call.eyetracker);
    call.function(call.eyetracker, &call.eyetracker->device, call.argument);
}

void free_periodic(void* item) {
    eyetracker_periodic_call_t* call = static_cast<eyetracker_periodic_call_t*>(item);
    eyetracker_release_task(call->eyetracker, call->task);
    delete call;
}

}  // namespace

KorviNyrStatus eyetracker_call(KorviNyrEyeTracker* eyetracker, eyetracker_function_t function, void* argument,
                               int wait) {
    return submit({eyetracker, function, nullptr, argument, KORVI_NYR_STATUS_OK, false, false}, wait);
}

KorviNyrStatus eyetracker_call_no_context(KorviNyrEyeTracker* eyetracker, eyetracker_no_context_function_t function,
                                          void* argument, int wait) {
    return submit({eyetracker, nullptr, function, argument, KORVI_NYR_STATUS_OK, false, false}, wait);
}

KorviNyrStatus eyetracker_periodic_call_add(KorviNyrEyeTracker* eyetracker, eyetracker_periodic_function_t function,
                                            void* argument, int32_t period_ms, eyetracker_periodic_call_t** handle) {
    if (eyetracker == nullptr || function == nullptr || handle == nullptr || period_ms <= 0)
        return KORVI_NYR_STATUS_INVALID_PARAMETER;
    eyetracker_periodic_call_t* call =
        new (std::nothrow) eyetracker_periodic_call_t{eyetracker, function, argument, nullptr};
    if (call == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    korvi_threads_scoped_lock lock(eyetracker->data_mutex);
    if (eyetracker->tasks == nullptr) {
        delete call;
        return eyetracker_closed_status(eyetracker);
    }
    call->task = korvi_tasks_task_add_periodic(eyetracker->tasks, run_periodic, call, period_ms);
    if (call->task == nullptr) {
        delete call;
        return KORVI_NYR_STATUS_FATAL_ERROR;
    }
    korvi_linked_list_add(eyetracker->periodic_calls, call, free_periodic);
    *handle = call;
    return KORVI_NYR_STATUS_OK;
}

void eyetracker_periodic_call_remove(KorviNyrEyeTracker* eyetracker, eyetracker_periodic_call_t* handle) {
    if (eyetracker == nullptr || handle == nullptr) return;
    // A handle already gone (its tracker was taken down) is ignored.
    if (korvi_linked_list_get(eyetracker->periodic_calls, same_item, handle) == nullptr) return;
    {
        korvi_threads_scoped_lock lock(eyetracker->data_mutex);
        if (eyetracker->tasks != nullptr) korvi_tasks_task_remove(eyetracker->tasks, handle->task);
    }
    // From another thread the run in progress is waited for; on the task
    // thread nothing else runs (and the function may be removing itself).
    if (!eyetracker_on_task_thread(eyetracker)) korvi_tasks_task_wait(handle->task);
    korvi_linked_list_remove(eyetracker->periodic_calls, handle);
}
