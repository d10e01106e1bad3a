#ifndef KORVI_SIF_LAYOUT_WIN_H
#define KORVI_SIF_LAYOUT_WIN_H

/* Block layout of a Windows system-interface context: the header, then the
 * mutex slots, the event slots and the thread slots.
 *
 * Mutexes and events use slim reader/writer locks, which are not re-entrant:
 * the owner's try-lock fails as on POSIX (the tracker pump relies on it). */

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "sif.h"

struct sif_context_t {
    CRITICAL_SECTION lock;     /* guards slot allocation and release in all pools, and the provider */
    ULONG_PTR crypto_provider; /* acquired on the first request for random data; 0 until then */
    int64_t frequency;         /* performance-counter ticks per second */
    uint64_t size;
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
    SRWLOCK lock;
    int32_t in_use;
};

struct sif_event_t {
    sif_context_t* owner;
    CONDITION_VARIABLE cond;
    SRWLOCK lock;
    int32_t in_use;
    uint32_t threshold;
    uint32_t counter;
};

struct sif_thread_t {
    sif_context_t* owner;
    void* user_data;
    sif_thread_func_t entry;
    char name[SIF_THREAD_NAME_MAX + 1];
    HANDLE handle;
    int32_t in_use;
};

#include "sif_layout.h"

/* Holds a critical section for the life of the guard. */
class sif_section_guard {
public:
    explicit sif_section_guard(CRITICAL_SECTION* section) : section_(section) { EnterCriticalSection(section_); }
    ~sif_section_guard() { LeaveCriticalSection(section_); }
    sif_section_guard(const sif_section_guard&) = delete;
    sif_section_guard& operator=(const sif_section_guard&) = delete;

private:
    CRITICAL_SECTION* section_;
};

#endif
