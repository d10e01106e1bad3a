#ifndef KORVI_NYR_DIAGNOSTICS_H
#define KORVI_NYR_DIAGNOSTICS_H

/* A diagnostics package of an eye tracker, produced by the device.
 *
 * A size query (capacity 0, size 0) fetches the package, reports its size and
 * keeps it for the tracker's address, replacing any kept before; the next call
 * for that address with a capacity above 0 receives the kept package without
 * asking the device (15 with its size when the buffer is too small; the kept
 * package is dropped either way). Any other call asks the device: a package
 * larger than the capacity gives 15 with its size when the caller's size field
 * was not 0. A missing buffer counts as capacity 0. 16 before initialisation,
 * 10 for a missing tracker or record. */

#include <stdint.h>

#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KorviNyrDiagnosticsPackage {
    int32_t image_dump_first;  /* passed to the device's image dump */
    int32_t image_dump_second; /* passed to the device's image dump */
    int32_t include_images;    /* non-zero: the device dumps its images first */
    void* data;                /* caller memory or none */
    uint64_t capacity;         /* bytes at data */
    uint64_t size;             /* in: 0 for a size query; out: the package's size */
} KorviNyrDiagnosticsPackage;

KORVI_NYR_API KorviNyrStatus korvi_nyr_get_diagnostics_package(KorviNyrEyeTracker* eyetracker,
                                                               KorviNyrDiagnosticsPackage* package);

#ifdef __cplusplus
}
#endif

#endif
