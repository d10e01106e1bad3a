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

#include "sif_layout.h"

#endif
