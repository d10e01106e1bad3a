#ifndef KORVI_HOST_COLUMN_TABLES_H
#define KORVI_HOST_COLUMN_TABLES_H

#include <stddef.h>

#include "column_fill.h"

/* The struct fields a Get returns, in order, per record type. The eye image
 * table covers its slots (image_slot_t) and leaves out the last field,
 * "image", whose matrix is built from the slots' pixel blocks. */
extern const column_t gaze_columns[];
extern const size_t gaze_column_count;
extern const column_t hmd_gaze_columns[];
extern const size_t hmd_gaze_column_count;
extern const column_t eye_image_columns[];
extern const size_t eye_image_column_count;
extern const column_t external_signal_columns[];
extern const size_t external_signal_column_count;
extern const column_t time_sync_columns[];
extern const size_t time_sync_column_count;

#define KORVI_HOST_EYE_IMAGE_FIELD "image"

#endif
