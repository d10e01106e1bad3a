#ifndef KORVI_DEVICE_ENTRY_H
#define KORVI_DEVICE_ENTRY_H

/* How every engine entry point that works under the API mutex opens, written
 * once: a NULL device is an invalid parameter (not logged, there is no sink);
 * a failed argument check a logged invalid parameter; then the callback
 * refusal of device_entry_check; then the API mutex, held to the end of the
 * entry's scope. */

#include "device.h"
#include "failure_log.h"
#include "sif_lock.h"
#include "thread_annotations.h"

class KORVI_SCOPED_CAPABILITY device_entry {
public:
    /* The API mutex is taken only when the entry opens, a lock held on one
     * path alone, which the analysis cannot follow; a refused entry returns
     * its refusal at once, before touching anything the mutex guards. */
    device_entry(korvi_device_t* device, const char* function, bool arguments_valid)
        KORVI_ACQUIRE(device->api_mutex) KORVI_NO_THREAD_SAFETY_ANALYSIS : held_(NULL),
                                                                           refusal_(KORVI_ERROR_NO_ERROR) {
        if (device == NULL) {
            refusal_ = KORVI_ERROR_INVALID_PARAMETER;
        } else if (!arguments_valid) {
            refusal_ = KORVI_LOG_FAILURE(device->api, KORVI_ERROR_INVALID_PARAMETER, function);
        } else {
            refusal_ = device_entry_check(device, function);
        }
        if (refusal_ == KORVI_ERROR_NO_ERROR) {
            held_ = device->api_mutex;
            sif_mutex_lock(held_);
        }
    }
    ~device_entry() KORVI_RELEASE() KORVI_NO_THREAD_SAFETY_ANALYSIS {
        if (held_ != NULL) sif_mutex_unlock(held_);
    }
    /* Whether the entry point must return refusal() at once. */
    bool refused() const { return refusal_ != KORVI_ERROR_NO_ERROR; }
    korvi_error_t refusal() const { return refusal_; }
    device_entry(const device_entry&) = delete;
    device_entry& operator=(const device_entry&) = delete;

private:
    sif_mutex_t* held_;
    korvi_error_t refusal_;
};

/* The query and request entry points' shape: the entry, then the work, whose
 * non-zero result is logged once under the entry point's name. The work runs
 * with the API mutex held; a lambda body is checked apart from its caller, so
 * work that needs the mutex named opens with device_entry itself. */
template <typename Work>
korvi_error_t device_call(korvi_device_t* device, const char* function, bool arguments_valid, Work&& work) {
    device_entry entry(device, function, arguments_valid);
    if (entry.refused()) {
        return entry.refusal();
    }
    return KORVI_LOG_FAILURE(device->api, work(), function);
}

/* The map of the requests that name one device refusal as it is (`kept`
 * becomes `kept_as`): a lost device is a connection failure, anything else
 * internal. */
inline korvi_error_t device_result_keeping(tracker_error_t error, tracker_error_t kept, korvi_error_t kept_as) {
    if (error == TRACKER_ERROR_NO_ERROR) {
        return KORVI_ERROR_NO_ERROR;
    }
    if (error == kept) {
        return kept_as;
    }
    return error == TRACKER_ERROR_CONNECTION_FAILED || error == TRACKER_ERROR_FIRMWARE_NO_RESPONSE
               ? KORVI_ERROR_CONNECTION_FAILED
               : KORVI_ERROR_INTERNAL;
}

#endif
