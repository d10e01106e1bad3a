/* The simple event calls: the advanced calls with the event's own lock taken
 * and released around them, the same on every platform. */

#include "sif.h"

extern "C" void sif_simp_event_signal(sif_event_t* event) {
    sif_adv_event_lock(event);
    sif_adv_event_unlock(event, 1);
}

extern "C" void sif_simp_event_wait(sif_event_t* event, int reset) {
    sif_adv_event_lock(event);
    sif_adv_event_wait(event, reset);
    sif_adv_event_unlock(event, 0);
}

extern "C" int sif_simp_event_timedwait(sif_event_t* event, int reset, uint32_t timeout_us) {
    sif_adv_event_lock(event);
    const int result = sif_adv_event_timedwait(event, reset, timeout_us);
    sif_adv_event_unlock(event, 0);
    return result;
}
