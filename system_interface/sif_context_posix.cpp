#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sif.h"
#include "sif_layout_posix.h"

namespace {

/* Levels 0 to 6 spread over the FIFO real-time range; the top level is the
 * maximum itself. */
void compute_priority_table(int32_t table[SIF_PRIORITY_LEVELS]) {
    const int32_t min = sched_get_priority_min(SCHED_FIFO);
    const int32_t max = sched_get_priority_max(SCHED_FIFO);
    const int32_t span = max - min + 1;
    table[0] = min;
    for (int32_t k = 1; k < SIF_PRIORITY_LEVELS - 1; ++k) {
        table[k] = min + (k * span) / (SIF_PRIORITY_LEVELS - 1);
    }
    table[SIF_PRIORITY_LEVELS - 1] = max;
}

int32_t online_processors() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1) {
        return 1;
    }
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

}  // namespace

extern "C" sif_context_t* sif_context_create(int32_t mutex_count, int32_t event_count, int32_t thread_count,
                                             void* storage, uint64_t storage_size) {
    const uint64_t needed = sif_context_required_size(mutex_count, event_count, thread_count);
    if (needed == 0) {
        return NULL;
    }
    int32_t owned = 0;
    unsigned char* block = sif_layout::place_block(storage, storage_size, needed, &owned);
    if (block == NULL) {
        return NULL;
    }

    sif_context_t* context = reinterpret_cast<sif_context_t*>(block);
    sif_layout::assign_pools(context, block, mutex_count, event_count);
    if (pthread_mutex_init(&context->lock, NULL) != 0) {
        if (owned) {
            free(block);
        }
        return NULL;
    }
    context->size = needed;
    context->mutex_count = mutex_count;
    context->event_count = event_count;
    context->thread_count = thread_count;
    context->cpu_count = online_processors();
    context->owned = owned;
    compute_priority_table(context->priority_table);
    return context;
}

extern "C" void sif_context_destroy(sif_context_t* context) {
    if (context == NULL) {
        return;
    }
    for (int32_t i = 0; i < context->event_count; ++i) {
        sif_event_t* event = &context->events[i];
        if (event->in_use) {
            pthread_cond_destroy(&event->cond);
            pthread_mutex_destroy(&event->mutex);
        }
    }
    for (int32_t i = 0; i < context->mutex_count; ++i) {
        sif_mutex_t* mutex = &context->mutexes[i];
        if (mutex->in_use) {
            pthread_mutex_destroy(&mutex->mutex);
        }
    }
    pthread_mutex_destroy(&context->lock);
    if (context->owned) {
        free(context);
    }
}

extern "C" uint64_t sif_context_get_size(const sif_context_t* context) { return context != NULL ? context->size : 0; }

extern "C" int32_t sif_get_cpu_count(sif_context_t* context) { return context != NULL ? context->cpu_count : 0; }
