/*
 * Raises a fixed not-available error under the command's own name, or under "Main" when the name
 * cannot be converted.
 */
#include <stddef.h>

#include "command_handlers.h"
#include "host_errors.h"

void command_not_available(const mex_arguments_t* arguments) {
    char* name = mxArrayToString(arguments->inputs[0]);
    error_message(name != NULL ? name : "Main", "error", "This command is not available yet.", 0);
}
