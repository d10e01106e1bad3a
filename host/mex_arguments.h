#ifndef KORVI_HOST_MEX_ARGUMENTS_H
#define KORVI_HOST_MEX_ARGUMENTS_H

#include <stdint.h>

#include "mex.h"

/* One host call as handed to a command handler. The first input is always
 * the command string. */
typedef struct mex_arguments_t {
    int output_count;
    mxArray** outputs;
    int input_count;
    const mxArray** inputs;
} mex_arguments_t;

typedef void (*api_handler_t)(const mex_arguments_t* arguments);

/* One row of the command table. Counts include the command string. */
typedef struct api_method_t {
    const char* name;
    int64_t input_count;
    int64_t output_count;
    api_handler_t handler;
} api_method_t;

#endif
