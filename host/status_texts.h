#ifndef KORVI_HOST_STATUS_TEXTS_H
#define KORVI_HOST_STATUS_TEXTS_H

#include <stddef.h>

#include "korvi_nyr_types.h"

/* Room the status text buffers of the host errors have. */
#define KORVI_HOST_STATUS_TEXT_SIZE 1024

/* Writes the English text the host shows for a research status into a
 * buffer of KORVI_HOST_STATUS_TEXT_SIZE characters. */
void get_error_code_message(KorviNyrStatus status, char* buffer);

#endif
