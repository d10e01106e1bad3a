#include "status_texts.h"

#include <stdio.h>

namespace {

// The status list's text column (what scripts have always seen, spelling
// included), and 1000, the code scripts are shown for an error that has no
// status of its own; none for any other code.
const char* status_text(KorviNyrStatus status) {
    switch (status) {
        KORVI_NYR_STATUS_LIST(KORVI_ENUM_TEXT_CASE)
        case 1000: return "Unknown error.";
        default: break;
    }
    return nullptr;
}

}  // namespace

void get_error_code_message(KorviNyrStatus status, char* buffer) {
    if (buffer == nullptr) return;
    const char* text = status_text(status);
    if (text != nullptr)
        snprintf(buffer, KORVI_HOST_STATUS_TEXT_SIZE, "%s", text);
    else
        snprintf(buffer, KORVI_HOST_STATUS_TEXT_SIZE, "%s with code %d", "Unknown error.", status);
}
