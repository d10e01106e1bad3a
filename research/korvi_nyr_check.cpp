/*
 * Rejects the call with an invalid-parameter status when the eye tracker or any of the count
 * pointers after it is null.
 */
#include "korvi_nyr_check.h"

#include <stdarg.h>

KorviNyrStatus check_eyetracker(const KorviNyrEyeTracker* eyetracker, int count, ...) {
    bool missing = eyetracker == nullptr;
    va_list pointers;
    va_start(pointers, count);
    for (int i = 0; i < count; ++i) {
        // No early exit, so all count arguments are read before va_end.
        if (va_arg(pointers, const void*) == nullptr) missing = true;
    }
    va_end(pointers);
    return missing ? KORVI_NYR_STATUS_INVALID_PARAMETER : KORVI_NYR_STATUS_OK;
}
