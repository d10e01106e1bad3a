/*
 * One table lists every korvi result code as (number, name, message), for macros to expand once
 * per entry. The enum is generated from this table, so its values are the explicit numbers in the
 * first column and not consecutive positions; the gap at 2 stays a gap. Adding a code means adding
 * a row with a new number at the end. Existing numbers and names must stay as they are, because
 * callers outside the engine convert the codes by value.
 */
#ifndef KORVI_ERROR_H
#define KORVI_ERROR_H

#include "enum_list.h"
#include "korvi_export.h"

/* Result of every engine entry point, with its message. The numbers are fixed:
 * the research layer converts them by value. 2 is not used. */
#define KORVI_ERROR_LIST(X)                                                                                            \
    X(0, KORVI_ERROR_NO_ERROR, "No error.")                                                                            \
    X(1, KORVI_ERROR_INTERNAL, "Internal error. Not recoverable. Please contact support.")                             \
    X(3, KORVI_ERROR_NOT_SUPPORTED, "Attempt to use a feature which is not supported.")                                \
    X(4, KORVI_ERROR_NOT_AVAILABLE, "No device is available.")                                                         \
    X(5, KORVI_ERROR_CONNECTION_FAILED, "Connection to the eye tracker was lost or could not be established.")         \
    X(6, KORVI_ERROR_TIMED_OUT, "The wait timed out after the specified time period.")                                 \
    X(7, KORVI_ERROR_ALLOCATION_FAILED, "Memory could not be allocated.")                                              \
    X(8, KORVI_ERROR_INVALID_PARAMETER, "API usage error: Invalid parameter.")                                         \
    X(9, KORVI_ERROR_CALIBRATION_ALREADY_STARTED, "API usage error: Calibration already started.")                     \
    X(10, KORVI_ERROR_CALIBRATION_NOT_STARTED, "API usage error: Calibration not started.")                            \
    X(11, KORVI_ERROR_ALREADY_SUBSCRIBED, "API usage error: Already subscribed.")                                      \
    X(12, KORVI_ERROR_NOT_SUBSCRIBED, "API usage error: Not subscribed.")                                              \
    X(13, KORVI_ERROR_OPERATION_FAILED, "Operation failed.")                                                           \
    X(14, KORVI_ERROR_CONFLICTING_API_INSTANCES, "API usage error: Conflicting API instances.")                        \
    X(15, KORVI_ERROR_CALIBRATION_BUSY, "Another device is currently calibrating.")                                    \
    X(16, KORVI_ERROR_CALLBACK_IN_PROGRESS, "API usage error: An API function was called from within an API callback") \
    X(17, KORVI_ERROR_TOO_MANY_SUBSCRIBERS, "Too many subscribers for requested stream")

/* Each row becomes an enumerator through KORVI_ENUM_VALUE, which receives the number, the name and
   the message, so the type always matches the table. */
typedef enum korvi_error_t {
    KORVI_ERROR_LIST(KORVI_ENUM_VALUE)
} korvi_error_t;

/* A sentence describing `error`. Codes not in the table are formatted into a
 * buffer of the calling thread, valid until its next such call. */
KORVI_EXPORT const char* korvi_error_message(korvi_error_t error);

#endif
