#ifndef KORVI_ERROR_NAMES_H
#define KORVI_ERROR_NAMES_H

#include "korvi_error.h"

/* The enumerator name of `error` ("KORVI_ERROR_NO_ERROR", ...). Codes not in
 * the table are formatted as "Undefined korvi error (0x%x)." into a buffer of
 * the calling thread, valid until its next such call. */
const char* string_from_korvi_error(korvi_error_t error);

#endif
