/*
 * Copies eye images into a growable slot array where each slot owns a reusable pixel block. An
 * append grows the array when full, fits the next slot's block to the image, then copies the
 * fields and pixels; empty only resets the count, so later appends reuse the slots and their
 * blocks.
 */
#include "stream_images.h"

#include <stdlib.h>
#include <string.h>

#include "stream_memory.h"

namespace {

bool grow_slots(image_buffer_t* buffer) {
    // Capacity goes 0, 16, 32, 64; the check below refuses a doubling that wraps or a byte count
    // that overflows.
    size_t capacity = buffer->capacity == 0 ? KORVI_HOST_IMAGES_FIRST_CAPACITY : buffer->capacity * 2;
    if (capacity < buffer->capacity || capacity > SIZE_MAX / sizeof(image_slot_t)) return false;
    void* slots = stream_memory_realloc(buffer->slots, capacity * sizeof(image_slot_t));
    if (slots == nullptr) return false;
    buffer->slots = static_cast<image_slot_t*>(slots);
    // New slots have no block until an image fills them.
    memset(buffer->slots + buffer->capacity, 0, (capacity - buffer->capacity) * sizeof(image_slot_t));
    buffer->capacity = capacity;
    return true;
}

// The slot's block holds at least `size` bytes afterwards, or false.
bool fit_block(image_slot_t* slot, size_t size) {
    // A block that is big enough is kept, so a slot that once held 100 bytes takes a 60-byte image
    // in place.
    if (slot->block != nullptr && slot->block_size >= size) return true;
    // A block of 0 bytes still gets an address, so a filled slot always has one.
    void* block = stream_memory_realloc(nullptr, size > 0 ? size : 1);
    if (block == nullptr) return false;
    free(slot->block);
    slot->block = static_cast<unsigned char*>(block);
    slot->block_size = size;
    return true;
}

}  // namespace

bool image_buffer_append(image_buffer_t* buffer, const KorviNyrEyeImage* image) {
    // A negative size, or a nonzero size with no data, cannot be copied and is dropped; size 0
    // with null data is kept.
    const bool readable = image->image_size >= 0 && (image->image_size == 0 || image->image_data != nullptr) &&
                          static_cast<uint64_t>(image->image_size) <= SIZE_MAX;
    const size_t size = readable ? static_cast<size_t>(image->image_size) : 0;
    if (!readable || (buffer->count == buffer->capacity && !grow_slots(buffer)) ||
        !fit_block(&buffer->slots[buffer->count], size)) {
        ++buffer->dropped;
        return false;
    }
    image_slot_t* slot = &buffer->slots[buffer->count];
    slot->image = *image;
    // The pixels live in slot->block; the caller's pointer is not kept.
    slot->image.image_data = nullptr;
    if (size > 0) memcpy(slot->block, image->image_data, size);
    if (size > buffer->largest) buffer->largest = size;
    ++buffer->count;
    return true;
}

void image_buffer_empty(image_buffer_t* buffer) {
    buffer->count = 0;
    buffer->largest = 0;
}

void image_buffer_free(image_buffer_t* buffer) {
    // Blocks outlive an empty, so slots up to capacity are freed, not just up to count; grow_slots
    // zeroed the never-filled ones.
    for (size_t i = 0; i < buffer->capacity; ++i) free(buffer->slots[i].block);
    free(buffer->slots);
    buffer->slots = nullptr;
    buffer->count = 0;
    buffer->capacity = 0;
    buffer->largest = 0;
}
