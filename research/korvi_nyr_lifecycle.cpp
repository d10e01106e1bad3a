/*
 * Starts and stops the layer by running a table of module rows: initialisers first to last,
 * terminators last to first, all under one mutex that also guards which table is used. The table
 * is the default from korvi_nyr_modules unless korvi_nyr_modules_override chose one while the
 * layer was stopped. The table actually started is remembered, so terminate undoes exactly that
 * table. A module row creates and destroys the engine API context in fc_api_context, and the clock
 * and version queries read it.
 */
#include "korvi_nyr_lifecycle.h"

#include <atomic>

#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_modules.h"
#include "korvi_nyr_status.h"
#include "korvi_threads.h"
#include "korvi_time.h"

// Set only after korvi_api_create succeeds, and cleared before korvi_api_destroy is called.
korvi_api_t* fc_api_context = nullptr;

namespace {

const KorviNyrSDKVersion sdk_version = {1, 5, 0, 28};

// Serialises initialisation, termination and the choice of module table.
korvi_threads_plain_mutex lifecycle_mutex;
// Written only under lifecycle_mutex; the query entry points read it without the lock.
std::atomic<bool> korvi_nyr_initialized{false};
// Zero until the first successful initialisation; terminate leaves it unchanged.
std::atomic<uint64_t> initialization_time_ms{0};

// The table the next initialisation uses, and the one the running layer was
// started with (its terminators are the ones that must run).
const korvi_nyr_module_t* chosen_rows KORVI_GUARDED_BY(lifecycle_mutex) = nullptr;
size_t chosen_count KORVI_GUARDED_BY(lifecycle_mutex) = 0;
const korvi_nyr_module_t* running_rows KORVI_GUARDED_BY(lifecycle_mutex) = nullptr;
size_t running_count KORVI_GUARDED_BY(lifecycle_mutex) = 0;

// Any non-null override wins, even an empty one: rows set with count 0 start nothing, while null
// rows fall back to the default table.
const korvi_nyr_module_t* rows_to_start(size_t* count) KORVI_REQUIRES(lifecycle_mutex) {
    if (chosen_rows != nullptr) {
        *count = chosen_count;
        return chosen_rows;
    }
    return korvi_nyr_modules(count);
}

// Runs the terminators of rows[0..count) from last to first; 0 or the first
// failure reported.
KorviNyrStatus terminate_rows(const korvi_nyr_module_t* rows, size_t count) {
    KorviNyrStatus result = KORVI_NYR_STATUS_OK;
    // i-- > 0 visits count-1 down to 0 and stops without wrapping; count 0 runs nothing, and rows
    // without a terminator are skipped.
    for (size_t i = count; i-- > 0;) {
        if (rows[i].terminate == nullptr) continue;
        KorviNyrStatus status = rows[i].terminate();
        // Later failures never replace the first, but every remaining terminator still runs.
        if (result == KORVI_NYR_STATUS_OK) result = status;
    }
    return result;
}

}  // namespace

KorviNyrStatus korvi_nyr_modules_override(const korvi_nyr_module_t* rows, size_t count) {
    korvi_threads_plain_lock guard(lifecycle_mutex);
    // Refused while running, so the running table and the chosen one cannot drift apart.
    if (korvi_nyr_initialized.load()) return KORVI_NYR_STATUS_INVALID_OPERATION;
    chosen_rows = rows;
    // Null rows force count 0.
    chosen_count = rows != nullptr ? count : 0;
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus korvi_nyr_initialize(void) {
    korvi_threads_plain_lock guard(lifecycle_mutex);
    if (korvi_nyr_initialized.load()) return KORVI_NYR_STATUS_ALREADY_INITIALIZED;

    size_t count = 0;
    const korvi_nyr_module_t* rows = rows_to_start(&count);
    for (size_t i = 0; i < count; ++i) {
        // Rows without an initialiser are skipped.
        if (rows[i].initialize == nullptr) continue;
        KorviNyrStatus status = rows[i].initialize();
        if (status != KORVI_NYR_STATUS_OK) {
            // A half-started layer would keep its threads and refuse every
            // later attempt with 17; undo what started so the next call can
            // try again from scratch.
            terminate_rows(rows, i);
            // Only rows 0..i-1 are undone and the failing row's terminator is not called; a
            // failure at row 2 runs the terminators of rows 1 then 0.
            return status;
        }
    }
    // Recorded before the flag is raised, so terminate finds the table it must undo.
    running_rows = rows;
    running_count = count;
    initialization_time_ms.store(get_time_ms());
    korvi_nyr_initialized.store(true);
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus korvi_nyr_terminate(void) {
    korvi_threads_plain_lock guard(lifecycle_mutex);
    if (!korvi_nyr_initialized.load()) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    // The layer is marked uninitialised even when a terminator fails.
    KorviNyrStatus result = terminate_rows(running_rows, running_count);
    running_rows = nullptr;
    running_count = 0;
    korvi_nyr_initialized.store(false);
    return result;
}

KorviNyrStatus korvi_nyr_engine_context_initialize(void) {
    korvi_api_t* api = nullptr;
    // No allocator; engine log messages go to korvi_nyr_flow_core_log.
    korvi_error_t error = korvi_api_create(&api, nullptr, &korvi_nyr_flow_core_log);
    // On failure fc_api_context is left untouched and the converted engine error becomes this
    // row's status.
    if (error != KORVI_ERROR_NO_ERROR) return convert_fc_error_code(error);
    fc_api_context = api;
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus korvi_nyr_engine_context_terminate(void) {
    korvi_api_t* api = fc_api_context;
    fc_api_context = nullptr;
    // The converted destroy result becomes this row's terminator status.
    return convert_fc_error_code(korvi_api_destroy(api));
}

int korvi_nyr_is_initialized(void) { return korvi_nyr_initialized.load() ? 1 : 0; }

uint64_t korvi_nyr_initialization_time_ms(void) { return initialization_time_ms.load(); }

KorviNyrStatus korvi_nyr_read_system_clock(int64_t* time_stamp_us) {
    // The context is checked before the out-pointer, so a null pointer with no context gives 16,
    // not 10.
    if (fc_api_context == nullptr) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    if (time_stamp_us == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    return convert_fc_error_code(korvi_system_clock(fc_api_context, time_stamp_us));
}

KorviNyrStatus korvi_nyr_get_system_time_stamp(int64_t* time_stamp_us) {
    // Gated on the initialised flag, unlike korvi_nyr_read_system_clock, so it answers 16 while
    // the layer is starting or stopping.
    if (!korvi_nyr_initialized.load()) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    if (time_stamp_us == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    return convert_fc_error_code(korvi_system_clock(fc_api_context, time_stamp_us));
}

KorviNyrStatus korvi_nyr_get_sdk_version(KorviNyrSDKVersion* version) {
    if (version == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    *version = sdk_version;
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus korvi_nyr_get_fc_api_version(KorviNyrSDKVersion* version) {
    if (!korvi_nyr_initialized.load()) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    if (version == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    // Zeroed before the query; the four fields are copied one by one into the layer's version
    // record.
    korvi_version_t fc_version{};
    korvi_error_t error = korvi_get_api_version(&fc_version);
    if (error != KORVI_ERROR_NO_ERROR) return convert_fc_error_code(error);
    version->major = fc_version.major;
    version->minor = fc_version.minor;
    version->revision = fc_version.revision;
    version->build = fc_version.build;
    return KORVI_NYR_STATUS_OK;
}
