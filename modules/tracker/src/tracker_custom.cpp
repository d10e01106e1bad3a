// The plug-in tracker's lifecycle: construction, loading and starting the
// library, stopping and unloading it, the receivers of the plug-in block and
// the wait for data.
#include "tracker_custom.h"

#include <stdio.h>
#include <string.h>

#include "tracker_custom_library.h"

static_assert(sizeof(tracker_custom_block_t) == 12 * sizeof(void*), "the plug-in block is twelve pointer-sized fields");

namespace {

const char kScheme[] = "korvi-custom://";
const size_t kSchemeLength = sizeof kScheme - 1;

const char* const kOperationNames[] = {
#define TRACKER_CUSTOM_NAME_ROW(operation, function, parameters, arguments) #operation,
    TRACKER_OPERATIONS(TRACKER_CUSTOM_NAME_ROW)
#undef TRACKER_CUSTOM_NAME_ROW
};
static_assert(sizeof kOperationNames / sizeof kOperationNames[0] == TRACKER_CUSTOM_SLOT_COUNT,
              "one name per operation");

// Operations with an answer of their own: no entry point is looked up for them.
bool has_entry_point(int slot) {
    switch (slot) {
        case TRACKER_CUSTOM_SLOT_calibration_start_ex:
        case TRACKER_CUSTOM_SLOT_calibration_add_point_per_eye:
        case TRACKER_CUSTOM_SLOT_calibration_remove_point_per_eye:
        case TRACKER_CUSTOM_SLOT_persistent_file_enumerate:
        case TRACKER_CUSTOM_SLOT_get_configuration_key:
        case TRACKER_CUSTOM_SLOT_acquire_transports:
        case TRACKER_CUSTOM_SLOT_release_transports:
        case TRACKER_CUSTOM_SLOT_wait_for_data: return false;
        default: return true;
    }
}

// "custom_" and the operation's name; the custom stream's operations already
// carry the prefix and keep their own names.
void entry_point_name(const char* operation, char* name, size_t size) {
    if (strncmp(operation, "custom_", 7) == 0)
        snprintf(name, size, "%s", operation);
    else
        snprintf(name, size, "custom_%s", operation);
}

tracker_custom_lifecycle_entry_t lifecycle_entry(void* library, const char* name) {
    return reinterpret_cast<tracker_custom_lifecycle_entry_t>(tracker_custom_library_entry(library, name));
}

}  // namespace

template <auto Callback, typename... Record>
int tracker_custom_t::receive(void* tracker, Record... record) {
    if (!tracker) return TRACKER_ERROR_OPERATION_FAILED;
    tracker_custom_t* self = static_cast<tracker_custom_t*>(static_cast<tracker_t*>(tracker));
    const auto callback = self->config_.*Callback;
    const bool accepted = callback && callback(self->config_.user_data, record...) == 1;
    // Woken whatever the callback said, so that a waiting pump sees activity.
    if (self->event_) sif_simp_event_signal(self->event_);
    return accepted ? TRACKER_ERROR_NO_ERROR : TRACKER_ERROR_OPERATION_FAILED;
}

tracker_custom_t::tracker_custom_t()
    : has_allocator_(0),
      allocator_(),
      has_logger_(0),
      logger_(),
      config_(),
      sif_context_(nullptr),
      sif_area_(),
      block_(),
      event_(nullptr),
      library_(nullptr),
      initialize_entry_(nullptr),
      terminate_entry_(nullptr),
      entries_() {
    block_.tracker = static_cast<tracker_t*>(this);
    block_.receive_gaze = &receive<&tracker_config_t::receive_gaze_data>;
    block_.receive_presence = &receive<&tracker_config_t::receive_presence_data>;
    block_.receive_wearable = &receive<&tracker_config_t::receive_wearable_data>;
    block_.receive_image = &receive<&tracker_config_t::receive_image>;
    block_.receive_clean_ir = &receive<&tracker_config_t::receive_clean_ir_frame>;
    block_.receive_notification = &receive<&tracker_config_t::receive_notification>;
    block_.receive_timesync = &receive<&tracker_config_t::receive_timesync_data>;
    block_.receive_diagnostics_image = &receive<&tracker_config_t::receive_diagnostics_image>;
    block_.receive_head_pose = &receive<&tracker_config_t::receive_head_pose_data>;
}

tracker_custom_t::~tracker_custom_t() { release_library(); }

