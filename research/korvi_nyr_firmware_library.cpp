// The firmware-upgrade library: loaded by name for each call, its functions
// looked up by name, and the check and upgrade procedures it takes part in.
// Nothing the library writes is trusted to be terminated.
#include <string.h>

#include "korvi_nyr_firmware_internal.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_status.h"
#include "korvi_time.h"
#include "text_copy.h"

#if defined(_WIN32)
const char* const fwupgrade_library_file_name = "korvi_firmware_upgrade.dll";
#elif defined(__APPLE__)
const char* const fwupgrade_library_file_name = "libkorvi_firmware_upgrade.dylib";
#else
const char* const fwupgrade_library_file_name = "libkorvi_firmware_upgrade.so";
#endif

// Values follow the field order: settle 2000, released 2000, probe 1000, probes 20, after_probes
// 2000, between_checks 1000, checks 20; so the reconnection probes alone can take up to 20 × 1000
// ms = 20 s.
fwupgrade_waits_t fwupgrade_waits = {2000, 2000, 1000, 20, 2000, 1000, 20};

namespace {

// Lines of the library reach the layer's logger (source 2, level 2).
const fwupgrade_log_t kLibraryLog = {nullptr, fwupgrade_log_callback};

// The three metadata texts of one side, terminated whatever the library did.
struct metadata {
    char first[KORVI_NYR_FIRMWARE_TEXT_SIZE];
    char second[KORVI_NYR_FIRMWARE_TEXT_SIZE];
    char version[KORVI_NYR_FIRMWARE_TEXT_SIZE];

    // Zeroing first means an array the library never writes reads as an empty text.
    metadata() { memset(this, 0, sizeof *this); }
    // Writing '\0' into each array's last slot keeps strcmp and korvi_copy_text inside the array
    // even when the library filled all KORVI_NYR_FIRMWARE_TEXT_SIZE characters.
    void terminate() {
        first[KORVI_NYR_FIRMWARE_TEXT_SIZE - 1] = '\0';
        second[KORVI_NYR_FIRMWARE_TEXT_SIZE - 1] = '\0';
        version[KORVI_NYR_FIRMWARE_TEXT_SIZE - 1] = '\0';
    }
};

template <typename Function>
bool look_up(korvi_lib_t* handle, const char* name, Function* out) {
    // A missing name leaves *out null as well as returning false, because the null address is
    // copied in.
    void* address = korvi_lib_function(handle, name);
    // Function and object pointers share a representation on every platform
    // this builds for; the copy avoids a cast between the two kinds.
    memcpy(out, &address, sizeof *out);
    return address != nullptr;
}

}  // namespace

KorviNyrStatus fwupgrade_library_open(int with_upgrade, fwupgrade_library_t* library) {
    // Zeroing up front means a failed load returns with every field null, and the upgrade function
    // stays null when with_upgrade is 0.
    memset(library, 0, sizeof *library);
    library->handle = korvi_lib_load(fwupgrade_library_file_name);
    if (library->handle == nullptr) return KORVI_NYR_STATUS_INVALID_OPERATION;
    korvi_lib_t* handle = library->handle;
    bool found = look_up(handle, "korvi_fwupgrade_context_create", &library->context_create);
    // look_up comes before "&& found", so every name is still looked up after an earlier miss.
    found = look_up(handle, "korvi_fwupgrade_context_destroy", &library->context_destroy) && found;
    if (with_upgrade) found = look_up(handle, "korvi_fwupgrade_upgrade_firmware", &library->upgrade_firmware) && found;
    found = look_up(handle, "korvi_fwupgrade_get_eye_tracker_metadata", &library->get_eye_tracker_metadata) && found;
    found = look_up(handle, "korvi_fwupgrade_get_package_metadata", &library->get_package_metadata) && found;
    // Closing here unloads and zeroes the record, so a caller given a failure status has nothing
    // to close.
    if (!found) {
        fwupgrade_library_close(library);
        return KORVI_NYR_STATUS_FATAL_ERROR;
    }
    return KORVI_NYR_STATUS_OK;
}

void fwupgrade_library_close(fwupgrade_library_t* library) {
    korvi_lib_free(library->handle);
    memset(library, 0, sizeof *library);
}

int32_t fwupgrade_check_package(const fwupgrade_library_t* library, void* context, const void* package, size_t size,
                                KorviNyrPackageCompatibility* out) {
    metadata device, offered;
    // Device metadata is read before the package's; the first nonzero code returns at once and
    // leaves out unwritten.
    int32_t code = library->get_eye_tracker_metadata(context, device.first, device.second, device.version);
    if (code != 0) return code;
    code = library->get_package_metadata(package, size, offered.first, offered.second, offered.version);
    if (code != 0) return code;
    device.terminate();
    offered.terminate();
    korvi_copy_text(out->device_firmware_version, sizeof out->device_firmware_version, device.version);
    korvi_copy_text(out->package_firmware_version, sizeof out->package_firmware_version, offered.version);
    // Compatible only when both the first and the second texts match exactly; versions are
    // compared only then, otherwise the relation is not comparable.
    const bool suits = strcmp(device.first, offered.first) == 0 && strcmp(device.second, offered.second) == 0;
    out->compatible = suits ? 1 : 0;
    out->version_relation =
        suits ? fwupgrade_compare_versions(device.version, offered.version) : KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE;
    return 0;
}

KorviNyrStatus fwupgrade_run_check(const fwupgrade_library_t* library, const char* address, const void* package,
                                   size_t size, KorviNyrPackageCompatibility* out) {
    void* context = nullptr;
    // When creation fails there is no context to destroy, so the converted code returns directly.
    int32_t code = library->context_create(&context, address, nullptr, &kLibraryLog);
    if (code != 0) return convert_fwupgrade_error_code(code);
    code = fwupgrade_check_package(library, context, package, size, out);
    // The destroy call's own code is ignored; the check's code is what gets converted.
    library->context_destroy(context);
    return convert_fwupgrade_error_code(code);
}

KorviNyrStatus fwupgrade_run_upgrade(const fwupgrade_library_t* library, const char* address, const void* package,
                                     size_t size) {
    void* context = nullptr;
    int32_t code = library->context_create(&context, address, nullptr, &kLibraryLog);
    if (code != 0) return convert_fwupgrade_error_code(code);
    KorviNyrPackageCompatibility compatibility;
    memset(&compatibility, 0, sizeof compatibility);
    code = fwupgrade_check_package(library, context, package, size, &compatibility);
    if (code != 0) {
        library->context_destroy(context);
        return convert_fwupgrade_error_code(code);
    }
    // An unsuitable package never reaches the library's upgrade; library code 6 stands in, which
    // converts to the package-mismatch status.
    code = compatibility.compatible ? library->upgrade_firmware(context, package, size, nullptr)
                                    : FWUPGRADE_CODE_PACKAGE_DEVICE_MISMATCH;
    // The settle wait runs whatever the upgrade answered, including a mismatch, and always before
    // the context is destroyed.
    sleep_ms(fwupgrade_waits.settle);
    library->context_destroy(context);
    return convert_fwupgrade_error_code(code);
}
