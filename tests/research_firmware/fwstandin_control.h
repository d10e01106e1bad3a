#ifndef KORVI_FWSTANDIN_CONTROL_H
#define KORVI_FWSTANDIN_CONTROL_H

/* The stand-in firmware-upgrade library's test-only control record, reached
 * through its exported fwstandin_control(). A package is a text of three
 * lines: first, second, version; the device's metadata comes from here, and
 * a successful upgrade takes over the package's version. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FWSTANDIN_TEXT_SIZE 512
#define FWSTANDIN_LOG_SIZE 4096

typedef struct fwstandin_control_t {
    char device_first[FWSTANDIN_TEXT_SIZE];
    char device_second[FWSTANDIN_TEXT_SIZE];
    char device_version[FWSTANDIN_TEXT_SIZE];
    /* Non-zero: every metadata text is filled to its last byte, unterminated. */
    int32_t unterminated;
    /* Codes the five functions answer (0: success). */
    int32_t create_code;
    int32_t device_metadata_code;
    int32_t package_metadata_code;
    int32_t upgrade_code;
    /* What happened: one line per call ("create <address>", "destroy",
     * "upgrade <size>", "device metadata", "package metadata"). */
    char calls[FWSTANDIN_LOG_SIZE];
    int32_t live_contexts;
} fwstandin_control_t;

typedef fwstandin_control_t* (*fwstandin_control_function_t)(void);

#ifdef __cplusplus
}
#endif

#endif
