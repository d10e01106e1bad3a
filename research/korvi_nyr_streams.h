/*
 * Declares, with C linkage, the subscribe and unsubscribe entry points for six streams: gaze data,
 * HMD gaze data, eye images (raw or as GIF), external signal data, time synchronisation data and
 * notifications. Every subscribe takes a user_data pointer beside the callback, and every
 * unsubscribe takes only the tracker and the callback. Gaze and HMD gaze data each have a second
 * subscribe form that adds subscription meta data. Eye images have two subscribe forms with their
 * own callback types, each with an unsubscribe of its own.
 */
#ifndef KORVI_NYR_STREAMS_H
#define KORVI_NYR_STREAMS_H

/* Stream subscriptions of the research interface. Each entry point answers 16
 * before initialisation and 10 for a missing tracker or callback; a subscribe
 * answers at once and the engine subscription follows on the tracker's task
 * thread (a failure arrives as a stream error). Callbacks run on the
 * tracker's stream pump thread, except layer-made notifications (layer task
 * thread) and time synchronisation data (a delivery thread of its own). */

#include "korvi_nyr_records.h"
#include "korvi_nyr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Same as the _full form with no meta data; the implementation forwards a null meta_data to the
   gaze module. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_subscribe_to_gaze_data(KorviNyrEyeTracker* eyetracker,
                                                              KorviNyrGazeDataCallback callback, void* user_data);
/* meta_data is handed to the gaze module as given and is not checked by the entry point; only the
   tracker and the callback are. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_subscribe_to_gaze_data_full(KorviNyrEyeTracker* eyetracker,
                                                                   KorviNyrGazeDataCallback callback, void* user_data,
                                                                   const KorviNyrSubscriptionMetaData* meta_data);
/* The callback is the only key given; no user_data is passed, so the callback pointer alone has to
   identify the subscription. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_unsubscribe_from_gaze_data(KorviNyrEyeTracker* eyetracker,
                                                                  KorviNyrGazeDataCallback callback);

/* The HMD counterpart of the gaze data subscription, with its own callback type and a null meta
   data. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_subscribe_to_hmd_gaze_data(KorviNyrEyeTracker* eyetracker,
                                                                  KorviNyrHMDGazeDataCallback callback,
                                                                  void* user_data);
/* Like the gaze _full form: meta_data goes to the HMD gaze module unchecked. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_subscribe_to_hmd_gaze_data_full(KorviNyrEyeTracker* eyetracker,
                                                                       KorviNyrHMDGazeDataCallback callback,
                                                                       void* user_data,
                                                                       const KorviNyrSubscriptionMetaData* meta_data);
/* Also rejects a null callback, like every entry point here, even though nothing is being added. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_unsubscribe_from_hmd_gaze_data(KorviNyrEyeTracker* eyetracker,
                                                                      KorviNyrHMDGazeDataCallback callback);

/* Raw eye images; the GIF form below is subscribed and unsubscribed separately. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_subscribe_to_eye_image(KorviNyrEyeTracker* eyetracker,
                                                              KorviNyrEyeImageCallback callback, void* user_data);
/* Delivers eye images through a GIF callback type; it is removed only through the matching GIF
   unsubscribe. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_subscribe_to_eye_image_as_gif(KorviNyrEyeTracker* eyetracker,
                                                                     KorviNyrEyeImageGifCallback callback,
                                                                     void* user_data);
/* Undoes the raw eye image subscription only, not a GIF one. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_unsubscribe_from_eye_image(KorviNyrEyeTracker* eyetracker,
                                                                  KorviNyrEyeImageCallback callback);
KORVI_NYR_API KorviNyrStatus korvi_nyr_unsubscribe_from_eye_image_as_gif(KorviNyrEyeTracker* eyetracker,
                                                                         KorviNyrEyeImageGifCallback callback);

/* Subscription to external signal data, with the usual checks before the module is reached. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_subscribe_to_external_signal_data(KorviNyrEyeTracker* eyetracker,
                                                                         KorviNyrExternalSignalDataCallback callback,
                                                                         void* user_data);
KORVI_NYR_API KorviNyrStatus korvi_nyr_unsubscribe_from_external_signal_data(
    KorviNyrEyeTracker* eyetracker, KorviNyrExternalSignalDataCallback callback);

/* Its callbacks run on a delivery thread of their own, not on the stream pump thread. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_subscribe_to_time_synchronization_data(
    KorviNyrEyeTracker* eyetracker, KorviNyrTimeSynchronizationDataCallback callback, void* user_data);
KORVI_NYR_API KorviNyrStatus korvi_nyr_unsubscribe_from_time_synchronization_data(
    KorviNyrEyeTracker* eyetracker, KorviNyrTimeSynchronizationDataCallback callback);

/* Notifications made by the layer itself reach the callback on the layer task thread; others
   arrive on the pump thread. */
KORVI_NYR_API KorviNyrStatus korvi_nyr_subscribe_to_notifications(KorviNyrEyeTracker* eyetracker,
                                                                  KorviNyrNotificationCallback callback,
                                                                  void* user_data);
KORVI_NYR_API KorviNyrStatus korvi_nyr_unsubscribe_from_notifications(KorviNyrEyeTracker* eyetracker,
                                                                      KorviNyrNotificationCallback callback);

#ifdef __cplusplus
}
#endif

#endif
