// The factory steps every platform shares: the storage check and the signal
// transport, whose class is the platform's.
#include <new>
#include <stdint.h>
#include <string.h>

#include "transport.h"
#include "transport_factory_internal.h"
#include "transport_log.h"
#if defined(_WIN32)
#include "transport_signal_win.h"
#else
#include "transport_signal_posix.h"
#endif

// Passed as the file argument of every log line from this file.
static const char* const kFile = "transport";

// The storage check in transport_storage_aligned only tests for 8-byte alignment, so the signal
// class must need no more than that.
static_assert(alignof(transport_signal_t) <= TRANSPORT_STORAGE_ALIGNMENT, "storage alignment too weak");

// Example: an address ending in 0x...08 passes, while one ending in 0x...0c fails.
bool transport_storage_aligned(const void* storage) {
    return reinterpret_cast<uintptr_t>(storage) % TRANSPORT_STORAGE_ALIGNMENT == 0;
}

transport_error_t transport_signal_create(transport_t** out, void* storage, size_t storage_size,
                                          transport_log_callback_t log_callback, void* log_user) {
    // With no callback there is nothing to log through, so this failure is silent, unlike the
    // later checks.
    if (log_callback == nullptr) {
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    if (out == nullptr || storage == nullptr || !transport_storage_aligned(storage)) {
        transport_log_failure(log_callback, log_user, kFile, __LINE__, TRANSPORT_ERROR_INVALID_PARAMETER,
                              "transport_signal_create");
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    // The size is checked against the documented signal storage size, and a shortfall is logged as
    // BUFFER_TOO_SMALL.
    if (storage_size < TRANSPORT_SIGNAL_STORAGE_SIZE) {
        transport_log_failure(log_callback, log_user, kFile, __LINE__, TRANSPORT_ERROR_BUFFER_TOO_SMALL,
                              "transport_signal_create");
        return TRANSPORT_ERROR_BUFFER_TOO_SMALL;
    }
    // Zeroing the object's bytes before constructing it in place means any member its constructor
    // leaves unset reads as zero.
    memset(storage, 0, sizeof(transport_signal_t));
    transport_signal_t* transport = new (storage) transport_signal_t();
    // These fields are set after construction because the base constructor sets both to null.
    transport->log_callback = log_callback;
    transport->log_user = log_user;
    *out = transport;
    return TRANSPORT_ERROR_NO_ERROR;
}
