#ifndef KORVI_HOST_MEX_ENTRY_H
#define KORVI_HOST_MEX_ENTRY_H

#include "mex.h"

/* Everything a host call goes through: the research layer's lazy start (with
 * the exit hook registered once it succeeds), the waiting warnings, the
 * command lookup, the input and output checks, and the handler. mexFunction
 * only forwards here. */
void korvi_mex_entry(int output_count, mxArray* outputs[], int input_count, const mxArray* inputs[]);

/* The exit hook: stops the research layer and forgets the module's state. */
void clean_up(void);

#endif
