#ifndef KORVI_TIME_H
#define KORVI_TIME_H

/* The research layer's clock: milliseconds and microseconds of a clock that
 * only moves forward, and a sleep. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint64_t get_time_ms(void);
uint64_t get_time_us(void);
void sleep_ms(uint32_t milliseconds);

#ifdef __cplusplus
}
#endif

#endif
