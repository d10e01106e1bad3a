// Firmware upgrade and package check of an eye tracker: the library is loaded
// for each call, the work runs on the tracker's task thread while the caller
// waits.
#include "korvi_nyr_firmware_upgrade.h"

#include <string.h>

#include "korvi_device.h"
#include "korvi_nyr_check.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_firmware_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_trackers_internal.h"
#include "korvi_time.h"

namespace {

struct upgrade_call_t {
    char address[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    const void* package;
    size_t size;
    const fwupgrade_library_t* library;
    KorviNyrPackageCompatibility* compatibility;  // the check only
};

// 401 for a refused model. The serial number kept from the last successful
// check is compared whatever the tracker's status now is; a tracker never
// connected has none and passes.
KorviNyrStatus refuse_model(KorviNyrEyeTracker* eyetracker) {
    char serial_number[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER, serial_number);
    return fwupgrade_serial_refused(serial_number) ? KORVI_NYR_STATUS_FWUPGRADE_NOT_SUPPORTED : KORVI_NYR_STATUS_OK;
}

KorviNyrStatus check_on_task_thread(void* argument) {
    auto* call = static_cast<upgrade_call_t*>(argument);
    return fwupgrade_run_check(call->library, call->address, call->package, call->size, call->compatibility);
}

KorviNyrStatus upgrade_on_task_thread(void* argument) {
    auto* call = static_cast<upgrade_call_t*>(argument);
    return fwupgrade_run_upgrade(call->library, call->address, call->package, call->size);
}

// Task thread, tracker connected: the tracker's subscriptions, pump and time
// synchronisation are taken down with its engine device, as for a lost
// device, so nothing uses the device while the library rewrites it; the
// connection checks afterwards connect and subscribe again.
KorviNyrStatus upgrade_with_device_released(KorviNyrEyeTracker* eyetracker, korvi_device_t** device, void* argument) {
    auto* call = static_cast<upgrade_call_t*>(argument);
    subscription_destroy_context(eyetracker, device);
    sleep_ms(fwupgrade_waits.released);
    const KorviNyrStatus status = upgrade_on_task_thread(call);
    if (status != KORVI_NYR_STATUS_OK) return status;
    for (int32_t probe = 0; probe < fwupgrade_waits.probes; ++probe) {
        sleep_ms(fwupgrade_waits.probe);
        korvi_device_t* reached = nullptr;
        if (korvi_device_create(fc_api_context, call->address, &reached) == KORVI_ERROR_NO_ERROR) {
            korvi_device_destroy(reached);
            break;
        }
    }
    sleep_ms(fwupgrade_waits.after_probes);
    return status;
}

// Restarts the connection check until the tracker is connected again.
void wait_for_reconnection(KorviNyrEyeTracker* eyetracker) {
    for (int32_t check = 0; check < fwupgrade_waits.checks; ++check) {
        eyetracker_set_status(eyetracker, KORVI_NYR_STATUS_UNINITIALIZED);
        eyetracker_ensure_initialized(eyetracker);
        if (eyetracker_get_status(eyetracker) == KORVI_NYR_STATUS_OK) return;
        sleep_ms(fwupgrade_waits.between_checks);
    }
}

KorviNyrStatus prepare(KorviNyrEyeTracker* eyetracker, const void* package, size_t size, int with_upgrade,
                       fwupgrade_library_t* library, upgrade_call_t* call) {
    const KorviNyrStatus refused = refuse_model(eyetracker);
    if (refused != KORVI_NYR_STATUS_OK) return refused;
    const KorviNyrStatus opened = fwupgrade_library_open(with_upgrade, library);
    if (opened != KORVI_NYR_STATUS_OK) return opened;
    memset(call, 0, sizeof *call);
    eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_ADDRESS, call->address);
    call->package = package;
    call->size = size;
    call->library = library;
    return KORVI_NYR_STATUS_OK;
}

// The checks both entry points open with: 16 before initialisation, 10 for
// a missing tracker, package or out record, or an empty package.
KorviNyrStatus entry_check(KorviNyrEyeTracker* eyetracker, const void* package, size_t size, const void* out) {
    if (!korvi_nyr_is_initialized()) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    const KorviNyrStatus checked = check_eyetracker(eyetracker, 2, package, out);
    if (checked != KORVI_NYR_STATUS_OK) return checked;
    return size == 0 ? KORVI_NYR_STATUS_INVALID_PARAMETER : KORVI_NYR_STATUS_OK;
}

}  // namespace

KORVI_NYR_API KorviNyrStatus korvi_nyr_upgrade_firmware(KorviNyrEyeTracker* eyetracker, const void* package,
                                                        size_t size) {
    const KorviNyrStatus checked = entry_check(eyetracker, package, size, package);
    if (checked != KORVI_NYR_STATUS_OK) return checked;
    fwupgrade_library_t library;
    upgrade_call_t call;
    KorviNyrStatus status = prepare(eyetracker, package, size, 1, &library, &call);
    if (status != KORVI_NYR_STATUS_OK) return status;
    if (eyetracker_get_status(eyetracker) == KORVI_NYR_STATUS_UNINITIALIZED) {
        status = eyetracker_call_no_context(eyetracker, upgrade_on_task_thread, &call, 1);
    } else {
        status = eyetracker_call(eyetracker, upgrade_with_device_released, &call, 1);
        if (status == KORVI_NYR_STATUS_OK) wait_for_reconnection(eyetracker);
    }
    fwupgrade_library_close(&library);
    return status;
}

KORVI_NYR_API KorviNyrStatus korvi_nyr_check_firmware_package_compatibility(
    KorviNyrEyeTracker* eyetracker, const void* package, size_t size, KorviNyrPackageCompatibility* compatibility) {
    const KorviNyrStatus checked = entry_check(eyetracker, package, size, compatibility);
    if (checked != KORVI_NYR_STATUS_OK) return checked;
    fwupgrade_library_t library;
    upgrade_call_t call;
    KorviNyrStatus status = prepare(eyetracker, package, size, 0, &library, &call);
    if (status != KORVI_NYR_STATUS_OK) return status;
    call.compatibility = compatibility;
    status = eyetracker_call_no_context(eyetracker, check_on_task_thread, &call, 1);
    fwupgrade_library_close(&library);
    return status;
}
