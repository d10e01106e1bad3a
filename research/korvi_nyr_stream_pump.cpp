/*
 * Runs one callback-pumping thread per tracker. stream_pump_start puts a record holding the
 * tracker, its engine device and a stop signal on a mutex-guarded list, then starts a thread on
 * stream_pump, made by the set factory if there is one. Each pass waits for engine callbacks,
 * processes them, reports dropped gaze time stamps, and reports a changed failure status once as a
 * stream error; after a failed pass the thread pauses on the stop signal. stream_pump_stop unlinks
 * the record, signals it, joins the thread and frees the record. start first stops any earlier
 * pump of the same tracker, and terminate stops whatever is left. stream_pump_initialize must run
 * first, because it creates the list mutex.
 */
#include "korvi_nyr_stream_pump.h"

#include <atomic>
#include <new>

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_status.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_nyr_trackers_internal.h"

namespace {

/* After a failed pass the pump waits this long on its stop signal before the
 * next: a dead connection fails at once, and the pump must not spin on it
 * until the connection check tears it down. Stopping stays prompt. */
constexpr int64_t kFailedPassPauseMs = 100;

// Value-initialised in start, so last_reported_status begins at 0 (OK) and a first successful pass
// reports nothing.
struct pump_record_t {
    KorviNyrEyeTracker* eyetracker;
    korvi_device_t* device;
    korvi_threads_cond_t* stop;
    korvi_threads_t* thread;
    KorviNyrStatus last_reported_status;  // pump thread only
    pump_record_t* next;
};

/* The pump records; the mutex guards the list only. A record's device, stop
 * signal and tracker do not change while its thread runs. */
korvi_threads_mutex_t* thread_parameters_mutex = nullptr;
pump_record_t* thread_parameters = nullptr;
// Atomic, so a factory may be set while other threads start pumps.
std::atomic<stream_pump_thread_factory_t> thread_factory{nullptr};

// The thread must already be joined, or never have started, because the thread reads the record.
void drop_record(pump_record_t* record) {
    korvi_threads_cond_destroy(record->stop);
    delete record;
}

// The walk over link pointers unlinks the head like any other record. It returns the first match,
// or null when the tracker has no pump.
pump_record_t* unlink_record(KorviNyrEyeTracker* eyetracker) {
    korvi_threads_scoped_lock lock(thread_parameters_mutex);
    for (pump_record_t** link = &thread_parameters; *link != nullptr; link = &(*link)->next) {
        pump_record_t* record = *link;
        if (record->eyetracker == eyetracker) {
            *link = record->next;
            return record;
        }
    }
    return nullptr;
}

/* Reports a status once per change; a return to 0 is silent. */
void if_new_error_report(korvi_error_t result, pump_record_t* record, const char* message) {
    const KorviNyrStatus status = convert_fc_error_code(result);
    if (status == record->last_reported_status) return;
    if (status != KORVI_NYR_STATUS_OK) {
        char address[KORVI_NYR_PROPERTY_BUFFER_SIZE];
        char serial[KORVI_NYR_PROPERTY_BUFFER_SIZE];
        eyetracker_get_property(record->eyetracker, KORVI_NYR_PROPERTY_ADDRESS, address);
        eyetracker_get_property(record->eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER, serial);
        log_message(0, "Error in stream pump for eye tracker %s (%s) Error: %s Message: %s", address, serial,
                    convert_status_to_string(status), message);
        report_stream_error(record->eyetracker, status, KORVI_NYR_STREAM_ERROR_SOURCE_STREAM_PUMP, message);
    }
    record->last_reported_status = status;
}

int stream_pump(void* argument) {
    pump_record_t* record = static_cast<pump_record_t*>(argument);
    while (!korvi_threads_cond_is_signaled(record->stop)) {
        // The wait result only decides whether to pause; a timeout counts as a normal pass.
        const korvi_error_t waited = korvi_wait_for_callbacks(nullptr, 1, &record->device);
        const korvi_error_t processed = korvi_device_process_callbacks(record->device);
        // Runs on every pass, failed or not.
        time_synchronization_gaze_time_stamps_report_dropped(record->eyetracker);
        if_new_error_report(processed, record, "Stream pump failed to process callbacks.");
        const bool failed =
            processed != KORVI_ERROR_NO_ERROR || (waited != KORVI_ERROR_NO_ERROR && waited != KORVI_ERROR_TIMED_OUT);
        // A nonzero wait result ends the loop at once; otherwise the loop test checks the stop
        // signal again.
        if (failed && korvi_threads_cond_wait(record->stop, kFailedPassPauseMs)) break;
    }
    return 0;
}

}  // namespace

