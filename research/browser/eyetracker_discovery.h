#ifndef KORVI_EYETRACKER_DISCOVERY_H
#define KORVI_EYETRACKER_DISCOVERY_H

/* The discovery thread. It creates the three browsers (address file "eyetrackers.txt"
 * in the working directory, local endpoints through the engine, DNS-SD), then
 * polls each in turn with a budget of 100 ms and waits up to 500 ms for the
 * stop signal before the next pass. A stop given during a pass ends the loop
 * once that pass is over; the browsers are created and destroyed on the
 * discovery thread, and every URL callback runs there. */

#include <stddef.h>

#include "eyetracker_browser.h"
#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the stop signal and starts the thread. 2 when either cannot be
 * made (nothing is left behind), 11 when discovery already runs, else 0. */
KorviNyrStatus eyetrackerbrowser_initialize(void);

/* Signals the stop, joins and releases the thread, destroys the signal.
 * Returns 0; without a running thread it does nothing. Host thread only. */
KorviNyrStatus eyetrackerbrowser_terminate(void);

/* The URL callback of every browser: hands the URL and the browser's source
 * name to the URL sink, on the discovery thread. */
void found_eyetracker(const char* url, const char* source_name);

/* The URL sink is where the eye tracker cache plugs in: it sets its
 * create-or-get-by-address function here when it starts and clears it (NULL)
 * when it stops. Without a sink found URLs are dropped. The sink runs on the
 * discovery thread; it may be changed at any time from any thread. */
void discovery_set_url_sink(browser_url_callback_t sink);

/* One browser kind the thread creates and destroys, in order. */
typedef struct discovery_browser_row_t {
    const char* name;
    /* NULL leaves the browser out of the polling. */
    browser_t* (*create)(browser_url_callback_t callback);
    void (*destroy)(browser_t* browser);
} discovery_browser_row_t;

/* For tests: the next discovery threads create the given browsers instead of
 * the three real ones (none restores them). 11 while discovery runs. The rows
 * must stay valid while in use. */
KorviNyrStatus discovery_browsers_override(const discovery_browser_row_t* rows, size_t count);

/* For tests: signals the stop without joining, as eyetrackerbrowser_terminate
 * does before it joins. */
void discovery_request_stop(void);

#ifdef __cplusplus
}
#endif

#endif
