#ifndef KORVI_NYR_FIRMWARE_INTERNAL_H
#define KORVI_NYR_FIRMWARE_INTERNAL_H

/* The pieces of the firmware upgrade that need no tracker object: the
 * firmware-upgrade library's five functions as this layer calls them, loading
 * and unloading it, the refused models, the version comparison and the two
 * procedures run on the tracker's task thread. */

#include <stddef.h>
#include <stdint.h>

#include "korvi_lib.h"
#include "korvi_nyr_firmware_upgrade.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library's log record, handed to it when a context is made. */
typedef struct fwupgrade_log_t {
    void* user_data;
    void (*log)(void* user_data, const char* text);
} fwupgrade_log_t;

/* Each returns 0 or a library code 1..11 (any other value is taken as the
 * library's internal failure). Texts are KORVI_NYR_FIRMWARE_TEXT_SIZE
 * characters; this layer terminates them itself. */
typedef int32_t (*fwupgrade_context_create_t)(void** context, const char* address, void* reserved,
                                              const fwupgrade_log_t* log);
typedef int32_t (*fwupgrade_context_destroy_t)(void* context);
typedef int32_t (*fwupgrade_upgrade_firmware_t)(void* context, const void* package, size_t size, void* reserved);
typedef int32_t (*fwupgrade_get_eye_tracker_metadata_t)(void* context, char* first, char* second, char* version);
typedef int32_t (*fwupgrade_get_package_metadata_t)(const void* package, size_t size, char* first, char* second,
                                                    char* version);

/* The file name the library is loaded by, from the loader's search path. */
extern const char* const fwupgrade_library_file_name;

/* The library's library code for a package that does not suit the device. */
#define FWUPGRADE_CODE_PACKAGE_DEVICE_MISMATCH 6

typedef struct fwupgrade_library_t {
    korvi_lib_t* handle;
    fwupgrade_context_create_t context_create;
    fwupgrade_context_destroy_t context_destroy;
    fwupgrade_upgrade_firmware_t upgrade_firmware; /* none for the check alone */
    fwupgrade_get_eye_tracker_metadata_t get_eye_tracker_metadata;
    fwupgrade_get_package_metadata_t get_package_metadata;
} fwupgrade_library_t;

/* Loads the library and looks its functions up (the upgrade function only
 * when `with_upgrade`): 11 when it cannot be loaded, 1 (library unloaded
 * again) when a function is missing, else 0. */
KorviNyrStatus fwupgrade_library_open(int with_upgrade, fwupgrade_library_t* library);
void fwupgrade_library_close(fwupgrade_library_t* library);

/* 1 when the serial number begins with a refused model's prefix. */
int fwupgrade_serial_refused(const char* serial_number);

/* Reads "major.minor.revision" as three integers, each within int32's range
 * (leading blanks and signs accepted, text after the revision ignored); 0
 * when it does not parse. */
int fwupgrade_parse_version(const char* text, int32_t version[3]);
/* KORVI_NYR_FIRMWARE_VERSION_*: how version `a` stands to `b`; equal texts
 * are the same, a text that does not parse makes them not comparable. */
int32_t fwupgrade_compare_versions(const char* a, const char* b);

/* The device's and the package's metadata compared into `out`; the library
 * code of the first failing metadata call, else 0. */
int32_t fwupgrade_check_package(const fwupgrade_library_t* library, void* context, const void* package, size_t size,
                                KorviNyrPackageCompatibility* out);

/* A context for the device at `address`; the status of the check or of the
 * upgrade (converted library codes). The upgrade refuses an unsuitable
 * package with 405 and waits `settle` before it releases the context. */
KorviNyrStatus fwupgrade_run_check(const fwupgrade_library_t* library, const char* address, const void* package,
                                   size_t size, KorviNyrPackageCompatibility* out);
KorviNyrStatus fwupgrade_run_upgrade(const fwupgrade_library_t* library, const char* address, const void* package,
                                     size_t size);

/* The fixed waits of an upgrade, in milliseconds. Tests shorten them. */
typedef struct fwupgrade_waits_t {
    uint32_t settle;         /* after the library's upgrade, before its context goes: 2000 */
    uint32_t released;       /* after the engine device was released: 2000 */
    uint32_t probe;          /* before each reconnection probe: 1000 */
    int32_t probes;          /* reconnection probes at most: 20 */
    uint32_t after_probes;   /* after the probes: 2000 */
    uint32_t between_checks; /* between the restarted connection checks: 1000 */
    int32_t checks;          /* restarted connection checks at most: 20 */
} fwupgrade_waits_t;
extern fwupgrade_waits_t fwupgrade_waits;

#ifdef __cplusplus
}
#endif

#endif
