/*
 * Implements the clock and version commands: each queries the engine, raises through error_message
 * on a non-OK status, and only then builds its single output.
 */
#include <stdio.h>
#include <string.h>

#include "command_handlers.h"
#include "host_errors.h"
#include "korvi_nyr_lifecycle.h"

namespace {

// Both version queries share this shape, so one body serves both commands.
typedef KorviNyrStatus (*version_query_t)(KorviNyrSDKVersion* version);

void version_command(const mex_arguments_t* arguments, const char* name, version_query_t query) {
    KorviNyrSDKVersion version{};
    KorviNyrStatus status = query(&version);
    if (status != KORVI_NYR_STATUS_OK) error_message(name, "error", "", status);
    char text[128];
    snprintf(text, sizeof text, "%d.%d.%d.%d", version.major, version.minor, version.revision, version.build);
    arguments->outputs[0] = mxCreateString(text);
}

}  // namespace

void get_system_time_stamp(const mex_arguments_t* arguments) {
    int64_t time_stamp = 0;
    KorviNyrStatus status = korvi_nyr_get_system_time_stamp(&time_stamp);
    if (status != KORVI_NYR_STATUS_OK) error_message("GetSystemTimeStamp", "error", "", status);
    // An int64 matrix keeps every bit of the stamp, which a double would round beyond 2^53.
    mxArray* output = mxCreateNumericMatrix(1, 1, mxINT64_CLASS, mxREAL);
    memcpy(mxGetData(output), &time_stamp, sizeof time_stamp);
    arguments->outputs[0] = output;
}

void get_flow_core_version(const mex_arguments_t* arguments) {
    version_command(arguments, "GetFlowCoreVersion", korvi_nyr_get_fc_api_version);
}

void get_sdk_version(const mex_arguments_t* arguments) {
    version_command(arguments, "GetSDKVersion", korvi_nyr_get_sdk_version);
}
