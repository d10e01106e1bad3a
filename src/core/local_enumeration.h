#ifndef KORVI_LOCAL_ENUMERATION_H
#define KORVI_LOCAL_ENUMERATION_H

/* The engine's side of local endpoint enumeration: the discovery library's
 * log record points at the API context's log, and the calling thread's
 * callback flag is set while the receiver may run. */

#include <stdint.h>

#include "korvi_api.h"
#include "korvi_enumeration.h"

/* 0 on success, else the discovery library's error. The calling thread's
 * callback flag is set during the enumeration and afterwards holds again what
 * it held before, so a nested call from inside a callback does not clear its
 * caller's flag. */
int internal_enumerate_devices(korvi_api_t* api, korvi_url_receiver_t receiver, void* user_data, uint32_t mask);

#endif
