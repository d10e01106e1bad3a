// Failure reports of the stream modules' engine subscriptions.

#include "korvi_nyr_stream_engine_internal.h"

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_status.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_trackers_internal.h"

void stream_engine_log(KorviNyrEyeTracker* eyetracker, const char* format, const char* detail) {
    // Both buffers start as empty terminated strings before the property lookups fill them.
    char address[KORVI_NYR_PROPERTY_BUFFER_SIZE] = "";
    char serial[KORVI_NYR_PROPERTY_BUFFER_SIZE] = "";
    eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_ADDRESS, address);
    eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER, serial);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    // The format comes from a module's texts, not a literal, so the nonliteral-format warning is
    // silenced around this single call.
    log_message(0, format, address, serial, detail);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

KorviNyrStatus stream_engine_subscribed(KorviNyrEyeTracker* eyetracker, korvi_error_t result,
                                        const stream_engine_texts_t* texts) {
    // Engine results go through the same mapping as every other engine call, so 0 gives OK.
    const KorviNyrStatus status = convert_fc_error_code(result);
    // Success neither logs nor reports. A failure is logged first and then reported as a stream
    // error with the module's source.
    if (status != KORVI_NYR_STATUS_OK) {
        stream_engine_log(eyetracker, texts->subscribe_log, convert_status_to_string(status));
        report_stream_error(eyetracker, status, texts->source, texts->error_message);
    }
    return status;
}

KorviNyrStatus stream_engine_unsubscribed(KorviNyrEyeTracker* eyetracker, korvi_error_t result,
                                          const stream_engine_texts_t* texts) {
    const KorviNyrStatus status = convert_fc_error_code(result);
    // An unsubscribe failure is logged only and raises no stream error. The status is still
    // returned to the caller.
    if (status != KORVI_NYR_STATUS_OK)
        stream_engine_log(eyetracker, texts->unsubscribe_log, convert_status_to_string(status));
    return status;
}
