#ifndef KORVI_SERVICES_ERROR_H
#define KORVI_SERVICES_ERROR_H

#include <stdint.h>

/* Result of every engine services client operation. The numbers are fixed:
 * the engine converts them by value. */
typedef enum services_error_t {
    SERVICES_ERROR_NO_ERROR = 0,
    SERVICES_ERROR_NOT_AVAILABLE = 1,
    SERVICES_ERROR_CONNECTION_FAILED = 2,
    SERVICES_ERROR_UNEXPECTED_TRANSACTION_ID = 3,
    SERVICES_ERROR_UNEXPECTED_MESSAGE_TYPE = 4,
    SERVICES_ERROR_NOT_SUPPORTED = 5,
    SERVICES_ERROR_PROTOCOL = 6,
    SERVICES_ERROR_UNKNOWN = 7,
    SERVICES_ERROR_ALREADY_SUBSCRIBED = 8,
    SERVICES_ERROR_NOT_SUBSCRIBED = 9,
    SERVICES_ERROR_OPERATION_FAILED = 10,
    SERVICES_ERROR_SERVICE_NO_RESPONSE = 11,
    SERVICES_ERROR_INTERNAL = 12
} services_error_t;

/* Name of a services error; any other value is formatted as
 * "Undefined services error (0x%x)." into a buffer of the calling thread. */
const char* string_from_services_error(services_error_t error);

/* The service's operation error of a reply as a services error. */
services_error_t services_error_from_fcsp_op_error(int32_t operation_error);

#endif
