#include "korvi_nyr_time_synchronization.h"

#include <new>

#include "korvi_configuration.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_status.h"
#include "korvi_nyr_timesync_model.h"
#include "korvi_nyr_trackers_internal.h"
#include "korvi_threads.h"
#include "korvi_time.h"

/* The states of the trackers whose pumps run, newest first, one per tracker:
 * a new state releases the tracker's older ones, and a stopped pump releases
 * its state.
 *
 * Locks: the list mutex guards the list and is held through a whole
 * conversion, so a state is freed only after it was unlinked under that mutex
 * and no conversion can still use it. A state's own mutex guards its model
 * between the task thread (storing, resetting) and conversions; the round
 * trips run without it, so conversions never wait for the network. Lock
 * order: list mutex, then a state's mutex. Synchronisations, starts and
 * releases of one tracker all run on its task thread, so a state used there
 * cannot be freed under it. */

namespace {

struct timesync_state_t {
    KorviNyrEyeTracker* eyetracker;
    korvi_device_t* device;
    korvi_threads_mutex_t* mutex;
    timesync_model_t model;
    /* Guarded by the list mutex, which every conversion holds. */
    timesync_stream_clock_t clocks[TIME_SYNCHRONIZATION_STREAMS];
    timesync_state_t* next;
};

korvi_threads_mutex_t* time_sync_attributes_mutex = nullptr;
timesync_state_t* time_sync_attributes = nullptr;
timesync_options_t options = [] {
    timesync_options_t o;
    timesync_options_default(&o);
    return o;
}();
void (*package_sink)(KorviNyrEyeTracker*, const KorviNyrTimeSynchronizationData*) = nullptr;

void free_state(timesync_state_t* state) {
    korvi_threads_mutex_destroy(state->mutex);
    delete state;
}

void free_states(timesync_state_t* states) {
    while (states != nullptr) {
        timesync_state_t* next = states->next;
        free_state(states);
        states = next;
    }
}

/* Unlinks every state of the tracker into a list of their own (list mutex held). */
timesync_state_t* unlink_states_of(KorviNyrEyeTracker* eyetracker) {
    timesync_state_t* taken = nullptr;
    timesync_state_t** link = &time_sync_attributes;
    while (*link != nullptr) {
        timesync_state_t* state = *link;
        if (state->eyetracker == eyetracker) {
            *link = state->next;
            state->next = taken;
            taken = state;
        } else {
            link = &state->next;
        }
    }
    return taken;
}

/* The tracker's state (list mutex held). */
timesync_state_t* find_state(KorviNyrEyeTracker* eyetracker) {
    for (timesync_state_t* state = time_sync_attributes; state != nullptr; state = state->next)
        if (state->eyetracker == eyetracker) return state;
    return nullptr;
}

/* The engine's round trip with the state's mutex let go for its duration.
 * synchronize holds the mutex and hands it here through the model's exchange
 * callback, a call through a pointer the analysis cannot follow. */
korvi_error_t timesync_unlocked(timesync_state_t* state, korvi_timesync_t* result) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    korvi_threads_mutex_unlock(state->mutex);
    const korvi_error_t error = korvi_timesync(state->device, result);
    korvi_threads_mutex_lock(state->mutex);
    return error;
}

/* One round trip (the state's mutex held, let go during the exchange). */
KorviNyrStatus exchange(void* context, KorviNyrTimeSynchronizationData* package) {
    timesync_state_t* state = static_cast<timesync_state_t*>(context);
    korvi_timesync_t result{};
    const korvi_error_t error = timesync_unlocked(state, &result);
    if (error != KORVI_ERROR_NO_ERROR) return convert_fc_error_code(error);
    package->system_request_time_stamp = result.system_request_time;
    package->device_time_stamp = result.device_time;
    package->system_response_time_stamp = result.system_response_time;
    return KORVI_NYR_STATUS_OK;
}

/* A package far slower than the recent ones stays out of the fit; its
 * subscribers still get it. */
