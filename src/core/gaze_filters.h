#ifndef KORVI_GAZE_FILTERS_H
#define KORVI_GAZE_FILTERS_H

/* The one-euro filter of the engine's gaze point stream (its rate taken from
 * the samples' time stamps) and the display-area view matrix that moves
 * positions in user coordinates into the display area's frame. */

#include "tracker_records.h"

typedef struct one_euro_low_pass_filter_t {
    float output;
    float input;
    bool initialised;
} one_euro_low_pass_filter_t;

typedef struct one_euro_filter_t {
    float frequency;  /* Hz, the configured rate */
    float min_cutoff; /* Hz */
    float beta;
    float derivative_cutoff; /* Hz */
    one_euro_low_pass_filter_t value_state;
    one_euro_low_pass_filter_t derivative_state;
    double last_time; /* seconds; 0 until the first sample */
    float rate;       /* Hz, the current sampling rate */
} one_euro_filter_t;

/* Sets the parameters every connection sets (120 Hz, cutoffs 1, beta 1) and
 * the current rate to 120; the low-pass states and last_time stay. */
void one_euro_filter_configure(one_euro_filter_t* filter);

/* Filters `value` taken at `time` seconds. A sample whose time does not
 * advance past the previous one keeps the previous rate, so that equal time
 * stamps cannot make the state infinite or NaN. */
float one_euro_filter_at_time(one_euro_filter_t* filter, float value, double time);
float one_euro_filter(one_euro_filter_t* filter, float value);
float one_euro_alpha_filter(one_euro_filter_t* filter, float cutoff);
float one_euro_low_pass_filter(one_euro_low_pass_filter_t* state, float value, float alpha);

/* Rotation about the x axis by the display's tilt, then translation by minus
 * the display centre; the tilt angle in radians. */
void create_view_matrix_and_tilting_angle(const tracker_display_area_t* area, float matrix[4][4], float* tilt_angle);
void transform_position(const float matrix[4][4], const float point[3], float out[3]);

#endif
