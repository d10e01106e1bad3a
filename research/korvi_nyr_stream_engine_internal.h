#ifndef KORVI_NYR_STREAM_ENGINE_INTERNAL_H
#define KORVI_NYR_STREAM_ENGINE_INTERNAL_H

/* What the stream modules share on their engine side: the texts of a
 * module's engine subscription, the failure reports, and the registry id
 * carried as the engine callback's user data. */

#include <stdint.h>

#include "korvi_error.h"
#include "korvi_nyr_records.h"
#include "korvi_nyr_types.h"

typedef struct stream_engine_texts_t {
    KorviNyrStreamErrorSource source;
    const char* subscribe_log;   /* "... %s (%s) Error: %s": address, serial number, status name */
    const char* error_message;   /* the stream error's message */
    const char* unsubscribe_log; /* as subscribe_log */
} stream_engine_texts_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The converted engine result of a subscribe; a failure is logged at level 0
 * and reported as a stream error with the module's source and message. */
KorviNyrStatus stream_engine_subscribed(KorviNyrEyeTracker* eyetracker, korvi_error_t result,
                                        const stream_engine_texts_t* texts);
/* The converted engine result of an unsubscribe; a failure is logged only. */
KorviNyrStatus stream_engine_unsubscribed(KorviNyrEyeTracker* eyetracker, korvi_error_t result,
                                          const stream_engine_texts_t* texts);

/* Logs at level 0 with the tracker's address and serial number in place of
 * the first two %s of the format and `detail` in place of the third. */
void stream_engine_log(KorviNyrEyeTracker* eyetracker, const char* format, const char* detail);

#ifdef __cplusplus
}

/* Registry ids ride in the engine callbacks' user data pointer. */
inline void* stream_id_to_user_data(int32_t id) { return reinterpret_cast<void*>(static_cast<intptr_t>(id)); }
inline int32_t stream_id_from_user_data(void* user_data) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(user_data));
}
#endif

#endif
