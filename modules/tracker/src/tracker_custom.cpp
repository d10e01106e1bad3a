// Placeholder bodies of the plug-in tracker (see tracker_custom.h): every
// operation answers TRACKER_ERROR_NOT_SUPPORTED.
#include "tracker_custom.h"

tracker_error_t tracker_custom_t::initialize(const tracker_config_t*, const tracker_custom_alloc_t*,
                                             const tracker_custom_log_t*, tracker_on_connected_t, void*) {
    return TRACKER_ERROR_NOT_SUPPORTED;
}

tracker_error_t tracker_custom_t::terminate() { return TRACKER_ERROR_NOT_SUPPORTED; }

#define TRACKER_CUSTOM_PLACEHOLDER(operation, function, parameters, arguments) \
    tracker_error_t tracker_custom_t::operation parameters { return TRACKER_ERROR_NOT_SUPPORTED; }
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
TRACKER_OPERATIONS(TRACKER_CUSTOM_PLACEHOLDER)
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#undef TRACKER_CUSTOM_PLACEHOLDER
