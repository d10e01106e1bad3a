#ifndef KORVI_ENUMERATION_H
#define KORVI_ENUMERATION_H

/* Lists the device endpoints on this machine that need no network discovery:
 * listening local stream sockets named "KORVI-..." ("korvi-ktp://KORVI-...")
 * and device services on TCP port 4455 at the loopback address
 * ("vam-tcp://127.0.0.1"). Runs on the calling thread and takes no engine
 * lock; a call that probes TCP takes at least 200 ms. */

#include <stdint.h>

#include "korvi_api.h"
#include "korvi_error.h"
#include "korvi_export.h"

/* Called once per endpoint, on the calling thread, with the callback flag of
 * that thread set: engine entry points that refuse callbacks refuse it too.
 * The URL is valid only during the call. */
typedef void (*korvi_url_receiver_t)(const char* url, void* user_data);

/* What to look for: 8 local stream sockets, 4 TCP at "127.0.0.1", 2 TCP at a
 * fixed private address; other bits are ignored. */
#define KORVI_ENUMERATION_MASK_DEFAULT 0xFFFFFFFCu

/* API NULL -> KORVI_ERROR_INVALID_PARAMETER without a log line; receiver NULL
 * or mask 0 -> logged KORVI_ERROR_INVALID_PARAMETER; a failure of the
 * enumeration (an endpoint name too long for a URL) -> logged
 * KORVI_ERROR_INTERNAL, endpoints reported before it stay reported. */
KORVI_EXPORT korvi_error_t korvi_enumerate_local_device_urls_ex(korvi_api_t* api, korvi_url_receiver_t receiver,
                                                                void* user_data, uint32_t mask);
/* The same with KORVI_ENUMERATION_MASK_DEFAULT: local sockets and the
 * loopback address. */
KORVI_EXPORT korvi_error_t korvi_enumerate_local_device_urls(korvi_api_t* api, korvi_url_receiver_t receiver,
                                                             void* user_data);

#endif
