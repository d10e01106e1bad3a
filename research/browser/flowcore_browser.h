#ifndef KORVI_FLOWCORE_BROWSER_H
#define KORVI_FLOWCORE_BROWSER_H

/* The local browser: asks the engine for the URLs of the device endpoints on
 * this machine (local stream sockets, TCP at the loopback address) on every
 * poll. */

#include <stdint.h>

#include "eyetracker_browser.h"

#ifdef __cplusplus
extern "C" {
#endif

/* NULL only when no memory. Its poll returns the engine's result converted
 * into a research status; the budget is not used (a poll takes at least the
 * engine's 200 ms TCP probe). */
browser_t* flowcore_browser_create(browser_url_callback_t callback);
/* The same asking only for the endpoint kinds in `mask` (the enumeration's
 * mask bits); flowcore_browser_create asks for the engine's default kinds. */
browser_t* flowcore_browser_create_with_mask(browser_url_callback_t callback, uint32_t mask);
void flowcore_browser_destroy(browser_t* browser);

#ifdef __cplusplus
}
#endif

#endif
