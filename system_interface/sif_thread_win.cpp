#include <windows.h>
#include <process.h>

#include <string.h>

#include "sif.h"
#include "sif_layout_win.h"

namespace {

/* Windows priorities of the levels 0 (idle) to 6 (time-critical). */
const int priority_table[SIF_PRIORITY_LEVEL_MAX + 1] = {
    THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,  THREAD_PRIORITY_NORMAL,
    THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL,
};

/* Every thread starts here, with the calling convention the runtime expects. */
unsigned __stdcall thread_trampoline(void* argument) {
    sif_thread_t* slot = static_cast<sif_thread_t*>(argument);
    slot->entry(slot, slot->name, slot->user_data);
    return 0;
}

bool mask_names_processor(uint32_t mask, int32_t cpu_count) {
    for (int32_t i = 0; i < cpu_count; ++i) {
        if ((mask >> (i % 32)) & 1u) {
            return true;
        }
    }
    return false;
}

/* Starts the thread suspended so that priority and affinity apply before it
 * runs; their results are ignored (best effort; the realtime flag has no
 * meaning here). */
bool start_thread(sif_thread_t* slot, const sif_thread_attributes_t* attributes) {
    const unsigned stack = attributes != NULL ? attributes->stack_size : 0;
    const uintptr_t handle = _beginthreadex(NULL, stack, thread_trampoline, slot, CREATE_SUSPENDED, NULL);
    if (handle == 0) {
        return false;
    }
    slot->handle = reinterpret_cast<HANDLE>(handle);
    if (attributes != NULL) {
        (void)SetThreadPriority(slot->handle, priority_table[attributes->priority_level]);
        if (attributes->affinity_mask != SIF_AFFINITY_ANY) {
            (void)SetThreadAffinityMask(slot->handle, static_cast<DWORD_PTR>(attributes->affinity_mask));
        }
    }
    if (ResumeThread(slot->handle) == static_cast<DWORD>(-1)) {
        TerminateThread(slot->handle, 0); /* never ran a single instruction of ours */
        CloseHandle(slot->handle);
        return false;
    }
    return true;
}

}  // namespace

extern "C" sif_thread_t* sif_thread_create(sif_context_t* context, sif_thread_func_t entry,
                                           const sif_thread_attributes_t* attributes, const char* name,
                                           void* user_data) {
    if (context == NULL || name == NULL || entry == NULL) {
        return NULL;
    }
    if (attributes != NULL) {
        if (attributes->priority_level > SIF_PRIORITY_LEVEL_MAX) {
            return NULL;
        }
        if (attributes->affinity_mask != SIF_AFFINITY_ANY &&
            !mask_names_processor(attributes->affinity_mask, context->cpu_count)) {
            return NULL;
        }
    }
    sif_section_guard guard(&context->lock);
    sif_thread_t* slot = NULL;
    for (int32_t i = 0; i < context->thread_count; ++i) {
        if (!context->threads[i].in_use) {
            slot = &context->threads[i];
            break;
        }
    }
    if (slot == NULL) {
        return NULL;
    }
    slot->owner = context;
    slot->entry = entry;
    slot->user_data = user_data;
    strncpy(slot->name, name, SIF_THREAD_NAME_MAX);
    slot->name[SIF_THREAD_NAME_MAX] = '\0';
    if (!start_thread(slot, attributes)) {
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
    sif_section_guard guard(&context->lock);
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
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    sif_section_guard guard(&context->lock);
    memset(thread, 0, sizeof(*thread));
}

extern "C" sif_context_t* sif_thread_get_context(sif_thread_t* thread) { return thread != NULL ? thread->owner : NULL; }
