/*
 * POSIX thread start and join. Each thread runs through a wrapper that blocks termination signals
 * and then calls the slot's entry. With attributes, the stack size and affinity are applied. Then
 * either a FIFO real-time priority from the context's table is set, or low levels are moved to a
 * batch policy.
 */
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "sif.h"
#include "sif_layout_posix.h"
#include "sif_platform_posix.h"

namespace {

/* Every thread starts here: the process-level termination signals stay with
 * the host's own threads. */
void* pthread_wrapper_func(void* argument) {
    sif_thread_t* slot = static_cast<sif_thread_t*>(argument);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &blocked, NULL);
    // The entry receives the slot itself, its name and the user data stored before the thread was
    // created.
    slot->entry(slot, slot->name, slot->user_data);
    return NULL;
}

/* Releases a pthread attribute object on every path. */
class attr_guard {
public:
    attr_guard() : ok_(pthread_attr_init(&attr_) == 0) {}
    ~attr_guard() {
        if (ok_) {
            pthread_attr_destroy(&attr_);
        }
    }
    attr_guard(const attr_guard&) = delete;
    attr_guard& operator=(const attr_guard&) = delete;
    bool ok() const { return ok_; }
    pthread_attr_t* get() { return &attr_; }

private:
    pthread_attr_t attr_;
    bool ok_;
};

bool start_with_attributes(sif_context_t* context, sif_thread_t* slot, const sif_thread_attributes_t* attributes) {
    attr_guard attr;
    if (!attr.ok()) {
        return false;
    }
    // A stack size of 0 keeps the system default.
    if (attributes->stack_size != 0 && pthread_attr_setstacksize(attr.get(), attributes->stack_size) != 0) {
        return false;
    }
    if (attributes->affinity_mask != SIF_AFFINITY_ANY &&
        !sif_platform_apply_affinity(attr.get(), attributes->affinity_mask, context->cpu_count)) {
        return false;
    }
    const uint32_t level = attributes->priority_level;
    // The FIFO path is taken only for a real-time request by the root user; every other request
    // falls through to a normal start.
    if (attributes->realtime == 1 && getuid() == 0) {
        struct sched_param param;
        int policy = 0;
        if (pthread_attr_setinheritsched(attr.get(), PTHREAD_EXPLICIT_SCHED) != 0 ||
            pthread_attr_setschedpolicy(attr.get(), SCHED_FIFO) != 0 ||
            sif_platform_caller_sched(&policy, &param) != 0) {
            return false;
        }
        // The level picks the FIFO priority from the context's table, and the other parameters
        // come from the calling thread.
        param.sched_priority = context->system.priority_table[level];
        if (pthread_attr_setschedparam(attr.get(), &param) != 0) {
            return false;
        }
        return pthread_create(&slot->handle, attr.get(), pthread_wrapper_func, slot) == 0;
    }
    if (pthread_create(&slot->handle, attr.get(), pthread_wrapper_func, slot) != 0) {
        return false;
    }
    // Levels 0 to 2 are moved to batch after the thread has started, and only when the caller's
    // scheduling parameters could be read.
    if (level <= 2) {
        struct sched_param param;
        int policy = 0;
        if (sif_platform_caller_sched(&policy, &param) == 0) {
            sif_platform_lower_to_batch(slot->handle);
        }
    }
    return true;
}

}  // namespace

bool sif_system_thread_start(sif_context_t* context, sif_thread_t* slot, const sif_thread_attributes_t* attributes) {
    // Without attributes, the thread starts with the system defaults.
    return attributes == NULL ? pthread_create(&slot->handle, NULL, pthread_wrapper_func, slot) == 0
                              : start_with_attributes(context, slot, attributes);
}

void sif_system_thread_join(sif_thread_t* slot) { pthread_join(slot->handle, NULL); }
