#ifndef KORVI_HOST_API_METHODS_H
#define KORVI_HOST_API_METHODS_H

#include <stddef.h>

#include "mex_arguments.h"

/* The command table, in lookup order. */
extern const api_method_t API_METHODS[];
extern const size_t NUMBER_OF_VALID_METHODS;

/* The row of the call's command; raises "Main:..." errors when there is no
 * command string or no row with exactly that name. */
const api_method_t* retrieve_command(const mex_arguments_t* arguments);

#endif
