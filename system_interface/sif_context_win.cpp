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

} // namespace

extern "C" uint64_t sif_context_required_size(int32_t mutex_count, int32_t event_count, int32_t thread_count) {
    if (mutex_count < 0 || event_count < 0 || thread_count < 0) {
        return 0;
    }
    return sif_layout::block_size(static_cast<uint64_t>(mutex_count), static_cast<uint64_t>(event_count),
                                  static_cast<uint64_t>(thread_count));
}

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
    unsigned char* block = NULL;
    int32_t owned = 0;
    if (storage != NULL) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(storage);
        const uint64_t padding = sif_layout::align_up(start, sif_layout::block_alignment) - start;
        if (storage_size < padding || storage_size - padding < needed) {
            return NULL;
        }
        block = static_cast<unsigned char*>(storage) + padding;
        memset(block, 0, needed);
    } else {
        if (needed > SIZE_MAX) {
            return NULL;
        }
        block = static_cast<unsigned char*>(calloc(1, static_cast<size_t>(needed)));
        if (block == NULL) {
            return NULL;
        }
        owned = 1;
    }

    sif_context_t* context = reinterpret_cast<sif_context_t*>(block);
    context->mutexes = reinterpret_cast<sif_mutex_t*>(block + sif_layout::mutexes_offset());
    context->events = reinterpret_cast<sif_event_t*>(block + sif_layout::events_offset(mutex_count));
    context->threads = reinterpret_cast<sif_thread_t*>(block + sif_layout::threads_offset(mutex_count, event_count));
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

extern "C" uint64_t sif_context_get_size(const sif_context_t* context) {
    return context != NULL ? context->size : 0;
}

extern "C" int32_t sif_get_cpu_count(sif_context_t* context) {
    return context != NULL ? context->cpu_count : 0;
}
