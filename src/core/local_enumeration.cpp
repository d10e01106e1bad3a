/*
 * Runs device discovery with the API context's log attached, holding the callback flag for the
 * enumeration's duration.
 */
#include "local_enumeration.h"

#include "api_context.h"
#include "enumeration.h"
#include "module_log.h"

int internal_enumerate_devices(korvi_api_t* api, korvi_url_receiver_t receiver, void* user_data, uint32_t mask) {
    const discovery_custom_log_t log = {api, discovery_log};
    callback_in_progress_guard flag(api);
    return static_cast<int>(enumerate_devices(&log, receiver, user_data, mask));
}
