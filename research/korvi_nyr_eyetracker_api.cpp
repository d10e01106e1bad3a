// The research interface's entry points that hand out eye tracker objects and
// read what they hold.

#include "korvi_nyr_eyetracker_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_trackers_internal.h"
#include "korvi_time.h"

namespace {

// Discovery gets this long after initialisation to find the first trackers.
constexpr uint64_t kFirstDiscoveryMs = 2000;

}  // namespace

KorviNyrStatus korvi_nyr_find_all_eyetrackers(KorviNyrEyeTracker** eyetrackers, int32_t capacity, int32_t* count) {
    const uint64_t now = get_time_ms();
    if (!korvi_nyr_is_initialized()) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    if (count == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    // Measured from initialisation. Example: called 500 ms after it, since is 500 and the call
    // sleeps 1500 ms; from 2000 ms on it does not sleep.
    const uint64_t since = now - korvi_nyr_initialization_time_ms();
    if (since < kFirstDiscoveryMs) sleep_ms(kFirstDiscoveryMs - since);
    // A capacity of 0 or below asks only for the count; count covers every OK tracker, even those
    // that did not fit.
    eyetrackercache_get_eyetrackers(capacity > 0 ? eyetrackers : nullptr, capacity, count);
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus korvi_nyr_get_eyetracker(const char* address, KorviNyrEyeTracker** eyetracker) {
    if (!korvi_nyr_is_initialized()) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    if (address == nullptr || eyetracker == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    *eyetracker = nullptr;
    KorviNyrEyeTracker* found = eyetrackercache_create_or_get_by_address(address);
    if (found == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    // A fresh check, whose end is waited for.
    eyetracker_set_status(found, KORVI_NYR_STATUS_UNINITIALIZED);
    const KorviNyrStatus status = eyetracker_wait_for_check(found);
    // Only an OK tracker is handed out; any other status leaves the output null and is returned.
    if (status == KORVI_NYR_STATUS_OK) *eyetracker = found;
    return status;
}

KorviNyrStatus korvi_nyr_get_property(KorviNyrEyeTracker* eyetracker, int32_t index, char* buffer) {
    // Only the five property indexes are accepted; the reading itself cannot fail.
    if (eyetracker == nullptr || buffer == nullptr || index < KORVI_NYR_PROPERTY_ADDRESS ||
        index > KORVI_NYR_PROPERTY_FIRMWARE_VERSION)
        return KORVI_NYR_STATUS_INVALID_PARAMETER;
    eyetracker_get_property(eyetracker, index, buffer);
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus korvi_nyr_get_capabilities(KorviNyrEyeTracker* eyetracker, KorviNyrCapabilities* capabilities) {
    if (eyetracker == nullptr || capabilities == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    eyetracker_get_capabilities(eyetracker, capabilities);
    return KORVI_NYR_STATUS_OK;
}
