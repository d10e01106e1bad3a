#include <windows.h>

#include "sif.h"
#include "sif_layout_win.h"

/* The random provider is not acquired here: nothing draws random bytes while
 * a tracker or device is created, so a missing provider must not fail them
 * (sif_get_random_data acquires it on first use). */
bool sif_system_context_open(sif_context_t* context) {
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) {
        return false;
    }
    InitializeCriticalSection(&context->lock);
    context->system.crypto_provider = 0;
    context->system.frequency = frequency.QuadPart;
    return true;
}

void sif_system_context_close(sif_context_t* context) {
    if (context->system.crypto_provider != 0) {
        CryptReleaseContext(context->system.crypto_provider, 0);
    }
    DeleteCriticalSection(&context->lock);
}

int32_t sif_system_cpu_count() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    if (info.dwNumberOfProcessors < 1) {
        return 1;
    }
    return info.dwNumberOfProcessors > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.dwNumberOfProcessors);
}
