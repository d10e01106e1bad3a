#ifndef KORVI_DEVICE_ERROR_H
#define KORVI_DEVICE_ERROR_H

/* Result of the engine device's internal functions; the names appear in the
 * device's log lines. */

#include "enum_list.h"
#include "korvi_error.h"

#define DEVICE_ERROR_LIST(X)                \
    X(0, DEVICE_ERROR_NO_ERROR)             \
    X(1, DEVICE_ERROR_INTERNAL)             \
    X(2, DEVICE_ERROR_NOT_SUPPORTED)        \
    X(3, DEVICE_ERROR_INVALID_PARAMETER)    \
    X(4, DEVICE_ERROR_CONNECTION_FAILED)    \
    X(5, DEVICE_ERROR_BUFFER_TOO_SMALL)     \
    X(6, DEVICE_ERROR_ALLOCATION_FAILED)    \
    X(7, DEVICE_ERROR_OPERATION_FAILED)     \
    X(8, DEVICE_ERROR_FIRMWARE_NO_RESPONSE) \
    X(9, DEVICE_ERROR_TIMED_OUT)            \
    X(10, DEVICE_ERROR_NOT_AVAILABLE)

typedef enum device_error_t {
    DEVICE_ERROR_LIST(KORVI_ENUM_VALUE)
} device_error_t;

/* The enumerator's name; any other value is formatted as
 * "Undefined device error (0x%x)." into a buffer of the calling thread,
 * valid until its next such call. */
const char* string_from_device_error(device_error_t error);

/* The engine result of a device failure, as the device entry points map it
 * (0 -> 0, 3 -> 8, 4 and 8 -> 5, 6 -> 7, 10 -> 4, anything else -> 1). */
korvi_error_t korvi_error_from_device_error(device_error_t error);

#endif
