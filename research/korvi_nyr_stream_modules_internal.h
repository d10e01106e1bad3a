#ifndef KORVI_NYR_STREAM_MODULES_INTERNAL_H
#define KORVI_NYR_STREAM_MODULES_INTERNAL_H

/* The six stream modules behind the research interface's subscribe entry
 * points: gaze and head-mounted gaze data, eye images, external signal data,
 * time synchronisation data and notifications. Each is a row of the stream
 * kit (korvi_nyr_stream_kit_internal.h) plus its conversion: a subscriber
 * registry, its engine side (add, remove and free functions) handed to the
 * subscription list, and deliveries on the tracker's pump thread, except
 * where said otherwise. */

#include "korvi_nyr_records.h"
#include "korvi_nyr_stream_registry.h"
#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gaze data. A meta data record (may be none) hands the user data's lifetime
 * to the layer: its identifying function is the key to unsubscribe with. */
KorviNyrStatus gaze_data_stream_subscribe(KorviNyrEyeTracker* eyetracker, KorviNyrGazeDataCallback callback,
                                          void* user_data, const KorviNyrSubscriptionMetaData* meta_data);
KorviNyrStatus gaze_data_stream_unsubscribe(KorviNyrEyeTracker* eyetracker, stream_callback_t callback);
KorviNyrStatus gaze_data_stream_initialize(void);
KorviNyrStatus gaze_data_stream_terminate(void);

KorviNyrStatus hmd_gaze_data_stream_subscribe(KorviNyrEyeTracker* eyetracker, KorviNyrHMDGazeDataCallback callback,
                                              void* user_data, const KorviNyrSubscriptionMetaData* meta_data);
KorviNyrStatus hmd_gaze_data_stream_unsubscribe(KorviNyrEyeTracker* eyetracker, stream_callback_t callback);
KorviNyrStatus hmd_gaze_data_stream_initialize(void);
KorviNyrStatus hmd_gaze_data_stream_terminate(void);

/* Eye images, plain or as GIF pictures (one callback holds one of the two
 * per tracker). */
KorviNyrStatus eye_image_stream_subscribe(KorviNyrEyeTracker* eyetracker, KorviNyrEyeImageCallback callback,
                                          void* user_data);
KorviNyrStatus eye_image_stream_subscribe_as_gif(KorviNyrEyeTracker* eyetracker, KorviNyrEyeImageGifCallback callback,
                                                 void* user_data);
KorviNyrStatus eye_image_stream_unsubscribe(KorviNyrEyeTracker* eyetracker, KorviNyrEyeImageCallback callback);
KorviNyrStatus eye_image_stream_unsubscribe_as_gif(KorviNyrEyeTracker* eyetracker,
                                                   KorviNyrEyeImageGifCallback callback);
KorviNyrStatus eye_image_stream_initialize(void);
KorviNyrStatus eye_image_stream_terminate(void);

/* External signal data. */
KorviNyrStatus external_signal_stream_subscribe(KorviNyrEyeTracker* eyetracker,
                                                KorviNyrExternalSignalDataCallback callback, void* user_data);
KorviNyrStatus external_signal_stream_unsubscribe(KorviNyrEyeTracker* eyetracker,
                                                  KorviNyrExternalSignalDataCallback callback);
KorviNyrStatus external_signal_stream_initialize(void);
KorviNyrStatus external_signal_stream_terminate(void);
/* Tracker task thread, when the layer reports a restored connection and
 * before the streams are subscribed again: the next external signal event of
 * the tracker carries change type 2. Setting it here, rather than when the
 * queued connection-restored notification arrives, keeps events that come
 * before that notification from taking the wrong change type. */
void external_signal_stream_connection_restored(KorviNyrEyeTracker* eyetracker);

/* Time synchronisation data. */
KorviNyrStatus time_synchronization_data_stream_subscribe(KorviNyrEyeTracker* eyetracker,
                                                          KorviNyrTimeSynchronizationDataCallback callback,
                                                          void* user_data);
KorviNyrStatus time_synchronization_data_stream_unsubscribe(KorviNyrEyeTracker* eyetracker,
                                                            KorviNyrTimeSynchronizationDataCallback callback);
KorviNyrStatus time_synchronization_data_stream_initialize(void);
/* Waits (bounded) until no delivery thread is left, then drops the module. */
KorviNyrStatus time_synchronization_data_stream_terminate(void);
/* Tracker task thread, after every stored package: hands a copy to the
 * tracker's subscribers on a delivery thread; no thread when the tracker has
 * none. Delivery threads that have finished are joined here; terminate joins
 * the rest. */
void time_synchronization_data_call_callbacks(KorviNyrEyeTracker* eyetracker,
                                              const KorviNyrTimeSynchronizationData* package);
/* Delivery threads not joined yet, running or finished (for tests). */
int32_t time_synchronization_data_deliveries_running(void);

/* Notifications. */
KorviNyrStatus notification_stream_subscribe(KorviNyrEyeTracker* eyetracker, KorviNyrNotificationCallback callback,
                                             void* user_data);
KorviNyrStatus notification_stream_unsubscribe(KorviNyrEyeTracker* eyetracker, KorviNyrNotificationCallback callback);
KorviNyrStatus notification_stream_initialize(void);
KorviNyrStatus notification_stream_terminate(void);
/* Drops the tracker's notification record and its internal notification
 * entry at once, without the engine side and without queueing anything: for
 * free functions, which run while the tracker object goes. */
void notification_stream_drop_eyetracker(KorviNyrEyeTracker* eyetracker);

#ifdef __cplusplus
}
#endif

#endif
