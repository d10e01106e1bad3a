#ifndef KORVI_NYR_CHECK_H
#define KORVI_NYR_CHECK_H

#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 10 (KORVI_NYR_STATUS_INVALID_PARAMETER) when the eye tracker or any of the
 * `count` pointers that follow is missing, else 0. Every pointer is examined;
 * pass them as pointers (void* or any object pointer). */
KorviNyrStatus check_eyetracker(const KorviNyrEyeTracker* eyetracker, int count, ...);

#ifdef __cplusplus
}
#endif

#endif
