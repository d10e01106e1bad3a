// Names of the services client's errors and the mapping of the service's
// operation errors.

#include "services_error.h"

#include <cstdio>

const char* string_from_services_error(services_error_t error) {
    switch (error) { SERVICES_ERROR_LIST(KORVI_ENUM_NAME_CASE) }
    const unsigned index = (unsigned)error;
    // Per thread, so that concurrent callers do not overwrite each other.
    static thread_local char unknown[64];
    std::snprintf(unknown, sizeof unknown, "Undefined services error (0x%x).", index);
    return unknown;
}

services_error_t services_error_from_fcsp_op_error(int32_t operation_error) {
    static const services_error_t map[] = {
        SERVICES_ERROR_NO_ERROR,           SERVICES_ERROR_UNKNOWN,
        SERVICES_ERROR_NOT_SUPPORTED,      SERVICES_ERROR_CONNECTION_FAILED,
        SERVICES_ERROR_ALREADY_SUBSCRIBED, SERVICES_ERROR_NOT_SUBSCRIBED,
        SERVICES_ERROR_NOT_SUPPORTED,      SERVICES_ERROR_OPERATION_FAILED,
    };
    if (operation_error < 0 || operation_error > 7) return SERVICES_ERROR_UNKNOWN;
    return map[operation_error];
}
