#ifndef KORVI_HOST_DEVICE_INPUTS_H
#define KORVI_HOST_DEVICE_INPUTS_H

/* Reading a device command's inputs and building its plain outputs. */

#include <stddef.h>
#include <stdint.h>

#include "korvi_nyr_types.h"
#include "mex_arguments.h"

/* The first `count` elements of a numeric array as single precision, each
 * converted from the array's own class; missing elements are 0. */
void numeric_values_as_float(const mxArray* value, float* out, size_t count);

/* The selected eye of a monocular command: the scalar truncated to an
 * integer, or -1 (which the engine refuses) for NaN, an infinity or a value
 * outside int32. */
int32_t selected_eye_input(const mxArray* value);

/* A count x 1 single matrix of the values. */
mxArray* single_column(const float* values, size_t count);

#endif
