#include <mach/clock.h>
#include <mach/mach.h>
#include <sys/time.h>

#include "sif.h"

/* On macOS the engine's system clock is the time of day: scripts compare it
 * with the time stamps of other software on the machine. Waits and deadlines
 * inside the system interface do not use it (sif_platform_mac.cpp). */
extern "C" uint64_t sif_get_timestamp_us(sif_context_t* /*context*/) {
    struct timeval now;
    if (gettimeofday(&now, NULL) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
}

/* The calendar clock of the host's clock service. Both port rights taken for
 * the read (the host's and the clock's) are given back on every path: a right
 * kept per call would pile up in the host process. */
extern "C" uint64_t sif_get_date_us(void) {
    const mach_port_t task = mach_task_self();
    const host_t host = mach_host_self();
    if (host == MACH_PORT_NULL) {
        return 0;
    }
    clock_serv_t calendar = MACH_PORT_NULL;
    uint64_t result = 0;
    if (host_get_clock_service(host, CALENDAR_CLOCK, &calendar) == KERN_SUCCESS) {
        mach_timespec_t now;
        if (clock_get_time(calendar, &now) == KERN_SUCCESS && now.tv_nsec >= 0) {
            result = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
        }
        mach_port_deallocate(task, calendar);
    }
    mach_port_deallocate(task, host);
    return result;
}
