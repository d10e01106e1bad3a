/*
 * Smooths gaze samples with a one-euro filter and builds the matrix that places points in a
 * display area's frame. Each filter call runs the speed through a derivative low-pass whose output
 * raises the value low-pass's cutoff, so fast motion is smoothed less. The timed entry point first
 * derives the rate from the time-stamp gap. The view matrix and transform_position use no filter
 * state.
 */
#include "gaze_filters.h"

#include <math.h>

namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

void one_euro_filter_configure(one_euro_filter_t* filter) {
    filter->frequency = 120.0f;
    filter->min_cutoff = 1.0f;
    filter->beta = 1.0f;
    filter->derivative_cutoff = 1.0f;
    filter->rate = 120.0f;
}

float one_euro_filter_at_time(one_euro_filter_t* filter, float value, double time) {
    // Stamps 1.000 s and 1.010 s give a rate of 100 Hz; the first timed sample only records its
    // time.
    if (filter->last_time != 0.0 && time > filter->last_time) {
        filter->rate = 1.0f / static_cast<float>(time - filter->last_time);
    }
    filter->last_time = time;
    return one_euro_filter(filter, value);
}

float one_euro_filter(one_euro_filter_t* filter, float value) {
    // Until a timed sample arrives, the rate falls back to the configured frequency.
    if (filter->last_time == 0.0 && filter->rate != filter->frequency) {
        filter->rate = filter->frequency;
    }
    // Speed in units per second is the change since the last input times the rate; it is zero on
    // the first sample.
    const float dx = filter->value_state.initialised ? (value - filter->value_state.input) * filter->rate : 0.0f;
    const float edx = one_euro_low_pass_filter(&filter->derivative_state, dx,
                                               one_euro_alpha_filter(filter, filter->derivative_cutoff));
    const float cutoff = filter->min_cutoff + filter->beta * fabsf(edx);
    return one_euro_low_pass_filter(&filter->value_state, value, one_euro_alpha_filter(filter, cutoff));
}

float one_euro_alpha_filter(one_euro_filter_t* filter, float cutoff) {
    const float te = 1.0f / filter->rate;
    const float tau = 1.0f / static_cast<float>(static_cast<double>(cutoff) * kTwoPi);
    // At 120 Hz and a 1 Hz cutoff: te ≈ 0.00833, tau ≈ 0.159, so alpha ≈ 0.05.
    return 1.0f / (1.0f + tau / te);
}

float one_euro_low_pass_filter(one_euro_low_pass_filter_t* state, float value, float alpha) {
    const float previous = state->initialised ? state->output : value;
    state->initialised = true;
    state->input = value;
    state->output = alpha * value + (1.0f - alpha) * previous;
    return state->output;
}

void create_view_matrix_and_tilting_angle(const tracker_display_area_t* area, float matrix[4][4], float* tilt_angle) {
    const tracker_point3d_t& tl = area->top_left;
    const tracker_point3d_t& tr = area->top_right;
    const tracker_point3d_t& bl = area->bottom_left;
    // A display whose top-left lies straight above its bottom-left, with equal z, gives angle 0
    // and an unrotated matrix.
    const float a = -atan2f(tl.z - bl.z, tl.y - bl.y);
    *tilt_angle = a;
    const float c = cosf(a);
    const float s = sinf(a);
    const float centre[3] = {(bl.x + tr.x) * 0.5f, (bl.y + tr.y) * 0.5f, (bl.z + tr.z) * 0.5f};
    const float rows[4][4] = {
        {1.0f, 0.0f, 0.0f, -centre[0]},
        {0.0f, c, -s, -centre[1]},
        {0.0f, s, c, -centre[2]},
        {0.0f, 0.0f, 0.0f, 1.0f},
    };
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            matrix[i][j] = rows[i][j];
        }
    }
}

void transform_position(const float m[4][4], const float p[3], float out[3]) {
    // With the view matrix's last row (0, 0, 0, 1), w is 1.
    const float w = m[3][0] * p[0] + m[3][1] * p[1] + m[3][2] * p[2] + m[3][3];
    for (int i = 0; i < 3; ++i) {
        out[i] = (m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3]) / w;
    }
}
