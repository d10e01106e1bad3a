#ifndef EYETRACKER_BROWSER_H
#define EYETRACKER_BROWSER_H

/* The discovery browsers. The discovery thread owns every browser and polls
 * each in turn; a browser reports each address it finds through its URL
 * callback, on the polling thread. Browsers have no locks of their own: only
 * the discovery thread touches them.
 *
 * Every browser record begins with a browser_t, so the discovery thread polls
 * any browser the same way. The DNS-SD browser has one body per platform
 * (zeroconfbrowser_linux.cpp over avahi, zeroconfbrowser_win.cpp,
 * zeroconfbrowser_mac.cpp) behind the two entry points below. */

#include <stdint.h>

#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hands one address to the layer: the URL text and the name of the browser
 * that found it ("File browser", "Local browser", "Zero configuration
 * browser"). */
typedef void (*browser_url_callback_t)(const char* url, const char* source_name);

typedef struct browser_t browser_t;

/* Drives the browser on the calling thread for about budget_ms milliseconds.
 * Returns 0, or KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED (7) when a
 * failure was reported during the poll (DNS-SD); other browsers return the
 * status of their own work. */
typedef KorviNyrStatus (*browser_poll_t)(browser_t* browser, int32_t budget_ms);

struct browser_t {
    browser_poll_t poll;
    browser_url_callback_t url_callback;
};

/* Source names handed with each URL. */
#define BROWSER_SOURCE_FILE "File browser"
#define BROWSER_SOURCE_LOCAL "Local browser"
#define BROWSER_SOURCE_ZEROCONF "Zero configuration browser"

/* The platform's DNS-SD browser. Creation registers the three service types
 * for browsing and records when the queries were sent; it returns NULL when the
 * platform's DNS-SD service cannot be used. Each resolved service yields one
 * "vam-tcp://a.b.c.d" URL per IPv4 address (IPv6 addresses are skipped); the
 * same address may be reported many times. The queries are sent again whenever
 * more than 9,999 ms have passed since they were last sent. Destroy stops the
 * queries and releases everything the browser made; NULL is allowed. */
browser_t* zeroconfbrowser_create(browser_url_callback_t callback);
void zeroconfbrowser_destroy(browser_t* browser);

/* Service types browsed, in this order; the domain is the default local one. */
#define ZEROCONF_SERVICE_TYPE_COUNT 3
extern const char* const zeroconf_service_types[ZEROCONF_SERVICE_TYPE_COUNT];

#ifdef __cplusplus
}
#endif

#endif
