/*
 * Turns a tracker error into its enumerator's name. Any other code gets text built from its
 * number, kept in a per-thread buffer that the thread's next unknown code overwrites.
 */
#include "tracker.h"
#include "unknown_code.h"

const char* tracker_string_from_error(tracker_error_t error) {
    switch (error) {
        TRACKER_ERROR_LIST(KORVI_ENUM_NAME_CASE)
        default: break;
    }
    thread_local char text[KORVI_UNKNOWN_CODE_TEXT_SIZE];
    return korvi_unknown_code_text(text, sizeof text, "Undefined tracker error", static_cast<unsigned>(error), ".");
}
