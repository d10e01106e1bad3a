#ifndef KORVI_DNSSD_CORE_WIN_H
#define KORVI_DNSSD_CORE_WIN_H

/* The multicast DNS core the Windows DNS-SD browser runs inside the discovery
 * thread's polls, as this project uses it: one core per process, driven only
 * from the thread that polls. A build against a real core (the CMake cache
 * variable KORVI_DNSSD_CORE_DIR) supplies these functions over that core and
 * its Windows platform and poll layers; the tests supply a scripted stand-in.
 *
 * Callbacks run inside dnssd_core_run or dnssd_core_wait, on the polling
 * thread; a callback may stop its own question or resolution. Texts passed to
 * callbacks are valid only during the call. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 is success; any other value is the core's own error code. */
typedef int32_t dnssd_core_error_t;

typedef struct dnssd_core_question_t dnssd_core_question_t;
typedef struct dnssd_core_resolution_t dnssd_core_resolution_t;

#define DNSSD_CORE_ADDRESS_IPV4 4
#define DNSSD_CORE_ADDRESS_IPV6 6

typedef struct dnssd_core_address_t {
    int32_t type;      /* DNSSD_CORE_ADDRESS_IPV4 or _IPV6 */
    uint8_t bytes[16]; /* network order; IPv4 in the first four */
} dnssd_core_address_t;

/* One answer to a PTR question. */
typedef struct dnssd_core_browse_answer_t {
    int32_t removed;           /* 1: the instance is withdrawn */
    const char* instance_name; /* full service instance name */
    uint32_t interface_id;     /* the interface the answer came on */
} dnssd_core_browse_answer_t;

typedef void (*dnssd_core_browse_callback_t)(void* context, const dnssd_core_browse_answer_t* answer);
/* One address of the resolved instance's host. */
typedef void (*dnssd_core_resolve_callback_t)(void* context, const dnssd_core_address_t* address);
/* Every log line of the core, already formatted, at level 1 (error),
 * 2 (warning) or 4 (information). */
typedef void (*dnssd_core_log_hook_t)(int32_t level, const char* text);

void dnssd_core_set_log_hook(dnssd_core_log_hook_t hook);

/* Starts the core with a record cache of `cache_entries` entries, advertising
 * no local records and with no status callback. */
dnssd_core_error_t dnssd_core_init(uint32_t cache_entries);
/* Under the core's lock, runs the core until no scheduled work is due. */
void dnssd_core_drain(void);
/* Frees the cache records the platform allocated and ends the core (its exit
 * started and finished). */
void dnssd_core_exit(void);

/* The platform's list of network interfaces. */
dnssd_core_error_t dnssd_core_interfaces_setup(void);
dnssd_core_error_t dnssd_core_interfaces_update(void);
void dnssd_core_interfaces_teardown(void);

/* Runs the core's timers and pending work once. */
void dnssd_core_run(void);
/* Waits up to max_ms for network events and dispatches them; non-zero when
 * the wait itself fails. */
dnssd_core_error_t dnssd_core_wait(uint32_t max_ms);

/* A PTR question for `service_type` (such as "_vamserver._tcp") in `domain`
 * on any interface. Stopping frees it. */
dnssd_core_error_t dnssd_core_browse_start(const char* service_type, const char* domain,
                                           dnssd_core_browse_callback_t callback, void* context,
                                           dnssd_core_question_t** question);
void dnssd_core_browse_stop(dnssd_core_question_t* question);

/* Resolves one announced instance to its host's addresses. Stopping frees
 * it; a resolution that has not answered may be stopped at any time. */
dnssd_core_error_t dnssd_core_resolve_start(const char* instance_name, uint32_t interface_id,
                                            dnssd_core_resolve_callback_t callback, void* context,
                                            dnssd_core_resolution_t** resolution);
void dnssd_core_resolve_stop(dnssd_core_resolution_t* resolution);

#ifdef __cplusplus
}
#endif

#endif
