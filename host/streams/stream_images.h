#ifndef KORVI_HOST_STREAM_IMAGES_H
#define KORVI_HOST_STREAM_IMAGES_H

#include <stddef.h>
#include <stdint.h>

#include "korvi_nyr_records.h"

/* Eye images waiting for the host, in C heap memory. Each slot keeps the
 * image's fields and a pixel block of its own. A block is allocated when its
 * slot is first filled, sized to that image, and kept for the images that
 * later use the slot; it is replaced only by a larger one. The block's size
 * is a field of its own, apart from the size of the image it holds.
 *
 * The slot array doubles when full. When the array or a block cannot be
 * allocated the image is dropped and counted. The owner serialises calls. */
typedef struct image_slot_t {
    KorviNyrEyeImage image; /* the record's fields; image_data is not used */
    unsigned char* block;
    size_t block_size;
} image_slot_t;

typedef struct image_buffer_t {
    image_slot_t* slots;
    size_t count;
    size_t capacity;
    size_t largest;   /* largest image size held since the buffer was last emptied */
    uint64_t dropped; /* images dropped since the count was last taken */
} image_buffer_t;

#define KORVI_HOST_IMAGES_FIRST_CAPACITY 16

/* Copies one image; false when it was dropped (no memory, or a size the
 * record's pointer cannot back). */
bool image_buffer_append(image_buffer_t* buffer, const KorviNyrEyeImage* image);

/* Empties the buffer for reuse: slots and blocks stay. */
void image_buffer_empty(image_buffer_t* buffer);

/* Frees every block and the slot array; the buffer is empty afterwards. */
void image_buffer_free(image_buffer_t* buffer);

#endif
