// Calibration requests of the wire-protocol tracker.
#include "tracker_ktp_request_pattern.h"

using namespace tracker_ktp_request;

namespace {

// This is the wire value eye_to_wire gives for any selection other than left or right. The point
// requests without an eye argument send it.
const uint32_t kBothEyes = 3;

// clang-format off
#define TRACKER_KTP_CALIBRATION_PLAIN(X) \
    X(calibration_start, 0, TRACKER_KTP_REQUEST_TIMEOUT_US, ktp_calibration_start) \
    X(calibration_clear, 0, TRACKER_KTP_REQUEST_TIMEOUT_US, ktp_calibration_clear) \
    X(calibration_compute_and_apply, 0, TRACKER_KTP_CALIBRATION_COMPUTE_TIMEOUT_US, ktp_calibration_calculate_and_set) \
    X(calibration_stop, 0, TRACKER_KTP_REQUEST_TIMEOUT_US, ktp_calibration_stop)
// clang-format on

}  // namespace

// Each row has minimum 0, so no version gate applies, and log_again false, so a failed exchange is
// not logged a second time. The row is static and built once per operation.
#define TRACKER_KTP_DEFINE_PLAIN(operation, minimum, timeout, builder)               \
    tracker_error_t tracker_ktp_t::operation() {                                     \
        static const plain_row row = {#operation, minimum, timeout, false, builder}; \
        return plain(this, row);                                                     \
    }
// calibration_compute_and_apply gets the 30-second compute time-out; the other three use the
// ordinary request time-out.
TRACKER_KTP_CALIBRATION_PLAIN(TRACKER_KTP_DEFINE_PLAIN)
#undef TRACKER_KTP_DEFINE_PLAIN

tracker_error_t tracker_ktp_t::calibration_start_ex(tracker_enabled_eye_t eye) {
    // Left and right pass as their own values; any other selection, including both, becomes 3.
    const uint32_t code = eye_to_wire(eye);
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US,
                   [&](uint32_t id, void* b, uint32_t n) { return ktp_calibration_start_enabled_eye(id, code, b, n); });
}

tracker_error_t tracker_ktp_t::calibration_add_point(float x, float y) {
    // An out-of-range coordinate is refused and logged before the lock, so nothing reaches the
    // device.
    if (!coordinates_fit({x, y})) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    return command(this, TRACKER_KTP_CALIBRATION_POINT_TIMEOUT_US, [&](uint32_t id, void* b, uint32_t n) {
        return ktp_calibration_add_point(id, x, y, kBothEyes, b, n);
    });
}

tracker_error_t tracker_ktp_t::calibration_add_point_3d(float x, float y, float z) {
    // The version gate comes first: an old device reports NOT_SUPPORTED, unlogged, even for
    // coordinates that would not fit.
    if (below(this, 0x00010004)) return TRACKER_ERROR_NOT_SUPPORTED;
    if (!coordinates_fit({x, y, z})) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    return command(this, TRACKER_KTP_CALIBRATION_POINT_3D_TIMEOUT_US, [&](uint32_t id, void* b, uint32_t n) {
        return ktp_calibration_add_point_3d(id, x, y, z, kBothEyes, b, n);
    });
}

tracker_error_t tracker_ktp_t::calibration_add_point_per_eye(float x, float y, tracker_enabled_eye_t requested,
                                                             tracker_enabled_eye_t* collected) {
    // Checks run in a fixed order: version, then null output, then range. Each later check is
    // reached only when the earlier ones pass.
    if (below(this, 0x00010008)) return TRACKER_ERROR_NOT_SUPPORTED;
    if (!collected) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    if (!coordinates_fit({x, y})) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    const uint32_t code = eye_to_wire(requested);
    // This uses the 3D point time-out, 10 seconds, rather than the 15-second one of
    // calibration_add_point.
    return query(
        this, __func__, TRACKER_KTP_CALIBRATION_POINT_3D_TIMEOUT_US,
        [&](uint32_t id, void* b, uint32_t n) { return ktp_calibration_add_point_per_eye(id, x, y, code, b, n); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(this, r, KTP_VALUE_TYPE_U32, &v)) return TRACKER_ERROR_INTERNAL;
            *collected = eye_from_wire(v->data.u32);
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::calibration_remove_point(float x, float y) {
    if (!coordinates_fit({x, y})) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US, [&](uint32_t id, void* b, uint32_t n) {
        return ktp_calibration_remove_point(id, x, y, kBothEyes, b, n);
    });
}

tracker_error_t tracker_ktp_t::calibration_remove_point_3d(float x, float y, float z) {
    if (below(this, 0x00010004)) return TRACKER_ERROR_NOT_SUPPORTED;
    if (!coordinates_fit({x, y, z})) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US, [&](uint32_t id, void* b, uint32_t n) {
        return ktp_calibration_remove_point_3d(id, x, y, z, kBothEyes, b, n);
    });
}

tracker_error_t tracker_ktp_t::calibration_remove_point_per_eye(float x, float y, tracker_enabled_eye_t eye) {
    if (below(this, 0x00010008)) return TRACKER_ERROR_NOT_SUPPORTED;
    if (!coordinates_fit({x, y})) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    const uint32_t code = eye_to_wire(eye);
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US, [&](uint32_t id, void* b, uint32_t n) {
        // Per-eye removal reuses the plain removal builder, sending the chosen eye's code where
        // the plain form sends kBothEyes.
        return ktp_calibration_remove_point(id, x, y, code, b, n);
    });
}

tracker_error_t tracker_ktp_t::calibration_compute_and_apply_per_eye(tracker_enabled_eye_t* calibrated) {
    if (below(this, 0x00010008)) return TRACKER_ERROR_NOT_SUPPORTED;
    // A null output fails and is logged after the version gate, before the lock.
    if (!calibrated) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    return query(
        this, __func__, TRACKER_KTP_CALIBRATION_COMPUTE_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_calibration_calculate_and_set_per_eye(id, b, n); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(this, r, KTP_VALUE_TYPE_U32, &v)) return TRACKER_ERROR_INTERNAL;
            *calibrated = eye_from_wire(v->data.u32);
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::calibration_apply(const void* data, uint64_t size) {
    // The bound is UINT32_MAX − 2048, so 4294965247 bytes pass and one more fails. That makes the
    // uint32_t cast below lossless and leaves headroom for the request around the data.
    if (!data || !bulk_size_fits(size)) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    // The send buffer grows to size + 1024 under the lock and keeps that size for later requests.
    return bulk_command(this, __func__, size, TRACKER_KTP_BULK_TIMEOUT_US, [&](uint32_t id, void* b, uint32_t n) {
        return ktp_calibration_set_data(id, data, uint32_t(size), b, n);
    });
}

tracker_error_t tracker_ktp_t::calibration_retrieve(tracker_data_receiver_t receiver, void* user_data) {
    if (!receiver) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    // The blob reaches the receiver while the lock still holds the response area valid. The
    // receiver must copy the data before returning.
    return query(
        this, __func__, TRACKER_KTP_BULK_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_calibration_get_data(id, b, n, nullptr); },
        [&](const ktp_package_t& r) { return deliver_blob(this, r, receiver, user_data); });
}
