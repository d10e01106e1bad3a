#ifndef KORVI_NYR_LIFECYCLE_H
#define KORVI_NYR_LIFECYCLE_H

/* Starting and stopping the research layer, its clock and version queries,
 * and the layer-wide state the other research modules read. */

#include <stdint.h>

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

#endif
