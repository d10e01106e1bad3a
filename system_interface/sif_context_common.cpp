/* What every platform's context does alike: the size of a block, where it
 * is placed, and the context's life around the platform's own steps
 * (sif_context_posix.cpp, sif_context_win.cpp). */

#include <stdlib.h>
#include <string.h>

#include "sif.h"
#include "sif_layout_platform.h"

// Counts are widened to 64 bits before the layout arithmetic, so a large pool size cannot overflow
// the int32 range.
extern "C" uint64_t sif_context_required_size(int32_t mutex_count, int32_t event_count, int32_t thread_count) {
    if (mutex_count < 0 || event_count < 0 || thread_count < 0) {
        return 0;
    }
    return sif_layout::block_size(static_cast<uint64_t>(mutex_count), static_cast<uint64_t>(event_count),
                                  static_cast<uint64_t>(thread_count));
}

extern "C" sif_context_t* sif_context_create(int32_t mutex_count, int32_t event_count, int32_t thread_count,
                                             void* storage, uint64_t storage_size) {
    const uint64_t needed = sif_context_required_size(mutex_count, event_count, thread_count);
    // Every valid layout includes the header, so 0 can only mean a negative count.
    if (needed == 0) {
        return NULL;
    }
    int32_t owned = 0;
    // With caller storage that is too small, NULL comes back before anything is written, because
    // the size test precedes the memset.
    unsigned char* block = sif_layout::place_block(storage, storage_size, needed, &owned);
    if (block == NULL) {
        return NULL;
    }

    // The header sits at offset 0 of a block that place_block aligned for the strictest record.
    sif_context_t* context = reinterpret_cast<sif_context_t*>(block);
    sif_layout::assign_pools(context, block, mutex_count, event_count);
    // When the platform part fails to open, only a block allocated here is freed; caller storage
    // stays zero-filled and belongs to the caller.
    if (!sif_system_context_open(context)) {
        if (owned) {
            free(block);
        }
        return NULL;
    }
    context->size = needed;
    context->mutex_count = mutex_count;
    context->event_count = event_count;
    context->thread_count = thread_count;
    // Read once here; sif_get_cpu_count returns this stored value.
    context->cpu_count = sif_system_cpu_count();
    context->owned = owned;
    return context;
}

extern "C" void sif_context_destroy(sif_context_t* context) {
    if (context == NULL) {
        return;
    }
    // Events go first, then mutexes; only slots marked in use hold live system objects, since
    // every slot started zero-filled. Thread slots are not visited.
    for (int32_t i = 0; i < context->event_count; ++i) {
        sif_event_t* event = &context->events[i];
        if (event->in_use) {
            sif_system_event_destroy(&event->cond, &event->lock);
        }
    }
    for (int32_t i = 0; i < context->mutex_count; ++i) {
        sif_mutex_t* mutex = &context->mutexes[i];
        if (mutex->in_use) {
            sif_system_mutex_destroy(&mutex->lock);
        }
    }
    // The pool lock is released last, once no slot release needs it.
    sif_system_context_close(context);
    // owned is 1 only for a block calloc'd by place_block, and the context is that block's start,
    // so this frees the pools too.
    if (context->owned) {
        free(context);
    }
}

// A NULL context reads as size 0, as does the CPU count below.
extern "C" uint64_t sif_context_get_size(const sif_context_t* context) { return context != NULL ? context->size : 0; }

extern "C" int32_t sif_get_cpu_count(sif_context_t* context) { return context != NULL ? context->cpu_count : 0; }

namespace sif_layout {

unsigned char* place_block(void* storage, uint64_t storage_size, uint64_t needed, int32_t* owned) {
    *owned = 0;
    if (storage != NULL) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(storage);
        const uint64_t padding = align_up(start, block_alignment) - start;
        if (storage_size < padding || storage_size - padding < needed) {
            return NULL;
        }
        unsigned char* block = static_cast<unsigned char*>(storage) + padding;
        memset(block, 0, needed);
        return block;
    }
    if (needed > SIZE_MAX) {
        return NULL;
    }
    // calloc zero-fills, so in_use starts at 0 in every slot, the same as with caller storage.
    unsigned char* block = static_cast<unsigned char*>(calloc(1, static_cast<size_t>(needed)));
    *owned = block != NULL ? 1 : 0;
    return block;
}

// Only the mutex and event counts matter: the thread pool's offset depends on the two pools before
// it.
void assign_pools(sif_context_t* context, unsigned char* block, int32_t mutex_count, int32_t event_count) {
    context->mutexes = reinterpret_cast<sif_mutex_t*>(block + mutexes_offset());
    context->events = reinterpret_cast<sif_event_t*>(block + events_offset(mutex_count));
    context->threads = reinterpret_cast<sif_thread_t*>(block + threads_offset(mutex_count, event_count));
}

}  // namespace sif_layout
