#ifndef KORVI_DISCOVERY_ENUMERATION_WIN_H
#define KORVI_DISCOVERY_ENUMERATION_WIN_H

/* The Windows enumeration's calls into the system that tests replace: the
 * pipe listing (Wine cannot list pipes) and the hosts of the TCP probes (tests
 * probe addresses of their own). */

#include <wchar.h>

#include "enumeration.h"

typedef enum pipe_listing_end_t {
    PIPE_LISTING_NOT_STARTED = 0, /* the system cannot list pipes: nothing found */
    PIPE_LISTING_DONE = 1,        /* every pipe was visited */
    PIPE_LISTING_FAILED = 2,      /* the listing ended with another error */
} pipe_listing_end_t;

/* One pipe name without the "\\.\pipe\" folder, valid during the call. */
typedef void (*pipe_visitor_t)(const wchar_t* name, void* context);

typedef struct enumeration_win_seams_t {
    pipe_listing_end_t (*list_pipes)(pipe_visitor_t visit, void* context);
    const char* loopback_host; /* mask value 4 */
    const char* fixed_host;    /* mask value 2 */
} enumeration_win_seams_t;

/* The system's pipe listing: FindFirstFileW over "\\.\pipe\*", the find
 * handle closed on every path. */
pipe_listing_end_t enumeration_win_list_system_pipes(pipe_visitor_t visit, void* context);

/* Replaces the seams for the following calls (NULL restores the system's).
 * Not thread-safe: tests set it while no enumeration runs. */
void enumeration_win_use_seams(const enumeration_win_seams_t* seams);

/* The older device service's list over its pipe (mask value 2). */
discovery_error_t enumerate_RADevedorEVEZ_urls(const discovery_custom_log_t* log, discovery_url_receiver_t receiver,
                                               void* user_data, int32_t* count);

#endif