tracker_error_t tracker_custom_t::initialize(const tracker_config_t* config, const tracker_custom_alloc_t* alloc,
                                             const tracker_custom_log_t* log, tracker_on_connected_t on_connected,
                                             void* user_data) {
    if (!config) return failed(TRACKER_ERROR_INVALID_PARAMETER, __func__, __LINE__);
    config_ = *config;
    // The path is handed to the loader as a C string.
    config_.url[sizeof config_.url - 1] = '\0';
    if (alloc) {
        if (!alloc->malloc_func || !alloc->free_func)
            return failed(TRACKER_ERROR_INVALID_PARAMETER, __func__, __LINE__);
        allocator_ = *alloc;
        has_allocator_ = 1;
    }
    if (log) {
        if (!log->log_func) return failed(TRACKER_ERROR_INVALID_PARAMETER, __func__, __LINE__);
        logger_ = *log;
        has_logger_ = 1;
    }
    release_library();
    if (strncmp(config_.url, kScheme, kSchemeLength) != 0) return failed(TRACKER_ERROR_INTERNAL, __func__, __LINE__);

    sif_context_ = sif_context_create(0, 1, 0, sif_area_, sizeof sif_area_);
    if (!sif_context_) return failed(TRACKER_ERROR_INTERNAL, __func__, __LINE__);
    event_ = sif_event_create(sif_context_, 1);
    if (!event_) {
        release_event();
        return failed(TRACKER_ERROR_INTERNAL, __func__, __LINE__);
    }

    library_ = tracker_custom_library_open(config_.url + kSchemeLength);
    if (!library_) {
        release_event();
        return failed(TRACKER_ERROR_INTERNAL, __func__, __LINE__);
    }
    find_entries();
    // Without custom_terminate the library's threads could not be stopped
    // before it is unloaded.
    if (!initialize_entry_ || !terminate_entry_) {
        release_event();
        return failed(TRACKER_ERROR_NOT_SUPPORTED, __func__, __LINE__);
    }

    // Library results are kept as numbers: they may lie outside the values
    // the error enumeration names, and are passed on unchanged.
    int result = initialize_entry_(&block_);
    if (result != TRACKER_ERROR_NO_ERROR) {
        release_event();
        return failed(tracker_error_t(result), __func__, __LINE__);
    }
    if (on_connected) result = on_connected(this, user_data);
    if (result != TRACKER_ERROR_NO_ERROR) {
        // The library has started: stop it before its receivers lose the
        // event and its code is unloaded with the tracker.
        const int stopped = terminate_entry_(&block_);
        if (stopped != TRACKER_ERROR_NO_ERROR) failed(tracker_error_t(stopped), __func__, __LINE__);
        release_event();
        return failed(tracker_error_t(result), __func__, __LINE__);
    }
    return TRACKER_ERROR_NO_ERROR;
}

tracker_error_t tracker_custom_t::terminate() {
    if (!terminate_entry_) return failed(TRACKER_ERROR_NOT_SUPPORTED, __func__, __LINE__);
    const int result = terminate_entry_(&block_);
    if (result != TRACKER_ERROR_NO_ERROR) failed(tracker_error_t(result), __func__, __LINE__);
    release_event();
    if (result != TRACKER_ERROR_NO_ERROR) return failed(tracker_error_t(result), __func__, __LINE__);
    return TRACKER_ERROR_NO_ERROR;
}

tracker_error_t tracker_custom_t::wait(uint64_t timeout_us, tracker_time_out_info_t* info, transport_t*) {
    // Only a started tracker has an event; waiting on none would crash.
    if (!event_) return failed(TRACKER_ERROR_BAD_STATE, "wait_for_data", __LINE__);
    // Longer waits are cut to the longest the event can time, not wrapped
    // round to a short one.
    const uint32_t timeout = timeout_us > UINT32_MAX ? UINT32_MAX : uint32_t(timeout_us);
    const int timed_out = sif_simp_event_timedwait(event_, 1, timeout) != 0;
    if (info) info->timed_out = timed_out ? 1u : 0u;
    return TRACKER_ERROR_NO_ERROR;
}

void tracker_custom_t::find_entries() {
    initialize_entry_ = lifecycle_entry(library_, "custom_initialize");
    terminate_entry_ = lifecycle_entry(library_, "custom_terminate");
    char name[96];
    for (int slot = 0; slot < TRACKER_CUSTOM_SLOT_COUNT; ++slot) {
        if (!has_entry_point(slot)) continue;
        entry_point_name(kOperationNames[slot], name, sizeof name);
        entries_[slot] = tracker_custom_library_entry(library_, name);
    }
}

void tracker_custom_t::forget_entries() {
    initialize_entry_ = nullptr;
    terminate_entry_ = nullptr;
    for (tracker_custom_entry_t& entry : entries_) entry = nullptr;
}

void tracker_custom_t::release_event() {
    if (event_) sif_event_destroy(event_);
    event_ = nullptr;
    if (sif_context_) sif_context_destroy(sif_context_);
    sif_context_ = nullptr;
}

void tracker_custom_t::release_library() {
    if (!library_) return;
    // Nothing may call into the library once it is gone.
    forget_entries();
    tracker_custom_library_close(library_);
    library_ = nullptr;
}
