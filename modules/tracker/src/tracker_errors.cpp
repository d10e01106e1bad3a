#include <stdio.h>

#include "tracker.h"

const char* tracker_string_from_error(tracker_error_t error) {
    switch (error) {
        TRACKER_ERROR_LIST(KORVI_ENUM_NAME_CASE)
        default: break;
    }
    const unsigned value = unsigned(error);
    // Per thread: the pump and request threads log at the same time.
    static thread_local char text[64];
    snprintf(text, sizeof text, "Undefined tracker error (0x%x).", value);
    text[sizeof text - 1] = '\0';
    return text;
}
