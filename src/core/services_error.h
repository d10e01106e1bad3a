#ifndef KORVI_SERVICES_ERROR_H
#define KORVI_SERVICES_ERROR_H

#include <stdint.h>

#include "enum_list.h"

/* Result of every engine services client operation. The numbers are fixed:
 * the engine converts them by value. */
#define SERVICES_ERROR_LIST(X)                     \
    X(0, SERVICES_ERROR_NO_ERROR)                  \
    X(1, SERVICES_ERROR_NOT_AVAILABLE)             \
    X(2, SERVICES_ERROR_CONNECTION_FAILED)         \
    X(3, SERVICES_ERROR_UNEXPECTED_TRANSACTION_ID) \
    X(4, SERVICES_ERROR_UNEXPECTED_MESSAGE_TYPE)   \
    X(5, SERVICES_ERROR_NOT_SUPPORTED)             \
    X(6, SERVICES_ERROR_PROTOCOL)                  \
    X(7, SERVICES_ERROR_UNKNOWN)                   \
    X(8, SERVICES_ERROR_ALREADY_SUBSCRIBED)        \
    X(9, SERVICES_ERROR_NOT_SUBSCRIBED)            \
    X(10, SERVICES_ERROR_OPERATION_FAILED)         \
    X(11, SERVICES_ERROR_SERVICE_NO_RESPONSE)      \
    X(12, SERVICES_ERROR_INTERNAL)

typedef enum services_error_t {
    SERVICES_ERROR_LIST(KORVI_ENUM_VALUE)
} services_error_t;

/* Name of a services error; any other value is formatted as
 * "Undefined services error (0x%x)." into a buffer of the calling thread. */
const char* string_from_services_error(services_error_t error);

/* The service's operation error of a reply as a services error. */
services_error_t services_error_from_fcsp_op_error(int32_t operation_error);

#endif
