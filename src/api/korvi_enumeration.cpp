/*
 * Exported local-endpoint listing. Both variants validate the API, receiver and mask, log refusals
 * against the API, and hand off to internal_enumerate_devices; the plain variant only fills in the
 * default mask.
 */
#include "korvi_enumeration.h"

#include <stddef.h>

#include "failure_log.h"
#include "local_enumeration.h"

KORVI_EXPORT korvi_error_t korvi_enumerate_local_device_urls_ex(korvi_api_t* api, korvi_url_receiver_t receiver,
                                                                void* user_data, uint32_t mask) {
    if (api == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    if (receiver == NULL || mask == 0) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_INVALID_PARAMETER, "korvi_enumerate_local_device_urls_ex");
    }
    // Any nonzero result from the internal enumeration is reported as KORVI_ERROR_INTERNAL.
    if (internal_enumerate_devices(api, receiver, user_data, mask) != 0) {
        return KORVI_LOG_FAILURE(api, KORVI_ERROR_INTERNAL, "korvi_enumerate_local_device_urls_ex");
    }
    return KORVI_ERROR_NO_ERROR;
}

KORVI_EXPORT korvi_error_t korvi_enumerate_local_device_urls(korvi_api_t* api, korvi_url_receiver_t receiver,
                                                             void* user_data) {
    return korvi_enumerate_local_device_urls_ex(api, receiver, user_data, KORVI_ENUMERATION_MASK_DEFAULT);
}
