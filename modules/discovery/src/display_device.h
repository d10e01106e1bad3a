#ifndef KORVI_DISCOVERY_DISPLAY_DEVICE_H
#define KORVI_DISCOVERY_DISPLAY_DEVICE_H

/* The Windows display query the engine services client uses to turn the
 * display identifier of the service's display-information reply into the
 * name of the display device that shows it (such as "\\.\DISPLAY1"). */

#include <stddef.h>

#ifdef _WIN32
/* True when a monitor's device-interface name (with '#' read as '\') holds
 * the identifier as a run of whole path segments, compared without regard to
 * case; the name of that monitor's adapter is then copied, with its NUL, into
 * `name` when it fits `size`. An empty or missing identifier matches
 * nothing. */
bool find_display_device_name(char* name, size_t size, const char* display_id);
#endif

#endif
