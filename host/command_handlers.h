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

/* Stand-in for the handlers of commands that are in the table (so their
 * inputs are checked) but whose work is not built yet: raises
 * "<command>:error" with "This command is not available yet.". */
void command_not_available(const mex_arguments_t* arguments);

#endif
