#ifndef KORVI_ZEROCONFBROWSER_LINUX_H
#define KORVI_ZEROCONFBROWSER_LINUX_H

/* What the avahi body of the DNS-SD browser shows to tests. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Service resolvers started and not yet finished (found or failed). At most
 * one per service, interface and protocol. */
size_t zeroconfbrowser_linux_pending_resolvers(void);

/* Whether the avahi poll, client and browsers currently exist (they are
 * dropped after a failure and made again by a later poll). */
int zeroconfbrowser_linux_connected(void);

#ifdef __cplusplus
}
#endif

#endif
