#ifndef KORVI_NYR_STREAM_ERRORS_INTERNAL_H
#define KORVI_NYR_STREAM_ERRORS_INTERNAL_H

/* What the stream-error and layer-notification lists offer the rest of the
 * layer's internals. */

#include "korvi_nyr_records.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Used by the stream modules: copies the message and queues the error. */
void report_stream_error(KorviNyrEyeTracker* eyetracker, KorviNyrStatus status, KorviNyrStreamErrorSource source,
                         const char* message);

/* Queues the notification (copied whole) for the tracker's internal
 * notification callback; dropped when the tracker has none. */
void report_notification(KorviNyrEyeTracker* eyetracker, KorviNyrNotification notification);

typedef void (*internal_notification_callback_t)(KorviNyrNotification* notification, void* user_data);
/* Adds an entry unless one with the same user data exists. */
void add_internal_notification_callback(void* user_data, KorviNyrEyeTracker* eyetracker,
                                        internal_notification_callback_t callback);
/* Removes the first entry with that user data. */
void remove_internal_notification_callback(void* user_data);
int has_internal_notification_callback(void* user_data);

/* The "stream errors" module row: its terminator flushes the layer queue and
 * only then drops both callback lists. */
KorviNyrStatus stream_errors_initialize(void);
KorviNyrStatus stream_errors_terminate(void);

#ifdef __cplusplus
}
#endif

/* Frees every internal notification callback entry. */
void layer_notifications_free_callbacks(void);

/* Drops the stream-error and internal notification entries of an object that
 * is being freed, so no delivery reaches it afterwards. */
void stream_errors_forget_eyetracker(KorviNyrEyeTracker* eyetracker);
void layer_notifications_forget_eyetracker(KorviNyrEyeTracker* eyetracker);

#endif
