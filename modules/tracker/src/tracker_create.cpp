// Creation and destruction of trackers: the class follows from the URL's
// scheme and is built in the caller's memory.
#include <new>
#include <stdint.h>
#include <string.h>

#include "tracker.h"
#include "tracker_custom.h"
#include "tracker_ktp.h"
#include "tracker_log.h"

// These checks let build's size test fail only on areas smaller than TRACKER_MEMORY_SIZE: either
// class fits any area of that size aligned to TRACKER_MEMORY_ALIGNMENT.
static_assert(sizeof(tracker_ktp_t) <= TRACKER_MEMORY_SIZE, "the wire-protocol tracker must fit the engine's area");
static_assert(sizeof(tracker_custom_t) <= TRACKER_MEMORY_SIZE, "the plug-in tracker must fit the engine's area");
static_assert(alignof(tracker_ktp_t) <= TRACKER_MEMORY_ALIGNMENT, "the wire-protocol tracker needs more alignment");
static_assert(alignof(tracker_custom_t) <= TRACKER_MEMORY_ALIGNMENT, "the plug-in tracker needs more alignment");

namespace {

const char kSourceName[] = "tracker";

// Logs the error under this file's source name, "tracker_create" and the calling line, and yields
// the error.
#define TRACKER_CREATE_FAILED(log, error) logged_error_ex((log), (error), kSourceName, "tracker_create", __LINE__)

bool has_scheme(const char* url, const char* scheme) { return strncmp(url, scheme, strlen(scheme)) == 0; }

// Zeroes the object's bytes, constructs it and initialises it, which connects.
template <class T>
tracker_error_t build(tracker_t** out, const tracker_config_t* config, const tracker_custom_alloc_t* alloc,
                      const tracker_custom_log_t* log, void* memory, size_t memory_size,
                      tracker_on_connected_t on_connected, void* user_data) {
    // The size is checked before the memory is written.
    if (memory_size < sizeof(T)) return TRACKER_CREATE_FAILED(log, TRACKER_ERROR_BUFFER_TOO_SMALL);
    memset(memory, 0, sizeof(T));
    // The bytes are zeroed before construction, so members the constructor leaves alone start at
    // zero.
    T* tracker = new (memory) T();
    const tracker_error_t result = tracker->initialize(config, alloc, log, on_connected, user_data);
    if (result != TRACKER_ERROR_NO_ERROR) {
        // initialize has already undone its connection: no terminate.
        tracker->~T();
        return TRACKER_CREATE_FAILED(log, result);
    }
    *out = tracker;
    return TRACKER_ERROR_NO_ERROR;
}

}  // namespace

tracker_error_t tracker_create(tracker_t** out, const tracker_config_t* config, const tracker_custom_alloc_t* alloc,
                               const tracker_custom_log_t* log, void* memory, size_t memory_size,
                               tracker_on_connected_t on_connected, void* user_data) {
    if (!out || !config || !memory) return TRACKER_CREATE_FAILED(log, TRACKER_ERROR_INVALID_PARAMETER);
    // Building an object in memory that is not aligned for it is undefined.
    if (reinterpret_cast<uintptr_t>(memory) % TRACKER_MEMORY_ALIGNMENT != 0)
        return TRACKER_CREATE_FAILED(log, TRACKER_ERROR_INVALID_PARAMETER);
    const char* url = config->url;
    // Both wire-protocol schemes build the same class.
    if (has_scheme(url, "korvi-ktp://") || has_scheme(url, "vam-tcp://"))
        return build<tracker_ktp_t>(out, config, alloc, log, memory, memory_size, on_connected, user_data);
    if (has_scheme(url, "korvi-custom://"))
        return build<tracker_custom_t>(out, config, alloc, log, memory, memory_size, on_connected, user_data);
    // An unknown scheme is answered without a log line, unlike the failures above.
    return TRACKER_ERROR_INVALID_PARAMETER;
}

tracker_error_t tracker_destroy(tracker_t* tracker) {
    // A null tracker is answered with TRACKER_ERROR_INTERNAL.
    if (!tracker) return TRACKER_ERROR_INTERNAL;
    // terminate runs before the destructor. Its result is not passed on, and the memory stays the
    // caller's.
    tracker->terminate();
    tracker->~tracker_t();
    return TRACKER_ERROR_NO_ERROR;
}
