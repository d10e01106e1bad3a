// Requests of the wire-protocol tracker. Every request follows one pattern:
// version gate, argument checks, the request lock (interrupt, then mutex),
// build with the next transaction id, send and wait, check and copy the
// response while the lock is held. The remaining operations are to be added
// here in the same way.
#include <string.h>

#include "ktp_requests.h"
#include "tracker_ktp.h"

namespace {

// Copies a response text, cut to the field's width and zero-terminated.
void copy_text(char* field, size_t size, const char* text) {
    if (!text) text = "";
    strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

}  // namespace

tracker_error_t tracker_ktp_t::get_device_info(tracker_device_info_t* info) {
    if (!info) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    tracker_ktp_request_lock lock(this);
    const uint32_t length = ktp_info_get_unit_information(next_transaction_id(), send_buffer,
                                                          send_buffer_size(), nullptr);
    ktp_package_t response;
    const tracker_error_t result =
        send_and_retrieve_response(send_buffer, length, &response, TRACKER_KTP_REQUEST_TIMEOUT_US);
    if (result != TRACKER_ERROR_NO_ERROR) return TRACKER_KTP_FAILED(this, result);
    if (validate_package(&response, KTP_VALUE_TYPE_STRING, KTP_VALUE_TYPE_STRING, KTP_VALUE_TYPE_STRING,
                         KTP_VALUE_TYPE_STRING) != TRACKER_ERROR_NO_ERROR)
        return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    copy_text(info->serial_number, sizeof info->serial_number, response.values[0].data.text);
    copy_text(info->model, sizeof info->model, response.values[1].data.text);
    copy_text(info->generation, sizeof info->generation, response.values[2].data.text);
    copy_text(info->firmware_version, sizeof info->firmware_version, response.values[3].data.text);
    return TRACKER_ERROR_NO_ERROR;
}

// Stream start and stop: subscribe (with no column selection) or
// unsubscribe by the wire protocol's stream index. Plain commands: the
// exchange's result is returned as it is.
tracker_error_t tracker_ktp_t::start_stream(uint32_t stream_index) {
    static const uint32_t kNoColumns[1] = {0};
    tracker_ktp_request_lock lock(this);
    const uint32_t length = ktp_xds_subscribe(next_transaction_id(), stream_index, kNoColumns, 0, send_buffer,
                                              send_buffer_size());
    return send_and_ensure_response(send_buffer, length, TRACKER_KTP_REQUEST_TIMEOUT_US);
}

tracker_error_t tracker_ktp_t::stop_stream(uint32_t stream_index) {
    tracker_ktp_request_lock lock(this);
    const uint32_t length =
        ktp_xds_unsubscribe(next_transaction_id(), stream_index, send_buffer, send_buffer_size());
    return send_and_ensure_response(send_buffer, length, TRACKER_KTP_REQUEST_TIMEOUT_US);
}

#define TRACKER_KTP_STREAM_REQUESTS(X)                     \
    X(gaze, KTP_STREAM_GAZE)                               \
    X(presence, KTP_STREAM_USER_PRESENCE)                  \
    X(image, KTP_STREAM_EYE_IMAGE)                         \
    X(clean_ir, KTP_STREAM_CLEAN_IR)                       \
    X(wearable, KTP_STREAM_WEARABLE)                       \
    X(diagnostics_image, KTP_STREAM_DIAGNOSTICS_IMAGE)     \
    X(digital_syncport_data, KTP_STREAM_DIGITAL_SYNCPORT)  \
    X(custom_stream, KTP_STREAM_CUSTOM_BINARY)

#define TRACKER_KTP_DEFINE_STREAM_REQUESTS(stream, index)                  \
    tracker_error_t tracker_ktp_t::stream##_start() { return start_stream(index); } \
    tracker_error_t tracker_ktp_t::stream##_stop() { return stop_stream(index); }
TRACKER_KTP_STREAM_REQUESTS(TRACKER_KTP_DEFINE_STREAM_REQUESTS)
#undef TRACKER_KTP_DEFINE_STREAM_REQUESTS