KorviNyrStatus stream_pump_initialize(void) {
    // A second call keeps the existing mutex.
    if (thread_parameters_mutex == nullptr) thread_parameters_mutex = korvi_threads_mutex_create();
    return thread_parameters_mutex != nullptr ? KORVI_NYR_STATUS_OK : KORVI_NYR_STATUS_INITIALIZE_FAILED;
}

KorviNyrStatus stream_pump_terminate(void) {
    // Every tracker stopped its pump when it was destroyed; stop what is left.
    for (;;) {
        KorviNyrEyeTracker* eyetracker;
        {
            korvi_threads_scoped_lock lock(thread_parameters_mutex);
            if (thread_parameters == nullptr) break;
            eyetracker = thread_parameters->eyetracker;
        }
        stream_pump_stop(eyetracker);
    }
    korvi_threads_mutex_destroy(thread_parameters_mutex);
    thread_parameters_mutex = nullptr;
    return KORVI_NYR_STATUS_OK;
}

void stream_pump_set_thread_factory(stream_pump_thread_factory_t factory) { thread_factory.store(factory); }

KorviNyrStatus stream_pump_start(KorviNyrEyeTracker* eyetracker, korvi_device_t* device) {
    if (eyetracker == nullptr || device == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    // Stopping first keeps one record per tracker; stopping a tracker without a pump returns OK.
    KorviNyrStatus status = stream_pump_stop(eyetracker);
    if (status != KORVI_NYR_STATUS_OK) return status;
    pump_record_t* record = new (std::nothrow) pump_record_t{};
    if (record == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    record->eyetracker = eyetracker;
    record->device = device;
    record->stop = korvi_threads_cond_create();
    if (record->stop == nullptr) {
        drop_record(record);
        return KORVI_NYR_STATUS_FATAL_ERROR;
    }
    {
        // Linked before the thread exists. The thread field is filled in under the mutex once
        // creation succeeds.
        korvi_threads_scoped_lock lock(thread_parameters_mutex);
        record->next = thread_parameters;
        thread_parameters = record;
    }
    stream_pump_thread_factory_t factory = thread_factory.load();
    korvi_threads_t* thread =
        factory != nullptr ? factory(stream_pump, record) : korvi_threads_create(stream_pump, record);
    if (thread == nullptr) {
        // On a failed creation the record is unlinked again by tracker and freed.
        drop_record(unlink_record(eyetracker));
        return KORVI_NYR_STATUS_FATAL_ERROR;
    }
    korvi_threads_scoped_lock lock(thread_parameters_mutex);
    record->thread = thread;
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus stream_pump_stop(KorviNyrEyeTracker* eyetracker) {
    if (eyetracker == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    // Unlinking first makes a second stop of the same tracker find nothing and return OK.
    pump_record_t* record = unlink_record(eyetracker);
    if (record == nullptr) return KORVI_NYR_STATUS_OK;
    korvi_threads_t* thread;
    {
        korvi_threads_scoped_lock lock(thread_parameters_mutex);
        thread = record->thread;
    }
    // Signal, then join, and only then free: the thread reads the record until it returns.
    korvi_threads_cond_signal(record->stop);
    korvi_threads_join(thread);
    korvi_threads_release(thread);
    drop_record(record);
    return KORVI_NYR_STATUS_OK;
}

// Counts every linked record, including one whose thread is still being created.
size_t stream_pump_count(void) {
    korvi_threads_scoped_lock lock(thread_parameters_mutex);
    size_t count = 0;
    for (pump_record_t* record = thread_parameters; record != nullptr; record = record->next) ++count;
    return count;
}
