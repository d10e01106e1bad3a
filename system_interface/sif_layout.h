#ifndef KORVI_SIF_LAYOUT_H
#define KORVI_SIF_LAYOUT_H

/* Offsets of the pools in a context block, shared by every platform. Included
 * by a platform's layout header after it has defined the four records. */

#include <stdint.h>

#include "sif.h"

namespace sif_layout {

constexpr uint64_t align_up(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

constexpr uint64_t max_of(uint64_t a, uint64_t b) { return a > b ? a : b; }

/* Alignment of the whole block: that of its strictest part. */
constexpr uint64_t block_alignment =
    max_of(max_of(alignof(sif_context_t), alignof(sif_mutex_t)), max_of(alignof(sif_event_t), alignof(sif_thread_t)));

constexpr uint64_t mutexes_offset() { return align_up(sizeof(sif_context_t), alignof(sif_mutex_t)); }
constexpr uint64_t events_offset(uint64_t mutexes) {
    return align_up(mutexes_offset() + mutexes * sizeof(sif_mutex_t), alignof(sif_event_t));
}
constexpr uint64_t threads_offset(uint64_t mutexes, uint64_t events) {
    return align_up(events_offset(mutexes) + events * sizeof(sif_event_t), alignof(sif_thread_t));
}
constexpr uint64_t block_size(uint64_t mutexes, uint64_t events, uint64_t threads) {
    return threads_offset(mutexes, events) + threads * sizeof(sif_thread_t);
}

/* Storage of unknown alignment may lose up to block_alignment - 1 bytes. */
constexpr bool fits(uint64_t storage, uint64_t mutexes, uint64_t events, uint64_t threads) {
    return block_size(mutexes, events, threads) + block_alignment - 1 <= storage;
}

static_assert(fits(SIF_STORAGE_API_CONTEXT, 0, 0, 0), "API context storage too small");
static_assert(fits(SIF_STORAGE_ENGINE_DEVICE, 4, 2, 0), "engine device storage too small");
static_assert(fits(SIF_STORAGE_SERVICES_CLIENT, 2, 0, 0), "services client storage too small");
static_assert(fits(SIF_STORAGE_KTP_TRACKER, 1, 1, 0), "wire-protocol tracker storage too small");
static_assert(fits(SIF_STORAGE_CUSTOM_TRACKER, 0, 1, 0), "plug-in tracker storage too small");

/* The block for a context needing `needed` bytes: inside the storage (first
 * aligned byte, zero-filled) or, with storage NULL, allocated zero-filled
 * (owned = 1). NULL when the storage is too small or the allocation fails. */
unsigned char* place_block(void* storage, uint64_t storage_size, uint64_t needed, int32_t* owned);

/* Points the context at its three pools inside the block. */
void assign_pools(sif_context_t* context, unsigned char* block, int32_t mutex_count, int32_t event_count);

}  // namespace sif_layout

#endif
