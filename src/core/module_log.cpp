/*
 * Adapts the log callbacks of the tracker, transport, protocol and discovery modules to the API
 * context's log. Each casts its module's level to int32, so one mapping serves all four.
 */
#include "module_log.h"

#include "api_context.h"

// Level 2 becomes 3, 4 stays 4, and 7 or -1 become 0.
korvi_log_level_t korvi_log_level_from_module_level(int32_t module_level) {
    if (module_level >= 0 && module_level <= 3) {
        return 3;
    }
    if (module_level == 4) {
        return 4;
    }
    return 0;
}

namespace {

void forward(void* api, int32_t level, const char* text) {
    internal_api_log(static_cast<korvi_api_t*>(api), korvi_log_level_from_module_level(level), text);
}

}  // namespace

void internal_tracker_log(void* api, tracker_log_level_t level, const char* text) {
    forward(api, static_cast<int32_t>(level), text);
}

void internal_transport_log(void* api, transport_log_level_t level, const char* text) {
    forward(api, static_cast<int32_t>(level), text);
}

void internal_fcsp_log(void* api, fcsp_log_level_t level, const char* text) {
    forward(api, static_cast<int32_t>(level), text);
}

void discovery_log(void* api, discovery_log_level_t level, const char* text) {
    forward(api, static_cast<int32_t>(level), text);
}
