#include "mex_entry.h"

#include "api_methods.h"
#include "host_errors.h"
#include "host_logging.h"
#include "host_warnings.h"
#include "input_checks.h"
#include "korvi_nyr_lifecycle.h"
#include "pending_warnings.h"
#include "stream_commands.h"

namespace {

// Set once the research layer runs and the exit hook is registered.
unsigned char KORVI_NYR_INITIALIZED = 0;

}  // namespace

void korvi_mex_entry(int output_count, mxArray* outputs[], int input_count, const mxArray* inputs[]) {
    if (!KORVI_NYR_INITIALIZED) {
        KorviNyrStatus status = korvi_nyr_initialize();
        // A failed start leaves the layer stopped, so the next call tries again.
        if (status != KORVI_NYR_STATUS_OK) error_message("initialize", "error", "", status);
        mexAtExit(clean_up);
        KORVI_NYR_INITIALIZED = 1;
    }
    // Warnings that research threads queued since the last call.
    host_warnings_raise_pending();

    mex_arguments_t arguments = {output_count, outputs, input_count, inputs};
    const api_method_t* method = retrieve_command(&arguments);
    validity_check_inputs(&arguments, method);
    validity_check_outputs(&arguments, method);
    method->handler(&arguments);

    host_warnings_raise_pending();
}

void clean_up(void) {
    if (KORVI_NYR_INITIALIZED) {
        KorviNyrStatus status = korvi_nyr_terminate();
        KORVI_NYR_INITIALIZED = 0;
        // Termination delivered every queued log line; show them before the
        // module goes.
        host_warnings_raise_pending_at_exit();
        // A host error here would abort the host: report the failure as a
        // warning and finish the clean-up.
        if (status != KORVI_NYR_STATUS_OK)
            host_warning_at_exit("KORVI:TERMINATE:error", "Error on terminating flow core.");
    }
    host_logging_clean_up();
    // After the research layer stopped; a callback still running after a failed
    // stop finds every stream idle and drops its data.
    stream_commands_clean_up();
    pending_warnings_clear();
}
