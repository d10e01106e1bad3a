#ifndef KORVI_NYR_LOGGING_H
#define KORVI_NYR_LOGGING_H

/* Log lines of the research layer (source 1), the engine (source 0) and the
 * firmware-upgrade library (source 2). Every line is queued on the layer-wide
 * task thread, which hands it to the one registered logger; lines therefore
 * reach the logger in the order they were queued, never on the caller's
 * thread, and are dropped silently while the layer is not initialised. */

#include <stdint.h>

#include "korvi_nyr_types.h"

/* 10 for a missing logger, 11 while another one is registered, else 0.
 * Works before initialisation. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_logging_subscribe(KorviNyrLoggingCallback logger);
/* Removes the logger; always 0. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_logging_unsubscribe(void);

#endif
