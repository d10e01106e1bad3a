#ifndef KORVI_ZEROCONFBROWSER_LINUX_H
#define KORVI_ZEROCONFBROWSER_LINUX_H

/* What the avahi body of the DNS-SD browser shows to tests. */

#include <avahi-client/lookup.h>
#include <stddef.h>

#include "eyetracker_browser.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Service resolvers started and not yet finished (found or failed). At most
 * one per service, interface and protocol. */
size_t zeroconfbrowser_linux_pending_resolvers(void);

/* Whether the avahi poll, client and browsers currently exist (they are
 * dropped after a failure and made again by a later poll). */
int zeroconfbrowser_linux_connected(void);

/* Hands one resolver answer, as avahi delivers it, to the browser's resolver
 * callback, for a pending resolver that avahi did not make (no daemon is
 * needed): URLs go to `callback` as they would from a browser created with
 * it. The resolver is done afterwards, found or failed. Returns the status
 * the answer leaves for the poll (0, or 7 for a failure); the status of a
 * poll in progress is kept. Discovery thread only, like every browser call. */
KorviNyrStatus zeroconfbrowser_linux_deliver_resolved(browser_url_callback_t callback, AvahiResolverEvent event,
                                                      const char* name, const char* type, const char* domain,
                                                      const char* host_name, const AvahiAddress* address, uint16_t port,
                                                      AvahiStringList* txt, AvahiLookupResultFlags flags);

#ifdef __cplusplus
}
#endif

#endif
