/*
 * Exported calls that create and destroy an API context, report the fixed interface version and
 * read the system clock. Each checks its pointers first: a missing api gives INVALID_PARAMETER
 * without logging, as there is no context to log to, while later argument failures are logged
 * through that api.
 */
#include "korvi_api.h"

#include <stddef.h>

#include "api_context.h"
#include "failure_log.h"

namespace {

constexpr korvi_version_t kApiVersion = {2, 2, 0, 2842};

}  // namespace

KORVI_EXPORT korvi_error_t korvi_api_create(korvi_api_t** api, const korvi_custom_alloc_t* alloc,
                                            const korvi_custom_log_t* log) {
    if (api == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    // A custom allocator must supply both functions; a half-filled one is refused before any
    // context exists.
    if (alloc != NULL && (alloc->malloc_func == NULL || alloc->free_func == NULL)) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    if (log != NULL && log->log_func == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    return internal_api_context_create(api, alloc, log);
}

KORVI_EXPORT korvi_error_t korvi_api_destroy(korvi_api_t* api) {
    if (api == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    // Refused while is_callback_in_progress reports a callback; the failure is logged on the api,
    // which is left in place.
    if (is_callback_in_progress(api)) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_CALLBACK_IN_PROGRESS, "korvi_api_destroy");
    }
    return internal_api_context_destroy(api);
}

KORVI_EXPORT korvi_error_t korvi_get_api_version(korvi_version_t* version) {
    if (version == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    *version = kApiVersion;
    return KORVI_ERROR_NO_ERROR;
}

KORVI_EXPORT korvi_error_t korvi_system_clock(korvi_api_t* api, int64_t* time_stamp_us) {
    if (api == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    if (time_stamp_us == NULL) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_INVALID_PARAMETER, "korvi_system_clock");
    }
    internal_system_clock(api, time_stamp_us);
    return KORVI_ERROR_NO_ERROR;
}
