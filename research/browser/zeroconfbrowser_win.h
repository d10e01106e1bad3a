#ifndef KORVI_ZEROCONFBROWSER_WIN_H
#define KORVI_ZEROCONFBROWSER_WIN_H

/* The Windows body of the DNS-SD browser: its entry points and what it shows
 * to tests (the clock and the address-change watch can be replaced). */

#include <stddef.h>
#include <stdint.h>

#include "eyetracker_browser.h"

#ifdef __cplusplus
extern "C" {
#endif

browser_t* zeroconfbrowser_windows_create(browser_url_callback_t callback);
void zeroconfbrowser_windows_destroy(browser_t* browser);

/* Resolutions started and not yet answered, timed out or stopped. */
size_t zeroconfbrowser_windows_pending_resolutions(void);

/* Unanswered resolutions are stopped after this long; at most this many run
 * at once (one per instance and interface). */
#define ZEROCONF_WIN_RESOLVE_TIMEOUT_MS 5000u
#define ZEROCONF_WIN_MAX_RESOLUTIONS 32u
/* After an address change the interfaces are read again at the first poll
 * this long after it (changes often come in bursts). */
#define ZEROCONF_WIN_ADDRESS_SETTLE_MS 2000u

/* The system's address-list-change notification. */
typedef struct zeroconf_address_watch_t {
    int (*open)(void);    /* asks for the first notification; 0 on failure */
    int (*changed)(void); /* 1 when a change was notified (the next one is asked for) */
    void (*close)(void);
} zeroconf_address_watch_t;

/* The overlapped SIO_ADDRESS_LIST_CHANGE request on a UDP socket. */
extern const zeroconf_address_watch_t zeroconf_system_address_watch;

/* Replace the clock (milliseconds) and the watch for browsers created after
 * the call; NULL restores the system's. */
void zeroconfbrowser_windows_use_clock(uint64_t (*now_ms)(void));
void zeroconfbrowser_windows_use_address_watch(const zeroconf_address_watch_t* watch);

#ifdef __cplusplus
}
#endif

#endif
