#ifndef KORVI_DEVICE_ERROR_H
#define KORVI_DEVICE_ERROR_H

/* Result of the engine device's internal functions; the names appear in the
 * device's log lines. One row per value: X(name, number). */

#include "korvi_error.h"

// clang-format off
#define DEVICE_ERRORS(X) \
    X(DEVICE_ERROR_NO_ERROR, 0) \
    X(DEVICE_ERROR_INTERNAL, 1) \
    X(DEVICE_ERROR_NOT_SUPPORTED, 2) \
    X(DEVICE_ERROR_INVALID_PARAMETER, 3) \
    X(DEVICE_ERROR_CONNECTION_FAILED, 4) \
    X(DEVICE_ERROR_BUFFER_TOO_SMALL, 5) \
    X(DEVICE_ERROR_ALLOCATION_FAILED, 6) \
    X(DEVICE_ERROR_OPERATION_FAILED, 7) \
    X(DEVICE_ERROR_FIRMWARE_NO_RESPONSE, 8) \
    X(DEVICE_ERROR_TIMED_OUT, 9) \
    X(DEVICE_ERROR_NOT_AVAILABLE, 10)
// clang-format on

#define DEVICE_ERROR_ENUMERATOR(name, number) name = number,
typedef enum device_error_t {
    DEVICE_ERRORS(DEVICE_ERROR_ENUMERATOR)
} device_error_t;
#undef DEVICE_ERROR_ENUMERATOR

/* The enumerator's name; any other value is formatted as
 * "Undefined device error (0x%x)." into a buffer of the calling thread,
 * valid until its next such call. */
const char* string_from_device_error(device_error_t error);

/* The engine result of a device failure, as the device entry points map it
 * (0 -> 0, 3 -> 8, 4 and 8 -> 5, 6 -> 7, 10 -> 4, anything else -> 1). */
korvi_error_t korvi_error_from_device_error(device_error_t error);

#endif
