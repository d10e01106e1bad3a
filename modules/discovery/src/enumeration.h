#ifndef KORVI_DISCOVERY_ENUMERATION_H
#define KORVI_DISCOVERY_ENUMERATION_H

/* Enumeration of the device endpoints reachable on this machine without
 * network discovery: device services listening on local stream sockets whose
 * names begin "KORVI-", and device services answering on TCP port 4455 at the
 * loopback address (or at one fixed private address). The engine calls
 * enumerate_devices; this library knows nothing of the engine, so it has its
 * own log level type and error names. */

#include <stdint.h>

#include "enum_list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DISCOVERY_ERROR_LIST(X)    \
    X(0, DISCOVERY_ERROR_NO_ERROR) \
    X(1, DISCOVERY_ERROR_INTERNAL)

typedef enum discovery_error_t {
    DISCOVERY_ERROR_LIST(KORVI_ENUM_VALUE)
} discovery_error_t;

typedef enum discovery_log_level_t {
    DISCOVERY_LOG_LEVEL_ERROR = 0,
    DISCOVERY_LOG_LEVEL_WARNING = 1,
    DISCOVERY_LOG_LEVEL_INFORMATION = 2,
    DISCOVERY_LOG_LEVEL_DEBUG = 3,
    DISCOVERY_LOG_LEVEL_TRACE = 4,
} discovery_log_level_t;

/* The log function must be set. */
typedef struct discovery_custom_log_t {
    void* user_data;
    void (*log_function)(void* user_data, discovery_log_level_t level, const char* text);
} discovery_custom_log_t;

/* Called once per endpoint found, on the calling thread; the URL is valid only
 * during the call. */
typedef void (*discovery_url_receiver_t)(const char* url, void* user_data);

/* What to look for (other bits are ignored). */
#define DISCOVERY_MASK_LOCAL_SOCKETS 8u
#define DISCOVERY_MASK_TCP_LOOPBACK 4u
#define DISCOVERY_MASK_TCP_FIXED_ADDRESS 2u

/* Local sockets first, then the TCP probes (one wait of 200 ms for all
 * probes). Returns DISCOVERY_ERROR_INTERNAL when an endpoint name is too long
 * for a URL; endpoints reported before that stay reported. On Windows the
 * local endpoints are named pipes, mask value 2 also asks the older device
 * service for its list over its pipe, the probes wait 50 ms, and a name too
 * long for a URL is logged and skipped; only a pipe listing that ends
 * abnormally or a malformed list is an error. */
discovery_error_t enumerate_devices(const discovery_custom_log_t* log, discovery_url_receiver_t receiver,
                                    void* user_data, uint32_t mask);

/* "DISCOVERY_ERROR_INTERNAL", or "Undefined korvi error (0x%x)." for any other
 * value. */
const char* string_from_discovery_error(discovery_error_t error);

#ifdef __cplusplus
}
#endif

#endif
