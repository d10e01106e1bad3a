/* Test stand-in: the few Mach calls the macOS clock body makes, over the Linux
 * clocks, with every port right counted (standin_mach.h). Written for these
 * tests from what the body needs; types and values are this project's own. */
#ifndef KORVI_STANDIN_MACH_H
#define KORVI_STANDIN_MACH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t mach_port_t;
typedef mach_port_t host_t;
typedef mach_port_t clock_serv_t;
typedef int32_t kern_return_t;
typedef int32_t clock_id_t;

#define KERN_SUCCESS 0
#define KERN_FAILURE 5
#define MACH_PORT_NULL 0u
#define SYSTEM_CLOCK 0
#define CALENDAR_CLOCK 1

typedef struct mach_timespec {
    uint32_t tv_sec;
    int32_t tv_nsec;
} mach_timespec_t;

mach_port_t mach_task_self(void);
/* Each call hands out one right to the host port. */
host_t mach_host_self(void);
/* Hands out one right to the clock's port. */
kern_return_t host_get_clock_service(host_t host, clock_id_t clock, clock_serv_t* out);
kern_return_t clock_get_time(clock_serv_t clock, mach_timespec_t* now);
/* Gives one right back. */
kern_return_t mach_port_deallocate(mach_port_t task, mach_port_t name);

#ifdef __cplusplus
}
#endif

#endif
