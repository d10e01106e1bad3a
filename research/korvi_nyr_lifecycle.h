#ifndef KORVI_NYR_LIFECYCLE_H
#define KORVI_NYR_LIFECYCLE_H

/* Starting and stopping the research layer, its clock and version queries,
 * and the layer-wide state the other research modules read. */

#include <stdint.h>

#include "korvi_api.h"
#include "korvi_nyr_types.h"

/* 17 when already initialised. Otherwise runs the module initialisers in
 * order; when one fails, everything started so far is undone in reverse order,
 * the layer stays uninitialised and that step's status is returned, so a later
 * call can try again. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_initialize(void);

/* 16 when not initialised. Otherwise runs every module terminator in the
 * reverse order of the initialisers, leaves the layer uninitialised and
 * returns 0 or the first failure a terminator reported (the converted result
 * of destroying the engine API context among them). */
KORVI_NYR_API KorviNyrStatus korvi_nyr_terminate(void);

/* 16, 10 for a missing out-pointer, else the engine's system clock in
 * microseconds. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_system_time_stamp(int64_t* time_stamp_us);

/* 10 for a missing out-pointer, else 0 with 1.5.0.28; works before
 * initialisation. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_sdk_version(KorviNyrSDKVersion* version);

/* 16, 10, or the converted result of the engine's version query. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_get_fc_api_version(KorviNyrSDKVersion* version);

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the layer is initialised: every entry point but the five that work
 * before initialisation answers 16 while this is false. */
int korvi_nyr_is_initialized(void);

/* The engine API context every engine call of the layer passes (or a device
 * made from it); none while the layer is not running. */
extern korvi_api_t* fc_api_context;

/* get_time_ms() when korvi_nyr_initialize last finished successfully. */
uint64_t korvi_nyr_initialization_time_ms(void);

/* The engine's system clock whenever the engine API context exists, also
 * while the layer is still starting or stopping; 16 without a context, 10 for
 * a missing out-pointer. */
KorviNyrStatus korvi_nyr_read_system_clock(int64_t* time_stamp_us);

/* The module row that creates and destroys the engine API context, with the
 * layer's engine log record and no allocator of its own. */
KorviNyrStatus korvi_nyr_engine_context_initialize(void);
KorviNyrStatus korvi_nyr_engine_context_terminate(void);

#ifdef __cplusplus
}
#endif

#endif
