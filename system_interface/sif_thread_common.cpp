/* The thread slot pool, the same on every platform; starting and joining a
 * thread are the platform's (sif_thread_posix.cpp, sif_thread_win.cpp). */

#include <string.h>

#include "sif.h"
#include "sif_layout_platform.h"
#include "text_copy.h"

namespace {

// True when some processor below cpu_count has its bit set, with processor i reading bit i % 32.
// Example: mask 0x4 with 2 processors checks only bits 0 and 1 and gives false.
bool mask_names_processor(uint32_t mask, int32_t cpu_count) {
    for (int32_t i = 0; i < cpu_count; ++i) {
        if ((mask >> (i % 32)) & 1u) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" sif_thread_t* sif_thread_create(sif_context_t* context, sif_thread_func_t entry,
                                           const sif_thread_attributes_t* attributes, const char* name,
                                           void* user_data) {
    if (context == NULL || name == NULL || entry == NULL) {
        return NULL;
    }
    if (attributes != NULL) {
        // Bad attributes are refused before the pool lock is taken or any slot is claimed.
        if (attributes->priority_level > SIF_PRIORITY_LEVEL_MAX) {
            return NULL;
        }
        if (attributes->affinity_mask != SIF_AFFINITY_ANY &&
            !mask_names_processor(attributes->affinity_mask, context->cpu_count)) {
            return NULL;
        }
    }
    sif_pool_guard guard(&context->lock);
    sif_thread_t* slot = sif_layout::free_slot(context->threads, context->thread_count);
    if (slot == NULL) {
        return NULL;
    }
    // The slot is filled before the thread starts because the started thread reads its entry, name
    // and user data from it.
    slot->owner = context;
    slot->entry = entry;
    slot->user_data = user_data;
    korvi_copy_text(slot->name, sizeof slot->name, name);

    if (!sif_system_thread_start(context, slot, attributes)) {
        // A failed start leaves the slot zeroed, and so free for the next create.
        memset(slot, 0, sizeof(*slot));
        return NULL;
    }
    slot->in_use = 1;
    return slot;
}

extern "C" sif_thread_t* sif_thread_get(sif_context_t* context, const char* name) {
    if (context == NULL || name == NULL) {
        return NULL;
    }
    sif_pool_guard guard(&context->lock);
    for (int32_t i = 0; i < context->thread_count; ++i) {
        sif_thread_t* slot = &context->threads[i];
        if (slot->in_use && strcmp(slot->name, name) == 0) {
            return slot;
        }
    }
    return NULL;
}

extern "C" void sif_thread_join(sif_thread_t* thread) {
    if (thread == NULL || thread->owner == NULL) {
        return;
    }
    sif_context_t* context = thread->owner;
    // The join runs without the pool lock, so other threads can create and look up threads while
    // this one is awaited. The slot is cleared only after the thread has ended.
    sif_system_thread_join(thread);
    sif_pool_guard guard(&context->lock);
    memset(thread, 0, sizeof(*thread));
}

extern "C" sif_context_t* sif_thread_get_context(sif_thread_t* thread) { return thread != NULL ? thread->owner : NULL; }
