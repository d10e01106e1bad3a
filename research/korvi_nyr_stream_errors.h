#ifndef KORVI_NYR_STREAM_ERRORS_H
#define KORVI_NYR_STREAM_ERRORS_H

/* Stream errors and the notifications the layer makes itself. Both are
 * queued on the layer-wide task thread and delivered from there, in the order
 * they arose: stream errors to every callback registered for a tracker with
 * the reporting tracker's address, layer-made notifications to the internal
 * notification callback of the reporting tracker object. */

#include "korvi_nyr_records.h"
#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

KORVI_NYR_API KorviNyrStatus korvi_nyr_subscribe_to_stream_errors(KorviNyrEyeTracker* eyetracker,
                                                                  KorviNyrStreamErrorCallback callback,
                                                                  void* user_data);
KORVI_NYR_API KorviNyrStatus korvi_nyr_unsubscribe_from_stream_errors(KorviNyrEyeTracker* eyetracker,
                                                                      KorviNyrStreamErrorCallback callback);
/* Reports a user stream error (status 0, source 0). */
KORVI_NYR_API KorviNyrStatus korvi_nyr_report_stream_error(KorviNyrEyeTracker* eyetracker, const char* message);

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

#endif
