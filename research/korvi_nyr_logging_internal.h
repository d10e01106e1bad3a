#ifndef KORVI_NYR_LOGGING_INTERNAL_H
#define KORVI_NYR_LOGGING_INTERNAL_H

/* How the layer, the engine and the firmware-upgrade library hand their lines
 * to the registered logger. */

#include <stdint.h>

#include "korvi_api.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest line the layer formats itself, terminating zero included; longer
 * lines are cut. */
#define KORVI_NYR_LOG_LINE_SIZE 1024

/* The layer's own line. Levels used: 0 failures; 1 warnings (a plug-in
 * library named in the address file, a failed resolution, a build without a
 * multicast DNS core); 2 connection events; 3 debug lines (gaze samples out
 * of order, time synchronisation packages left out of the fit). */
void log_message(int32_t level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* The engine's log function (the log record handed to korvi_api_create). */
void flow_core_log_callback(void* user_data, korvi_log_level_t level, const char* text);

/* The firmware-upgrade library's log function: source 2, level 2. */
void fwupgrade_log_callback(void* user_data, const char* text);

/* The log record given to the engine: no user data, flow_core_log_callback. */
extern const korvi_custom_log_t korvi_nyr_flow_core_log;

/* Drops the registered logger; the caller holds the logger-call mutex. */
void korvi_nyr_forget_logger(void);

#ifdef __cplusplus
}
#endif

#endif