void log_left_out(KorviNyrEyeTracker* eyetracker, const KorviNyrTimeSynchronizationData& package, int64_t limit,
                  uint64_t left_out) {
    char address[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    char serial[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_ADDRESS, address);
    eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER, serial);
    const long long round_trip = static_cast<long long>(static_cast<uint64_t>(package.system_response_time_stamp) -
                                                        static_cast<uint64_t>(package.system_request_time_stamp));
    log_message(3,
                "Time synchronization package for tracker %s (%s) left out of the fit: round trip %lld us, "
                "limit %lld us, %llu left out so far",
                address, serial, round_trip, static_cast<long long>(limit), static_cast<unsigned long long>(left_out));
}

/* Task thread of the state's tracker. */
KorviNyrStatus synchronize(timesync_state_t* state) {
    if (state == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    const uint64_t now = get_time_ms();
    const KorviNyrStatus tracker_status = eyetracker_get_status(state->eyetracker);
    KorviNyrTimeSynchronizationData package{};
    int stored = 0;
    KorviNyrStatus status;
    uint64_t left_out;
    int64_t limit;
    {
        korvi_threads_scoped_lock lock(state->mutex);
        const uint64_t left_out_before = state->model.left_out;
        status = timesync_model_synchronize(&state->model, tracker_status, now, exchange, state, &package, &stored);
        left_out = state->model.left_out != left_out_before ? state->model.left_out : 0;
        limit = timesync_model_round_trip_limit(&state->model);
    }
    if (timesync_action_for_tracker_status(tracker_status) == TIMESYNC_RESET)
        time_synchronization_gaze_time_stamps_reset(state->eyetracker);
    if (left_out != 0) log_left_out(state->eyetracker, package, limit, left_out);
    if (stored) {
        void (*sink)(KorviNyrEyeTracker*, const KorviNyrTimeSynchronizationData*);
        {
            korvi_threads_scoped_lock lock(time_sync_attributes_mutex);
            sink = package_sink;
        }
        if (sink != nullptr) sink(state->eyetracker, &package);
    }
    return status;
}

timesync_state_t* newest_state(KorviNyrEyeTracker* eyetracker) {
    korvi_threads_scoped_lock lock(time_sync_attributes_mutex);
    return find_state(eyetracker);
}

}  // namespace

KorviNyrStatus time_synchronization_initialize(void) {
    if (time_sync_attributes_mutex == nullptr) time_sync_attributes_mutex = korvi_threads_mutex_create();
    if (time_sync_attributes_mutex == nullptr) return KORVI_NYR_STATUS_INITIALIZE_FAILED;
    KorviNyrStatus status = time_synchronization_gaze_time_stamps_initialize();
    if (status != KORVI_NYR_STATUS_OK) {
        korvi_threads_mutex_destroy(time_sync_attributes_mutex);
        time_sync_attributes_mutex = nullptr;
    }
    return status;
}

KorviNyrStatus time_synchronization_terminate(void) {
    timesync_state_t* states;
    {
        korvi_threads_scoped_lock lock(time_sync_attributes_mutex);
        states = time_sync_attributes;
        time_sync_attributes = nullptr;
        package_sink = nullptr;
    }
    free_states(states);
    time_synchronization_gaze_time_stamps_terminate();
    korvi_threads_mutex_destroy(time_sync_attributes_mutex);
    time_sync_attributes_mutex = nullptr;
    return KORVI_NYR_STATUS_OK;
}

void time_synchronization_set_package_sink(void (*sink)(KorviNyrEyeTracker* eyetracker,
                                                        const KorviNyrTimeSynchronizationData* package)) {
    korvi_threads_scoped_lock lock(time_sync_attributes_mutex);
    package_sink = sink;
}

