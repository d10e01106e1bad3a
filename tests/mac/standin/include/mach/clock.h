/* Test stand-in: the clock calls are declared with the rest in mach/mach.h. */
#include <mach/mach.h>
