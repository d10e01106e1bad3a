/*
 * Builds, in the library's plug_* layout, the records the full plug-in library delivers each
 * cycle, with every field drawn from a counter that starts at sequence * 1000 + 100 * receiver + 1
 * and rises by one per field. Each plug_fill_* function zeroes its record and then takes counter
 * values in a fixed field order, so the test side can replay that order against the tracker's own
 * structs and compare bytes. Image records also fill a separate pixel buffer whose bytes come from
 * the cycle and a per-kind salt, not from the counter.
 */
#ifndef KORVI_TEST_PLUGIN_RECORDS_H
#define KORVI_TEST_PLUGIN_RECORDS_H

/* The records the full plug-in library sends in cycle `sequence`, built in
 * the library's own layout (plugin_abi.h). Every field carries its own
 * value, counted up in field order from sequence * 1000 + 100 * receiver, so
 * a field that lands anywhere else shows. The tests build the same records
 * to compare with what arrives. Valid C and C++. */

#include <stdio.h>
#include <string.h>

#include "plugin_abi.h"
#include "plugin_control.h"

#define PLUG_SERIAL_NUMBER "PLUG-0042"
#define PLUG_MODEL "Plug Model One"
#define PLUG_GENERATION "Generation P"
#define PLUG_FIRMWARE_VERSION "9.8.7-plug"
#define PLUG_CLOCK_OFFSET_US 500000
#define PLUG_IMAGE_BYTES 12      /* 4 x 3 at 8 bits */
#define PLUG_CLEAN_IR_BYTES 6    /* 3 x 2 */
#define PLUG_DIAGNOSTICS_BYTES 8 /* 4 x 2 */

/* Each plug_u32 or plug_float call returns next and advances it by one, so the order of calls
   alone decides which value each field gets. */
typedef struct plug_counter_t {
    uint32_t next;
} plug_counter_t;

static inline plug_counter_t plug_counter(uint32_t sequence, int receiver) {
    plug_counter_t c;
    /* Example: sequence 3 with a receiver numbered 2 starts at 3000 + 200 + 1 = 3201. The widest
       record, gaze, draws 45 values, so each receiver's run stays inside its 100-wide block. */
    c.next = sequence * 1000u + 100u * (uint32_t)receiver + 1u;
    return c;
}
static inline uint32_t plug_u32(plug_counter_t* c) { return c->next++; }
/* The integer converts to float exactly only up to 2^24, which holds while sequence is at most
   16776. */
static inline float plug_float(plug_counter_t* c) { return (float)c->next++; }
static inline void plug_floats(plug_counter_t* c, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = plug_float(c);
}

static inline void plug_pixels(uint8_t* pixels, size_t size, uint32_t sequence, uint32_t salt) {
    /* Byte i is sequence * salt + i kept to its low 8 bits, so it wraps past 255; sequence 3 with
       salt 2 gives 6, 7, 8 and so on. The buffer must hold size bytes. */
    for (size_t i = 0; i < size; ++i) pixels[i] = (uint8_t)(sequence * salt + i);
}

static inline void plug_fill_gaze_eye(plug_gaze_eye_t* eye, plug_counter_t* c) {
    plug_floats(c, eye->origin_ucs, 3);
    plug_floats(c, eye->origin_trackbox, 3);
    plug_floats(c, eye->point_ucs, 3);
    plug_floats(c, eye->point_display, 2);
    eye->pupil_diameter = plug_float(c);
    eye->validity = plug_u32(c);
}

static inline void plug_fill_gaze(plug_gaze_t* r, uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_GAZE);
    /* Zeroing first clears padding and unassigned bytes, so a whole-record byte comparison depends
       only on the fields set here. */
    memset(r, 0, sizeof *r);
    r->timestamp_us = plug_u32(&c);
    plug_fill_gaze_eye(&r->left, &c);
    plug_fill_gaze_eye(&r->right, &c);
    plug_floats(&c, r->combined_point_display, 2);
    r->combined_validity = plug_u32(&c);
    for (int i = 0; i < 9; ++i) {
        r->items[i].present = 1;
        r->items[i].value = plug_u32(&c);
    }
    r->column_23.present = 1;
    plug_floats(&c, r->column_23.value, 3);
    r->column_24.present = 1;
    plug_floats(&c, r->column_24.value, 3);
}

