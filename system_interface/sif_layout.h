#ifndef KORVI_SIF_LAYOUT_H
#define KORVI_SIF_LAYOUT_H

/* The records of a context block and the offsets of its pools, shared by
 * every platform. Included by a platform's layout header after it has named
 * its system types:
 *   sif_pool_lock_t        guards slot allocation and release in all pools
 *   sif_pool_guard         scoped lock of a sif_pool_lock_t
 *   sif_context_system_t   what else the platform keeps per context
 *   sif_system_mutex_t     the lock of a mutex or event slot
 *   sif_system_cond_t      the condition variable of an event slot
 *   sif_thread_handle_t    a started thread
 * and the inline steps on them the shared bodies call (sif_system_*). */

#include <stdint.h>

#include "sif.h"

struct sif_context_t {
    sif_pool_lock_t lock;
    uint64_t size;
    sif_context_system_t system;
    int32_t mutex_count;
    int32_t event_count;
    int32_t thread_count;
    int32_t cpu_count;
    int32_t owned;
    sif_mutex_t* mutexes;
    sif_event_t* events;
    sif_thread_t* threads;
};

struct sif_mutex_t {
    sif_context_t* owner;
    sif_system_mutex_t lock;
    int32_t in_use;
};

struct sif_event_t {
    sif_context_t* owner;
    sif_system_cond_t cond;
    sif_system_mutex_t lock;
    int32_t in_use;
    uint32_t threshold;
    uint32_t counter;
};

struct sif_thread_t {
    sif_context_t* owner;
    void* user_data;
    sif_thread_func_t entry;
    char name[SIF_THREAD_NAME_MAX + 1];
    sif_thread_handle_t handle;
    int32_t in_use;
};

/* The steps of the platform's own files (sif_context_*, sif_thread_*). */

/* Sets up the context's pool lock and system part; false leaves nothing to
 * undo. */
bool sif_system_context_open(sif_context_t* context);

/* Releases what sif_system_context_open set up, after the slots. */
void sif_system_context_close(sif_context_t* context);

/* Processors online, at least 1. */
int32_t sif_system_cpu_count();

/* Starts the slot's thread (name, entry and user data filled in) with the
 * checked attributes, or none; false when it did not start. */
bool sif_system_thread_start(sif_context_t* context, sif_thread_t* slot, const sif_thread_attributes_t* attributes);

/* Waits for the slot's thread to end and releases its handle. */
void sif_system_thread_join(sif_thread_t* slot);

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

/* The first slot of a pool that is not in use; NULL when all are. The
 * caller holds the context's lock. */
template <typename Slot>
Slot* free_slot(Slot* pool, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!pool[i].in_use) {
            return &pool[i];
        }
    }
    return NULL;
}

}  // namespace sif_layout

#endif
