/*
 * Maps engine error codes to their enumerator names or to user-facing messages through the shared
 * error list. A code outside the list is formatted into a per-thread buffer, one buffer per
 * function, which that thread's next call to the same function reuses.
 */
#include "error_names.h"

#include "unknown_code.h"

const char* string_from_korvi_error(korvi_error_t error) {
    switch (error) { KORVI_ERROR_LIST(KORVI_ENUM_NAME_CASE) }
    thread_local char text[KORVI_UNKNOWN_CODE_TEXT_SIZE];
    return korvi_unknown_code_text(text, sizeof text, "Undefined korvi error", static_cast<unsigned>(error), ".");
}

const char* korvi_error_message(korvi_error_t error) {
    switch (error) { KORVI_ERROR_LIST(KORVI_ENUM_TEXT_CASE) }
    thread_local char text[KORVI_UNKNOWN_CODE_TEXT_SIZE];
    return korvi_unknown_code_text(text, sizeof text, "Undefined error", static_cast<unsigned>(error),
                                   ". Please contact support.");
}
