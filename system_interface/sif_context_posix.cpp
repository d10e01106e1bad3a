/*
 * Sets up the POSIX part of a context: the pthread pool lock, a table mapping priority levels onto
 * SCHED_FIFO priorities, and the online processor count.
 */
#include <pthread.h>
#include <sched.h>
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
        // With a FIFO range 1 to 99 and levels 0 to 6, span 99 gives levels 1 to 5 as 17, 34, 50,
        // 67, 83.
        table[k] = min + (k * span) / (SIF_PRIORITY_LEVELS - 1);
    }
    table[SIF_PRIORITY_LEVELS - 1] = max;
}

}  // namespace

bool sif_system_context_open(sif_context_t* context) {
    if (pthread_mutex_init(&context->lock, NULL) != 0) {
        return false;
    }
    compute_priority_table(context->system.priority_table);
    return true;
}

void sif_system_context_close(sif_context_t* context) { pthread_mutex_destroy(&context->lock); }

int32_t sif_system_cpu_count() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when the value is unavailable; that is reported as one processor.
    if (count < 1) {
        return 1;
    }
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}
