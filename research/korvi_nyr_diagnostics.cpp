// Fetching a diagnostics package from an eye tracker. The device work runs
// on the tracker's task thread while the caller waits; the caller's record
// is written there, and only while the caller waits.
#include "korvi_nyr_diagnostics.h"

#include <stdlib.h>
#include <string.h>

#include "korvi_capabilities_device.h"
#include "korvi_nyr_check.h"
#include "korvi_nyr_diagnostics_store_internal.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_status.h"
#include "korvi_nyr_streams.h"
#include "korvi_nyr_trackers_internal.h"

namespace {

// This model produces its diagnostics only while its gaze stream runs.
const char kGazeNeedingModel[] = "QM7B3";

struct fetch_t {
    KorviNyrDiagnosticsPackage* package;
    uint64_t capacity;    // 0 when the caller gave no buffer
    bool overflow;        // larger than the buffer, and not a size query
    bool out_of_memory;   // a size query whose copy could not be made
    unsigned char* kept;  // a size query's copy (heap)
    size_t kept_size;
};

void ignore_gaze(KorviNyrGazeData*, void*) {}

void receive_package(const void* data, size_t size, void* user_data) {
    auto* fetch = static_cast<fetch_t*>(user_data);
    KorviNyrDiagnosticsPackage* package = fetch->package;
    if (fetch->capacity >= size) {
        if (size > 0 && data != nullptr) memcpy(package->data, data, size);
    } else if (package->size != 0) {
        fetch->overflow = true;
    } else {
        free(fetch->kept);
        fetch->kept = static_cast<unsigned char*>(malloc(size));
        fetch->kept_size = fetch->kept != nullptr ? size : 0;
        if (fetch->kept != nullptr && data != nullptr) memcpy(fetch->kept, data, size);
        fetch->out_of_memory = fetch->kept == nullptr;
    }
    package->size = size;
}

// Task thread.
KorviNyrStatus fetch_package(KorviNyrEyeTracker*, korvi_device_t** device, void* argument) {
    auto* fetch = static_cast<fetch_t*>(argument);
    const KorviNyrDiagnosticsPackage* package = fetch->package;
    korvi_error_t result = KORVI_ERROR_NO_ERROR;
    if (package->include_images != 0) {
        // The device reads both values as unsigned: passed bit for bit.
        result = korvi_diagnostics_dump_images(*device, static_cast<uint32_t>(package->image_dump_first),
                                               static_cast<uint32_t>(package->image_dump_second));
    }
    if (result == KORVI_ERROR_NO_ERROR) {
        result =
            korvi_diagnostics_get_data(*device, static_cast<uint32_t>(package->include_images), receive_package, fetch);
    }
    if (fetch->overflow) return KORVI_NYR_STATUS_BUFFER_TOO_SMALL;
    if (result == KORVI_ERROR_NO_ERROR && fetch->out_of_memory) return KORVI_NYR_STATUS_FATAL_ERROR;
    return convert_fc_error_code(result);
}

// The package kept by a size query: 15 when the buffer is too small; the
// package goes either way.
KorviNyrStatus hand_out_kept(diagnostics_package_t* kept, KorviNyrDiagnosticsPackage* package, uint64_t capacity) {
    KorviNyrStatus status = KORVI_NYR_STATUS_BUFFER_TOO_SMALL;
    package->size = kept->size;
    if (capacity >= kept->size) {
        if (kept->size > 0) memcpy(package->data, kept->bytes, kept->size);
        status = KORVI_NYR_STATUS_OK;
    }
    diagnostics_package_free(kept);
    return status;
}

}  // namespace

KORVI_NYR_API KorviNyrStatus korvi_nyr_get_diagnostics_package(KorviNyrEyeTracker* eyetracker,
                                                               KorviNyrDiagnosticsPackage* package) {
    if (!korvi_nyr_is_initialized()) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    const KorviNyrStatus checked = check_eyetracker(eyetracker, 1, package);
    if (checked != KORVI_NYR_STATUS_OK) return checked;
    // Without a buffer nothing can be written, whatever the capacity says.
    const uint64_t capacity = package->data != nullptr ? package->capacity : 0;

    char address[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    char serial_number[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_ADDRESS, address);
    eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER, serial_number);

    if (capacity > 0) {
        diagnostics_package_t* kept = diagnostics_store_take(address);
        if (kept != nullptr) return hand_out_kept(kept, package, capacity);
    }

    const bool hold_gaze = strncmp(serial_number, kGazeNeedingModel, sizeof kGazeNeedingModel - 1) == 0;
    if (hold_gaze) {
        const KorviNyrStatus subscribed = korvi_nyr_subscribe_to_gaze_data(eyetracker, ignore_gaze, nullptr);
        if (subscribed != KORVI_NYR_STATUS_OK) return subscribed;
    }
    fetch_t fetch = {package, capacity, false, false, nullptr, 0};
    const KorviNyrStatus status = eyetracker_call(eyetracker, fetch_package, &fetch, 1);
    if (hold_gaze) korvi_nyr_unsubscribe_from_gaze_data(eyetracker, ignore_gaze);

    if (status == KORVI_NYR_STATUS_OK && fetch.kept != nullptr) {
        diagnostics_store_keep(address, fetch.kept, fetch.kept_size);
    } else {
        free(fetch.kept);
    }
    return status;
}
