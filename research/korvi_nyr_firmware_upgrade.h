#ifndef KORVI_NYR_FIRMWARE_UPGRADE_H
#define KORVI_NYR_FIRMWARE_UPGRADE_H

/* Firmware upgrade of an eye tracker from a package in memory, and the check
 * whether a package suits the device. Both load the firmware-upgrade library
 * by file name on each call and unload it before they return: 11 when it
 * cannot be loaded, 1 when it lacks a function they need, 401 for a model
 * whose firmware this layer does not touch, 400..410 for the library's own
 * failures. Both answer 16 before initialisation and 10 for a missing tracker,
 * package or out record. The caller blocks while the tracker's task thread
 * does the work: an upgrade takes at least several seconds. */

#include <stddef.h>
#include <stdint.h>

#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KORVI_NYR_FIRMWARE_TEXT_SIZE 512

/* How the device's firmware version stands to the package's. */
enum {
    KORVI_NYR_FIRMWARE_VERSION_OLDER = 0,
    KORVI_NYR_FIRMWARE_VERSION_NEWER = 1,
    KORVI_NYR_FIRMWARE_VERSION_SAME = 2,
    KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE = 3
};

typedef struct KorviNyrPackageCompatibility {
    int32_t compatible; /* 1 yes, 0 no */
    char device_firmware_version[KORVI_NYR_FIRMWARE_TEXT_SIZE];
    char package_firmware_version[KORVI_NYR_FIRMWARE_TEXT_SIZE];
    int32_t version_relation; /* KORVI_NYR_FIRMWARE_VERSION_* */
} KorviNyrPackageCompatibility;

/* A package of the same or an older version is handed to the library like any
 * other; the library decides. A connected tracker's streams stop for the
 * upgrade and are taken up again by its connection checks afterwards. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_upgrade_firmware(KorviNyrEyeTracker* eyetracker, const void* package,
                                                        size_t size);
KORVI_NYR_API KorviNyrStatus korvi_nyr_check_firmware_package_compatibility(
    KorviNyrEyeTracker* eyetracker, const void* package, size_t size, KorviNyrPackageCompatibility* compatibility);

#ifdef __cplusplus
}
#endif

#endif
