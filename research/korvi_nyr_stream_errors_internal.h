#ifndef KORVI_NYR_STREAM_ERRORS_INTERNAL_H
#define KORVI_NYR_STREAM_ERRORS_INTERNAL_H

/* What the stream-error and layer-notification lists offer the rest of the
 * layer's internals. */

#include "korvi_nyr_types.h"

/* Frees every internal notification callback entry. */
void layer_notifications_free_callbacks(void);

/* Drops the stream-error and internal notification entries of an object that
 * is being freed, so no delivery reaches it afterwards. */
void stream_errors_forget_eyetracker(KorviNyrEyeTracker* eyetracker);
void layer_notifications_forget_eyetracker(KorviNyrEyeTracker* eyetracker);

#endif
