/*
 * Keeps fixed-size samples back to back in one heap array that doubles when full; an append that
 * cannot grow counts a drop and leaves the held samples in place.
 */
#include "stream_samples.h"

#include <stdlib.h>
#include <string.h>

#include "stream_memory.h"

namespace {

// Makes room for one more sample; false leaves the buffer as it was.
bool grow(sample_buffer_t* buffer) {
    size_t capacity = buffer->capacity == 0 ? KORVI_HOST_SAMPLES_FIRST_CAPACITY : buffer->capacity * 2;
    // Refuses a doubling that wraps or whose byte count would exceed SIZE_MAX.
    if (capacity < buffer->capacity || capacity > SIZE_MAX / buffer->sample_size) return false;
    void* data = stream_memory_realloc(buffer->data, capacity * buffer->sample_size);
    if (data == nullptr) return false;
    buffer->data = static_cast<unsigned char*>(data);
    buffer->capacity = capacity;
    return true;
}

}  // namespace

sample_buffer_t sample_buffer_make(size_t sample_size) { return sample_buffer_t{nullptr, sample_size, 0, 0, 0}; }

bool sample_buffer_append(sample_buffer_t* buffer, const void* sample) {
    if (buffer->count == buffer->capacity && !grow(buffer)) {
        ++buffer->dropped;
        return false;
    }
    memcpy(buffer->data + buffer->count * buffer->sample_size, sample, buffer->sample_size);
    ++buffer->count;
    return true;
}

const void* sample_buffer_at(const sample_buffer_t* buffer, size_t index) {
    // No bounds check: the index must be below count.
    return buffer->data + index * buffer->sample_size;
}

void sample_buffer_free(sample_buffer_t* buffer) {
    // dropped is left as it was, so a count of drops outlives a free.
    free(buffer->data);
    buffer->data = nullptr;
    buffer->count = 0;
    buffer->capacity = 0;
}
