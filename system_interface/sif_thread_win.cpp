#include <windows.h>
#include <process.h>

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

}  // namespace

/* Starts the thread suspended so that priority and affinity apply before it
 * runs; their results are ignored (best effort; the realtime flag has no
 * meaning here). */
bool sif_system_thread_start(sif_context_t*, sif_thread_t* slot, const sif_thread_attributes_t* attributes) {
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

void sif_system_thread_join(sif_thread_t* slot) {
    WaitForSingleObject(slot->handle, INFINITE);
    CloseHandle(slot->handle);
}
