#ifndef KORVI_NYR_STREAM_CONVERSIONS_H
#define KORVI_NYR_STREAM_CONVERSIONS_H

/* Plain conversions of engine stream records into the research layer's
 * records: no locks, no logging, no allocation. The stream modules call them
 * on the pump thread. */

#include <stddef.h>
#include <stdint.h>

#include "korvi_nyr_records.h"
#include "korvi_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every float of a field whose validity is not 1 carries this bit pattern. */
#define KORVI_NYR_QUIET_NAN_BITS 0x7fc00000u

/* The research gaze record of an engine sample; the system time stamp is
 * left to the caller (it goes through the time synchronisation model). */
void convert_gaze_data(const korvi_gaze_data_t* in, KorviNyrGazeData* out);
void convert_hmd_gaze_data(const korvi_wearable_data_t* in, KorviNyrHMDGazeData* out);

/* Largest eye image the layer copies; anything above is dropped. */
#define KORVI_NYR_MAX_EYE_IMAGE_SIZE (64ll * 1024 * 1024)

/* width x height x (bits + padding) / 8 in 64 bits, the division truncating
 * toward zero; 0 when the image must be dropped: a negative or zero result,
 * or one above KORVI_NYR_MAX_EYE_IMAGE_SIZE. */
int64_t eye_image_size(int32_t bits_per_pixel, int32_t padding_per_pixel, int32_t width, int32_t height);

/* The research record of an engine image whose size eye_image_size gave;
 * image_data is left to the caller (the module's copy). */
void convert_eye_image(const korvi_diagnostics_image_t* in, int64_t image_size, KorviNyrEyeImage* out);

/* 1 when the image can be handed to the GIF encoder: 8 bits per pixel, no
 * padding and a size that covers width x height. */
int eye_image_wants_gif_encoding(const KorviNyrEyeImage* image);

/* The research notification of an engine notification, zeroed first; the
 * system time stamp is left 0. Returns 1 when the engine type is known
 * (also for the kinds that are never delivered), 0 for an unknown type, which
 * gives KORVI_NYR_NOTIFICATION_UNKNOWN and is the caller's to log. */
int convert_fc_notification(const korvi_notification_t* in, KorviNyrNotification* out);

/* The display area of three engine corners (top-left, top-right,
 * bottom-left): corners copied, height, width and bottom_right derived. */
void display_area_from_corners(const float corners[9], KorviNyrDisplayArea* out);

#ifdef __cplusplus
}
#endif

#endif
