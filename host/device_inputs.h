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

/* The selected eye of a monocular command (0 left, 1 right, 2 both): true
 * with the code when the input is one element whose value is exactly one of
 * the codes, else false (NaN, an infinity, 0.5, 3, [0 1]). The input checks
 * made sure it is dense real numeric. */
bool selected_eye_input(const mxArray* value, int32_t* eye);

/* A count x 1 single matrix of the values. */
mxArray* single_column(const float* values, size_t count);

#endif
