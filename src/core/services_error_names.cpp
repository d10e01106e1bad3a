// Names of the services client's errors and the mapping of the service's
// operation errors.

#include "services_error.h"

#include "unknown_code.h"

// Known values return their listed name; any other value is formatted into a per-thread buffer, so
// that text stays valid only until the same thread formats another unknown code.
const char* string_from_services_error(services_error_t error) {
    switch (error) { SERVICES_ERROR_LIST(KORVI_ENUM_NAME_CASE) }
    thread_local char text[KORVI_UNKNOWN_CODE_TEXT_SIZE];
    return korvi_unknown_code_text(text, sizeof text, "Undefined services error", static_cast<unsigned>(error), ".");
}

services_error_t services_error_from_fcsp_op_error(int32_t operation_error) {
    static const services_error_t map[] = {
        SERVICES_ERROR_NO_ERROR,           SERVICES_ERROR_UNKNOWN,
        SERVICES_ERROR_NOT_SUPPORTED,      SERVICES_ERROR_CONNECTION_FAILED,
        SERVICES_ERROR_ALREADY_SUBSCRIBED, SERVICES_ERROR_NOT_SUBSCRIBED,
        SERVICES_ERROR_NOT_SUPPORTED,      SERVICES_ERROR_OPERATION_FAILED,
    };
    // For example, 8 or -1 map to UNKNOWN, while 2 and 6 both map to NOT_SUPPORTED.
    if (operation_error < 0 || operation_error > 7) return SERVICES_ERROR_UNKNOWN;
    return map[operation_error];
}
