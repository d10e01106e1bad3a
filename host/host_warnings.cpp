#include "host_warnings.h"

#include "mex.h"
#include "pending_warnings.h"

void host_warnings_raise_pending(void) {
    pending_warning_t warning;
    while (pending_warnings_take(&warning)) {
        // Through "%s": log texts may hold '%'.
        mexWarnMsgIdAndTxt(warning.identifier.c_str(), "%s", warning.text.c_str());
    }
}

void host_warning_at_exit(const char* identifier, const char* text) {
    // An error raised inside the exit hook aborts the host; a warning the
    // script made into an error arrives here as one (Octave throws it).
    try {
        mexWarnMsgIdAndTxt(identifier, "%s", text);
    } catch (...) {
    }
}

void host_warnings_raise_pending_at_exit(void) {
    pending_warning_t warning;
    while (pending_warnings_take(&warning)) host_warning_at_exit(warning.identifier.c_str(), warning.text.c_str());
}
