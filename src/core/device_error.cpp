#include "device_error.h"

#include <stdio.h>

const char* string_from_device_error(device_error_t error) {
    switch (error) {
#define DEVICE_ERROR_NAME_CASE(name, number) \
    case name: return #name;
        DEVICE_ERRORS(DEVICE_ERROR_NAME_CASE)
#undef DEVICE_ERROR_NAME_CASE
    }
    thread_local char text[64];
    snprintf(text, sizeof(text), "Undefined device error (0x%x).", static_cast<unsigned>(error));
    return text;
}

korvi_error_t korvi_error_from_device_error(device_error_t error) {
    switch (error) {
        case DEVICE_ERROR_NO_ERROR: return KORVI_ERROR_NO_ERROR;
        case DEVICE_ERROR_INVALID_PARAMETER: return KORVI_ERROR_INVALID_PARAMETER;
        case DEVICE_ERROR_CONNECTION_FAILED:
        case DEVICE_ERROR_FIRMWARE_NO_RESPONSE: return KORVI_ERROR_CONNECTION_FAILED;
        case DEVICE_ERROR_ALLOCATION_FAILED: return KORVI_ERROR_ALLOCATION_FAILED;
        case DEVICE_ERROR_NOT_AVAILABLE: return KORVI_ERROR_NOT_AVAILABLE;
        default: return KORVI_ERROR_INTERNAL;
    }
}