static inline void plug_fill_presence(plug_presence_t* r, uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_PRESENCE);
    memset(r, 0, sizeof *r);
    r->timestamp_us = plug_u32(&c);
    /* The second counter value is negated; sequence 1 with a receiver numbered 2 gives -1202. */
    r->presence = -(int32_t)plug_u32(&c);
}

static inline void plug_fill_wearable_eye(plug_wearable_eye_t* eye, plug_counter_t* c) {
    plug_floats(c, eye->origin, 3);
    eye->origin_validity = plug_u32(c);
    plug_floats(c, eye->direction, 3);
    eye->direction_validity = plug_u32(c);
    eye->pupil_diameter = plug_float(c);
    eye->column_7 = plug_float(c);
    plug_floats(c, eye->pupil_position, 2);
}

static inline void plug_fill_wearable(plug_wearable_t* r, uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_WEARABLE);
    memset(r, 0, sizeof *r);
    r->timestamp_us = plug_u32(&c);
    r->column_15 = plug_u32(&c);
    r->column_14 = plug_u32(&c);
    plug_fill_wearable_eye(&r->left, &c);
    plug_fill_wearable_eye(&r->right, &c);
}

/* Only the timestamp comes from the counter. The pixels go to the caller's buffer, which must hold
   PLUG_IMAGE_BYTES, and the record carries only their size. */
static inline void plug_fill_image(plug_image_t* r, uint8_t* pixels, uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_IMAGE);
    memset(r, 0, sizeof *r);
    r->timestamp_us = plug_u32(&c);
    r->bits_per_pixel = 8;
    r->width = 4;
    r->height = 3;
    r->data_size = PLUG_IMAGE_BYTES;
    plug_pixels(pixels, PLUG_IMAGE_BYTES, sequence, 1);
}

static inline void plug_fill_clean_ir(plug_clean_ir_t* r, uint8_t* pixels, uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_CLEAN_IR);
    memset(r, 0, sizeof *r);
    r->timestamp_us = plug_u32(&c);
    r->bits_per_pixel = 8;
    r->width = 3;
    r->height = 2;
    r->data_size = PLUG_CLEAN_IR_BYTES;
    r->column_6 = 1;
    plug_pixels(pixels, PLUG_CLEAN_IR_BYTES, sequence, 2);
}

static inline void plug_fill_diagnostics_image(plug_diagnostics_image_t* r, uint8_t* pixels, uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_DIAGNOSTICS_IMAGE);
    memset(r, 0, sizeof *r);
    r->timestamp_us = plug_u32(&c);
    r->bits_per_pixel = 8;
    r->width = 4;
    r->height = 2;
    /* These two fields take the two values after the timestamp, in this order. */
    r->column_5 = plug_u32(&c);
    r->column_6 = plug_u32(&c);
    r->data_size = PLUG_DIAGNOSTICS_BYTES;
    plug_pixels(pixels, PLUG_DIAGNOSTICS_BYTES, sequence, 3);
}

static inline void plug_fill_head_pose(plug_head_pose_t* r, uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_HEAD_POSE);
    memset(r, 0, sizeof *r);
    r->timestamp_us = plug_u32(&c);
    r->position_validity = 1;
    plug_floats(&c, r->position, 3);
    /* A 0 between two 1s puts an absent flag in the middle position of every head-pose record. */
    r->rotation_validity[0] = 1;
    r->rotation_validity[1] = 0;
    r->rotation_validity[2] = 1;
    plug_floats(&c, r->rotation, 3);
}

/* Odd cycles: a display area change; even cycles: a device fault text. */
static inline void plug_fill_notification(plug_notification_t* r, uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_NOTIFICATION);
    memset(r, 0, sizeof *r);
    /* Odd cycles draw nine floats. Even cycles leave the counter unused and write text that
       snprintf cuts to the buffer's size. */
    if (sequence % 2 == 1) {
        r->type = 6;
        r->value_type = 3;
        plug_floats(&c, r->value.display_area, 9);
    } else {
        r->type = 14;
        r->value_type = 6;
        snprintf(r->value.text, sizeof r->value.text, "plug-in fault %u", (unsigned)sequence);
    }
}

static inline void plug_fill_timesync(plug_timesync_t* r, uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_TIMESYNC);
    memset(r, 0, sizeof *r);
    r->system_request_time = plug_u32(&c);
    r->system_response_time = plug_u32(&c);
    r->tracker_time = plug_u32(&c);
}

#endif
