#ifndef KORVI_HOST_PENDING_WARNINGS_H
#define KORVI_HOST_PENDING_WARNINGS_H

#include <stddef.h>

#include <string>

/* Host warnings waiting for the host's thread. The host's interface may only
 * be used from its own thread inside a host call, so research threads never
 * raise a warning themselves: they add it here, and the host thread raises
 * what is waiting at its next call. Any thread may add. */

/* Most warnings kept; more are dropped and counted until the host thread
 * takes the waiting ones. */
#define KORVI_HOST_PENDING_WARNINGS_LIMIT 10000

struct pending_warning_t {
    std::string identifier;
    std::string text;
};

void pending_warnings_add(const char* identifier, const char* text);

/* Takes the oldest waiting warning; false when none waits. When warnings were
 * dropped, a warning saying how many comes after the ones kept. */
bool pending_warnings_take(pending_warning_t* warning);

/* Forgets everything waiting, the dropped count included. */
void pending_warnings_clear(void);

#endif
