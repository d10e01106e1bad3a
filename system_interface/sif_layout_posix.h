#ifndef KORVI_SIF_LAYOUT_POSIX_H
#define KORVI_SIF_LAYOUT_POSIX_H

/* Block layout of a POSIX system-interface context: the header, then the
 * mutex slots, the event slots and the thread slots. */

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "pthread_scoped_lock.h"
#include "sif.h"

#define SIF_PRIORITY_LEVELS 7

struct sif_context_t {
    pthread_mutex_t lock; /* guards slot allocation and release in all pools */
    uint64_t size;
    int32_t priority_table[SIF_PRIORITY_LEVELS];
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
    pthread_mutex_t mutex;
    int32_t in_use;
};

struct sif_event_t {
    sif_context_t* owner;
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int32_t in_use;
    uint32_t threshold;
    uint32_t counter;
};

struct sif_thread_t {
    sif_context_t* owner;
    void* user_data;
    sif_thread_func_t entry;
    char name[SIF_THREAD_NAME_MAX + 1];
    pthread_t handle;
    int32_t in_use;
};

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

} // namespace sif_layout

#endif
