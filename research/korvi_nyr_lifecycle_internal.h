#ifndef KORVI_NYR_LIFECYCLE_INTERNAL_H
#define KORVI_NYR_LIFECYCLE_INTERNAL_H

/* The layer-wide state the research modules read, and the module row of the
 * engine API context. */

#include <stdint.h>

#include "korvi_api.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_types.h"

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
