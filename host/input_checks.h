#ifndef KORVI_HOST_INPUT_CHECKS_H
#define KORVI_HOST_INPUT_CHECKS_H

#include "korvi_nyr_types.h"
#include "mex_arguments.h"

/* A char array that is one row (1 x N, or the empty 0 x 0) without a NUL:
 * the only text the module reads. */
bool text_row(const mxArray* value);

/* The input count, then the kinds of the inputs, in a fixed order; the first
 * failure raises "<command>:no_input" or "<command>:wrong_input". */
bool validity_check_inputs(const mex_arguments_t* arguments, const api_method_t* method);

/* The output count must equal the row's exactly; else "<command>:no_output". */
bool validity_check_outputs(const mex_arguments_t* arguments, const api_method_t* method);

/* Fields a display-area struct must have, in the order they are checked. */
typedef struct display_area_field_t {
    const char* name;
    bool (*type_test)(const mxArray* value);
    size_t element_count;
} display_area_field_t;

extern const display_area_field_t display_area_struct_fields[];
extern const size_t display_area_struct_field_count;

/* The eye tracker named by input 2 (the first 64-bit word of its data), once
 * the research layer's cache confirms it is one of its live trackers. An
 * unknown or stale handle (one from before the module was reloaded, or made
 * up) raises "<command>:error10" and is never used. Every handler that takes
 * a tracker gets it through here. */
KorviNyrEyeTracker* tracker_argument(const mex_arguments_t* arguments);

#endif