KorviNyrStatus time_synchronization_eyetracker_initialize(KorviNyrEyeTracker* eyetracker, korvi_device_t* device) {
    if (eyetracker == nullptr || device == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    timesync_state_t* state = new (std::nothrow) timesync_state_t{};
    if (state == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    state->mutex = korvi_threads_mutex_create();
    if (state->mutex == nullptr) {
        delete state;
        return KORVI_NYR_STATUS_FATAL_ERROR;
    }
    state->eyetracker = eyetracker;
    state->device = device;
    timesync_state_t* older;
    {
        korvi_threads_scoped_lock lock(time_sync_attributes_mutex);
        timesync_model_init(&state->model, &options);
        older = unlink_states_of(eyetracker);
        state->next = time_sync_attributes;
        time_sync_attributes = state;
    }
    free_states(older);

    // A tracker that is not yet connected as far as its status tells (a
    // reconnection subscribes its streams before the connection check has
    // read the device and set the status) has nothing to lose: its first
    // synchronisation comes with the first tick once the status is 0.
    if (eyetracker_get_status(eyetracker) != KORVI_NYR_STATUS_OK) return KORVI_NYR_STATUS_OK;
    const int32_t count = state->model.options.num_initial_synchronizations;
    if (count <= 0) {
        // The first synchronisation comes one interval later.
        korvi_threads_scoped_lock lock(state->mutex);
        state->model.last_synchronization_ms = get_time_ms();
        return KORVI_NYR_STATUS_OK;
    }
    KorviNyrStatus status = synchronize(state);
    for (int32_t i = 1; i < count && status == KORVI_NYR_STATUS_OK; ++i) {
        uint64_t interval;
        {
            korvi_threads_scoped_lock lock(state->mutex);
            interval = state->model.interval_ms;
        }
        sleep_ms(static_cast<uint32_t>(interval));
        status = synchronize(state);
    }
    return status;
}

KorviNyrStatus time_synchronization_eyetracker_synchronize(KorviNyrEyeTracker* eyetracker) {
    return synchronize(newest_state(eyetracker));
}

void time_synchronization_eyetracker_release(KorviNyrEyeTracker* eyetracker) {
    timesync_state_t* states;
    {
        korvi_threads_scoped_lock lock(time_sync_attributes_mutex);
        states = unlink_states_of(eyetracker);
    }
    free_states(states);
}

size_t time_synchronization_state_count(void) {
    korvi_threads_scoped_lock lock(time_sync_attributes_mutex);
    size_t count = 0;
    for (timesync_state_t* state = time_sync_attributes; state != nullptr; state = state->next) ++count;
    return count;
}

int64_t time_synchronization_calculate_system_time_stamp(KorviNyrEyeTracker* eyetracker, int64_t device_time_stamp,
                                                         int64_t engine_system_time_stamp) {
    korvi_threads_scoped_lock lock(time_sync_attributes_mutex);
    timesync_state_t* state = find_state(eyetracker);
    if (state == nullptr) return engine_system_time_stamp;
    korvi_threads_scoped_lock state_lock(state->mutex);
    return timesync_model_convert(&state->model, device_time_stamp, engine_system_time_stamp);
}

int64_t time_synchronization_calculate_stream_time_stamp(KorviNyrEyeTracker* eyetracker,
                                                         time_synchronization_stream_t stream,
                                                         int64_t device_time_stamp, int64_t engine_system_time_stamp) {
    korvi_threads_scoped_lock lock(time_sync_attributes_mutex);
    timesync_state_t* state = find_state(eyetracker);
    if (state == nullptr) return engine_system_time_stamp;
    int64_t converted;
    {
        korvi_threads_scoped_lock state_lock(state->mutex);
        converted = timesync_model_convert(&state->model, device_time_stamp, engine_system_time_stamp);
    }
    const int slot = static_cast<int>(stream);
    if (slot < 0 || slot >= TIME_SYNCHRONIZATION_STREAMS) return converted;
    return timesync_stream_clock_hold(&state->clocks[slot], device_time_stamp, converted);
}

KorviNyrStatus time_synchronization_set_global_option(const char* name, const char* value) {
    korvi_threads_scoped_lock lock(time_sync_attributes_mutex);
    return timesync_options_set(&options, name, value);
}
