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

#ifdef __cplusplus
}
#endif

#endif
