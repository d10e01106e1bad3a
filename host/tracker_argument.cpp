#include <stdint.h>
#include <string.h>

#include "host_errors.h"
#include "input_checks.h"
#include "korvi_nyr_eyetracker.h"

KorviNyrEyeTracker* tracker_argument(const mex_arguments_t* arguments) {
    // The command name is in the table, so it fits; a longer one is cut.
    char command[64] = "Main";
    if (arguments->input_count >= 1) mxGetString(arguments->inputs[0], command, sizeof command);
    // The input checks made sure input 2 is numeric and holds a 64-bit word.
    uint64_t handle = 0;
    if (arguments->input_count >= 2 && mxGetData(arguments->inputs[1]) != nullptr &&
        mxGetNumberOfElements(arguments->inputs[1]) * mxGetElementSize(arguments->inputs[1]) >= sizeof handle)
        memcpy(&handle, mxGetData(arguments->inputs[1]), sizeof handle);
    void* tracker = reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
    if (tracker == nullptr || !eyetrackercache_contains(tracker))
        error_message(command, "error", "", KORVI_NYR_STATUS_INVALID_PARAMETER);
    return static_cast<KorviNyrEyeTracker*>(tracker);
}
