// The research interface's stream entry points: 16 before initialisation,
// 10 for a missing tracker or callback, else the module's status.

#include "korvi_nyr_streams.h"

#include "korvi_nyr_check.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_stream_modules_internal.h"

namespace {

// The initialisation test comes first, so an uninitialised call answers that status even when the
// tracker or the callback is also missing. The callback arrives as const void* so that this one
// helper serves every callback type.
KorviNyrStatus check(KorviNyrEyeTracker* eyetracker, const void* callback) {
    if (!korvi_nyr_is_initialized()) return KORVI_NYR_STATUS_NOT_INITIALIZED;
    return check_eyetracker(eyetracker, 1, callback);
}

}  // namespace

// The module call named by `call` is evaluated only after the check passes, so no module runs with
// a failed check. The macro returns from the function it sits in, so it has to be that function's
// last statement and the function must return KorviNyrStatus; do/while(0) keeps it a single
// statement.
#define KORVI_NYR_CHECKED(eyetracker, callback, call)                              \
    do {                                                                           \
        const KorviNyrStatus checked = check(eyetracker, (const void*)(callback)); \
        return checked != KORVI_NYR_STATUS_OK ? checked : (call);                  \
    } while (0)

// The plain form forwards a null meta data, which makes it the same as the _full form called with
// null.
KorviNyrStatus korvi_nyr_subscribe_to_gaze_data(KorviNyrEyeTracker* eyetracker, KorviNyrGazeDataCallback callback,
                                                void* user_data) {
    KORVI_NYR_CHECKED(eyetracker, callback, gaze_data_stream_subscribe(eyetracker, callback, user_data, nullptr));
}

// meta_data goes through unchanged; the check looks only at the tracker and the callback.
KorviNyrStatus korvi_nyr_subscribe_to_gaze_data_full(KorviNyrEyeTracker* eyetracker, KorviNyrGazeDataCallback callback,
                                                     void* user_data, const KorviNyrSubscriptionMetaData* meta_data) {
    KORVI_NYR_CHECKED(eyetracker, callback, gaze_data_stream_subscribe(eyetracker, callback, user_data, meta_data));
}

// The gaze module's unsubscribe takes the generic stream_callback_t, so the typed callback is
// reinterpret_cast to it; the pointer value itself is passed unchanged.
KorviNyrStatus korvi_nyr_unsubscribe_from_gaze_data(KorviNyrEyeTracker* eyetracker, KorviNyrGazeDataCallback callback) {
    KORVI_NYR_CHECKED(eyetracker, callback,
                      gaze_data_stream_unsubscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback)));
}

// Same shape as the gaze subscription, but for the HMD module with a null meta data.
KorviNyrStatus korvi_nyr_subscribe_to_hmd_gaze_data(KorviNyrEyeTracker* eyetracker,
                                                    KorviNyrHMDGazeDataCallback callback, void* user_data) {
    KORVI_NYR_CHECKED(eyetracker, callback, hmd_gaze_data_stream_subscribe(eyetracker, callback, user_data, nullptr));
}

// meta_data is forwarded to the HMD module without any check of its own.
KorviNyrStatus korvi_nyr_subscribe_to_hmd_gaze_data_full(KorviNyrEyeTracker* eyetracker,
                                                         KorviNyrHMDGazeDataCallback callback, void* user_data,
                                                         const KorviNyrSubscriptionMetaData* meta_data) {
    KORVI_NYR_CHECKED(eyetracker, callback, hmd_gaze_data_stream_subscribe(eyetracker, callback, user_data, meta_data));
}

// As with gaze data, the HMD module's unsubscribe needs the generic stream_callback_t, hence the
// cast.
KorviNyrStatus korvi_nyr_unsubscribe_from_hmd_gaze_data(KorviNyrEyeTracker* eyetracker,
                                                        KorviNyrHMDGazeDataCallback callback) {
    KORVI_NYR_CHECKED(eyetracker, callback,
                      hmd_gaze_data_stream_unsubscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback)));
}

