#ifndef KORVI_ERROR_H
#define KORVI_ERROR_H

#include "korvi_export.h"

/* Result of every engine entry point. The numbers are fixed: the research
 * layer converts them by value. 2 is not used. */
typedef enum korvi_error_t {
    KORVI_ERROR_NO_ERROR = 0,
    KORVI_ERROR_INTERNAL = 1,
    KORVI_ERROR_NOT_SUPPORTED = 3,
    KORVI_ERROR_NOT_AVAILABLE = 4,
    KORVI_ERROR_CONNECTION_FAILED = 5,
    KORVI_ERROR_TIMED_OUT = 6,
    KORVI_ERROR_ALLOCATION_FAILED = 7,
    KORVI_ERROR_INVALID_PARAMETER = 8,
    KORVI_ERROR_CALIBRATION_ALREADY_STARTED = 9,
    KORVI_ERROR_CALIBRATION_NOT_STARTED = 10,
    KORVI_ERROR_ALREADY_SUBSCRIBED = 11,
    KORVI_ERROR_NOT_SUBSCRIBED = 12,
    KORVI_ERROR_OPERATION_FAILED = 13,
    KORVI_ERROR_CONFLICTING_API_INSTANCES = 14,
    KORVI_ERROR_CALIBRATION_BUSY = 15,
    KORVI_ERROR_CALLBACK_IN_PROGRESS = 16,
    KORVI_ERROR_TOO_MANY_SUBSCRIBERS = 17
} korvi_error_t;

/* A sentence describing `error`. Codes not in the table are formatted into a
 * buffer of the calling thread, valid until its next such call. */
KORVI_EXPORT const char* korvi_error_message(korvi_error_t error);

#endif
