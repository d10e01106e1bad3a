#ifndef GIF_ENCODER_H
#define GIF_ENCODER_H

/* Grayscale GIF87a pictures built in memory: a 256-entry gray colour table
 * (entry i = i, i, i), one full-size image, LZW-compressed. Used for eye images
 * that subscribers want as GIF. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Width and height are 16-bit fields of a GIF: a larger side is written cut
 * to its low 16 bits, and the picture holds that many pixels. */
#define KORVI_GIF_MAX_SIDE 65535u

/* 1 when an image with these properties (as the device sent them) can be
 * encoded: 8 bits per pixel, no padding, width and height from 1 to
 * 4294967295 and neither a multiple of 65536 (cut to 0), and at least
 * width x height bytes of data. Anything else must not reach
 * korvi_create_gray_scale_gif. */
int korvi_gif_image_is_encodable(int64_t bits_per_pixel, int64_t padding_per_pixel, int64_t width, int64_t height,
                                 size_t data_size);

/* Encodes the first (width mod 65536) x (height mod 65536) gray levels (one
 * byte each, row by row, top row first) as a picture of that size: a side
 * above KORVI_GIF_MAX_SIDE is cut to its low 16 bits, as the file stores it.
 * On success returns 1 and hands over a buffer the caller frees with the C
 * library's free. Returns 0 and sets *gif to none and *gif_size to 0 for
 * "no GIF": missing pixels or outputs, a side whose low 16 bits are 0 (a
 * picture without pixels), or no memory. Reads exactly the pixels written. */
int korvi_create_gray_scale_gif(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** gif,
                                size_t* gif_size);

#ifdef __cplusplus
}
#endif

#endif