// The raw eye image module takes the typed callback directly; there is no meta data form.
KorviNyrStatus korvi_nyr_subscribe_to_eye_image(KorviNyrEyeTracker* eyetracker, KorviNyrEyeImageCallback callback,
                                                void* user_data) {
    KORVI_NYR_CHECKED(eyetracker, callback, eye_image_stream_subscribe(eyetracker, callback, user_data));
}

// The GIF form goes to its own module function and needs its own unsubscribe below.
KorviNyrStatus korvi_nyr_subscribe_to_eye_image_as_gif(KorviNyrEyeTracker* eyetracker,
                                                       KorviNyrEyeImageGifCallback callback, void* user_data) {
    KORVI_NYR_CHECKED(eyetracker, callback, eye_image_stream_subscribe_as_gif(eyetracker, callback, user_data));
}

// Removes only the raw form; a GIF subscription is untouched by this call.
KorviNyrStatus korvi_nyr_unsubscribe_from_eye_image(KorviNyrEyeTracker* eyetracker, KorviNyrEyeImageCallback callback) {
    KORVI_NYR_CHECKED(eyetracker, callback, eye_image_stream_unsubscribe(eyetracker, callback));
}

// The GIF counterpart of the raw eye image unsubscribe.
KorviNyrStatus korvi_nyr_unsubscribe_from_eye_image_as_gif(KorviNyrEyeTracker* eyetracker,
                                                           KorviNyrEyeImageGifCallback callback) {
    KORVI_NYR_CHECKED(eyetracker, callback, eye_image_stream_unsubscribe_as_gif(eyetracker, callback));
}

// Plain forwarding after the shared check, with the typed callback and user_data.
KorviNyrStatus korvi_nyr_subscribe_to_external_signal_data(KorviNyrEyeTracker* eyetracker,
                                                           KorviNyrExternalSignalDataCallback callback,
                                                           void* user_data) {
    KORVI_NYR_CHECKED(eyetracker, callback, external_signal_stream_subscribe(eyetracker, callback, user_data));
}

KorviNyrStatus korvi_nyr_unsubscribe_from_external_signal_data(KorviNyrEyeTracker* eyetracker,
                                                               KorviNyrExternalSignalDataCallback callback) {
    // Forwards the typed callback; the module decides what an unknown callback yields.
    KORVI_NYR_CHECKED(eyetracker, callback, external_signal_stream_unsubscribe(eyetracker, callback));
}

// Forwarded to the time synchronisation data module, whose callbacks run on their own delivery
// thread.
KorviNyrStatus korvi_nyr_subscribe_to_time_synchronization_data(KorviNyrEyeTracker* eyetracker,
                                                                KorviNyrTimeSynchronizationDataCallback callback,
                                                                void* user_data) {
    KORVI_NYR_CHECKED(eyetracker, callback,
                      time_synchronization_data_stream_subscribe(eyetracker, callback, user_data));
}

KorviNyrStatus korvi_nyr_unsubscribe_from_time_synchronization_data(KorviNyrEyeTracker* eyetracker,
                                                                    KorviNyrTimeSynchronizationDataCallback callback) {
    KORVI_NYR_CHECKED(eyetracker, callback, time_synchronization_data_stream_unsubscribe(eyetracker, callback));
}

// Notifications follow the same checked forwarding as the data streams.
KorviNyrStatus korvi_nyr_subscribe_to_notifications(KorviNyrEyeTracker* eyetracker,
                                                    KorviNyrNotificationCallback callback, void* user_data) {
    KORVI_NYR_CHECKED(eyetracker, callback, notification_stream_subscribe(eyetracker, callback, user_data));
}

KorviNyrStatus korvi_nyr_unsubscribe_from_notifications(KorviNyrEyeTracker* eyetracker,
                                                        KorviNyrNotificationCallback callback) {
    // An unsubscribe also fails the check on a null callback, before the module is reached.
    KORVI_NYR_CHECKED(eyetracker, callback, notification_stream_unsubscribe(eyetracker, callback));
}
