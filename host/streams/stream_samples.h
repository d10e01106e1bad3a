#ifndef KORVI_HOST_STREAM_SAMPLES_H
#define KORVI_HOST_STREAM_SAMPLES_H

#include <stddef.h>
#include <stdint.h>

/* The samples of one buffered stream, copied whole, in C heap memory (never
 * host memory: research threads append). The owner serialises every call.
 *
 * Growth doubles the capacity, so a burst of N samples costs O(N) copying in
 * all. When growing fails the buffer keeps what it holds, the sample is
 * dropped and counted, and later appends try again. */
typedef struct sample_buffer_t {
    unsigned char* data;
    size_t sample_size; /* bytes of one sample; fixed when the buffer is made */
    size_t count;
    size_t capacity;
    uint64_t dropped; /* samples dropped since the count was last taken */
} sample_buffer_t;

/* Room for this many samples when the first one arrives. */
#define KORVI_HOST_SAMPLES_FIRST_CAPACITY 5000

sample_buffer_t sample_buffer_make(size_t sample_size);

/* Copies one sample to the end; false when it was dropped. */
bool sample_buffer_append(sample_buffer_t* buffer, const void* sample);

/* Pointer to sample `index` (< count). */
const void* sample_buffer_at(const sample_buffer_t* buffer, size_t index);

/* Frees the memory; the buffer is empty afterwards and may be used again. */
void sample_buffer_free(sample_buffer_t* buffer);

#endif
