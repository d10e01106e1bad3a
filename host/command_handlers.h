#ifndef KORVI_HOST_COMMAND_HANDLERS_H
#define KORVI_HOST_COMMAND_HANDLERS_H

#include "mex_arguments.h"

/* Clock and versions. */
void get_system_time_stamp(const mex_arguments_t* arguments);
void get_flow_core_version(const mex_arguments_t* arguments);
void get_sdk_version(const mex_arguments_t* arguments);

/* Log lines as host warnings. */
void enable_logging(const mex_arguments_t* arguments);
void disable_logging(const mex_arguments_t* arguments);

/* Buffered streams: Get subscribes on first use and returns what arrived
 * since the last Get; Stop unsubscribes and drops the buffer. */
void get_time_sync_data(const mex_arguments_t* arguments);
void stop_time_sync_data(const mex_arguments_t* arguments);
void get_gaze_data(const mex_arguments_t* arguments);
void stop_gaze_data(const mex_arguments_t* arguments);
void get_hmd_gaze_data(const mex_arguments_t* arguments);
void stop_hmd_gaze_data(const mex_arguments_t* arguments);
void get_eye_image(const mex_arguments_t* arguments);
void stop_eye_image(const mex_arguments_t* arguments);
void get_external_signal_data(const mex_arguments_t* arguments);
void stop_external_signal_data(const mex_arguments_t* arguments);

/* Notifications as host warnings. */
void enable_notifications(const mex_arguments_t* arguments);
void disable_notifications(const mex_arguments_t* arguments);

/* Stand-in for the handlers of commands that are in the table (so their
 * inputs are checked) but whose work is not built yet: raises
 * "<command>:error" with "This command is not available yet.". */
void command_not_available(const mex_arguments_t* arguments);

#endif
