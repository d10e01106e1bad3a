#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "sif.h"
#include "sif_layout_win.h"

namespace {

int32_t online_processors() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    if (info.dwNumberOfProcessors < 1) {
        return 1;
    }
    return info.dwNumberOfProcessors > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.dwNumberOfProcessors);
}

}  // namespace

/* The random provider is not acquired here: nothing draws random bytes while
 * a tracker or device is created, so a missing provider must not fail them
 * (sif_get_random_data acquires it on first use). */
extern "C" sif_context_t* sif_context_create(int32_t mutex_count, int32_t event_count, int32_t thread_count,
                                             void* storage, uint64_t storage_size) {
    const uint64_t needed = sif_context_required_size(mutex_count, event_count, thread_count);
    if (needed == 0) {
        return NULL;
    }
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) {
        return NULL;
    }
    int32_t owned = 0;
    unsigned char* block = sif_layout::place_block(storage, storage_size, needed, &owned);
    if (block == NULL) {
        return NULL;
    }

    sif_context_t* context = reinterpret_cast<sif_context_t*>(block);
    sif_layout::assign_pools(context, block, mutex_count, event_count);
    InitializeCriticalSection(&context->lock);
    context->crypto_provider = 0;
    context->frequency = frequency.QuadPart;
    context->size = needed;
    context->mutex_count = mutex_count;
    context->event_count = event_count;
    context->thread_count = thread_count;
    context->cpu_count = online_processors();
    context->owned = owned;
    return context;
}

extern "C" void sif_context_destroy(sif_context_t* context) {
    if (context == NULL) {
        return;
    }
    /* Slim locks and condition variables hold no system resources. */
    if (context->crypto_provider != 0) {
        CryptReleaseContext(context->crypto_provider, 0);
    }
    DeleteCriticalSection(&context->lock);
    if (context->owned) {
        free(context);
    }
}

extern "C" uint64_t sif_context_get_size(const sif_context_t* context) { return context != NULL ? context->size : 0; }

extern "C" int32_t sif_get_cpu_count(sif_context_t* context) { return context != NULL ? context->cpu_count : 0; }
