// Device-level requests of the wire-protocol tracker: custom commands,
// diagnostics, power and pause states, and files kept on the device.
#include "tracker_ktp_request_pattern.h"

using namespace tracker_ktp_request;

namespace {

// pause_on and pause_off give ktp_set_tracker_pause_state the same (id, buffer, size) form as the
// other builders in the table below, with the state argument fixed at 1 for pause_device and 0 for
// resume_device.
uint32_t pause_on(uint32_t id, void* b, uint32_t n) { return ktp_set_tracker_pause_state(id, 1, b, n); }
uint32_t pause_off(uint32_t id, void* b, uint32_t n) { return ktp_set_tracker_pause_state(id, 0, b, n); }

// clang-format off
#define TRACKER_KTP_DEVICE_PLAIN(X) \
    X(power_save_activate, 0x00010003, ktp_power_save_activate) \
    X(power_save_deactivate, 0x00010003, ktp_power_save_deactivate) \
    X(remote_wake_activate, 0x00010003, ktp_remote_wake_activate) \
    X(remote_wake_deactivate, 0x00010003, ktp_remote_wake_deactivate) \
    X(pause_device, 0x00010004, pause_on) \
    X(resume_device, 0x00010004, pause_off)
// clang-format on

}  // namespace

// Each X row of the table turns into one member function with no parameters. Its static row holds
// the operation name as a string made by #operation, the minimum, the ordinary request timeout, a
// true flag and the builder. The row is built once, on the first call, and then handed to plain on
// every call.
#define TRACKER_KTP_DEFINE_PLAIN(operation, minimum, builder)                                              \
    tracker_error_t tracker_ktp_t::operation() {                                                           \
        static const plain_row row = {#operation, minimum, TRACKER_KTP_REQUEST_TIMEOUT_US, true, builder}; \
        return plain(this, row);                                                                           \
    }
// Defines the six table operations. The four power-save and remote-wake rows share the minimum
// 0x00010003, and the two pause rows use 0x00010004.
TRACKER_KTP_DEVICE_PLAIN(TRACKER_KTP_DEFINE_PLAIN)
#undef TRACKER_KTP_DEFINE_PLAIN

tracker_error_t tracker_ktp_t::send_custom_command(const void* data, uint64_t size, tracker_data_receiver_t receiver,
                                                   void* user_data) {
    // below is checked before the arguments, so on such a device even null arguments get a bare
    // NOT_SUPPORTED that is not passed through TRACKER_KTP_FAILED.
    if (below(this, 0x00010002)) return TRACKER_ERROR_NOT_SUPPORTED;
    // size is later cast to uint32_t for ktp_custom_command, and bulk_size_fits must accept it
    // first. A size of zero is not rejected here, unlike in persistent_file_write.
    if (!data || !receiver || !bulk_size_fits(size)) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    // Unlike the other queries, this one gets an extra first step that asks
    // ensure_send_buffer_size for size plus TRACKER_KTP_BULK_HEADROOM. It also uses the bulk
    // timeout instead of the request timeout.
    return query(
        this, __func__, TRACKER_KTP_BULK_TIMEOUT_US,
        [&] { return ensure_send_buffer_size(size + TRACKER_KTP_BULK_HEADROOM); },
        [&](uint32_t id, void* b, uint32_t n) { return ktp_custom_command(id, data, uint32_t(size), b, n, nullptr); },
        [&](const ktp_package_t& r) { return deliver_blob(this, r, receiver, user_data); });
}

// Raises the interrupt before locking, as every other request does, so that
// a pump waiting for data lets go of the lock at once.
tracker_error_t tracker_ktp_t::diagnostics_dump_images(int first, int second) {
    // command takes no operation name, only a timeout and a builder. The diagnostics timeout is
    // used here.
    const tracker_error_t result =
        command(this, TRACKER_KTP_DIAGNOSTICS_TIMEOUT_US, [&](uint32_t id, void* b, uint32_t n) {
            // The int arguments are converted to uint32_t, so a negative value reaches the device
            // wrapped modulo 2^32; for example, -1 becomes 0xFFFFFFFF.
            return ktp_diagnostics_dump_images(id, uint32_t(first), uint32_t(second), b, n);
        });
    // The result of command goes through TRACKER_KTP_FAILED even on success, whereas the other
    // command users return it directly.
    return TRACKER_KTP_FAILED(this, result);
}

tracker_error_t tracker_ktp_t::diagnostics_get_data(int selector, tracker_data_receiver_t receiver, void* user_data) {
    // Only receiver is checked. Any selector is sent, converted to uint32_t like the image
    // arguments above.
    if (!receiver) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    return query(
        this, __func__, TRACKER_KTP_DIAGNOSTICS_TIMEOUT_US,
        [&](uint32_t id, void* b, uint32_t n) {
            return ktp_diagnostics_get_diag(id, uint32_t(selector), b, n, nullptr);
        },
        [&](const ktp_package_t& r) { return deliver_blob(this, r, receiver, user_data); });
}

tracker_error_t tracker_ktp_t::persistent_file_read(const char* name, tracker_data_receiver_t receiver,
                                                    void* user_data) {
    // Here the null checks come before below, the reverse of send_custom_command. A null name on
    // any device therefore yields INTERNAL.
    if (!name || !receiver) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    if (below(this, 0x00010004)) return TRACKER_ERROR_NOT_SUPPORTED;
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [&](uint32_t id, void* b, uint32_t n) { return ktp_persistent_file_read(id, name, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            // validate_package is given the types string, then blob, and any nonzero result
            // becomes INTERNAL. Only the blob in values[1] is used; the string in values[0] is
            // ignored.
            if (validate_package(&r, KTP_VALUE_TYPE_STRING, KTP_VALUE_TYPE_BLOB)) return TRACKER_ERROR_INTERNAL;
            // receiver is called once, with the blob's pointer and size as they sit in the answer
            // package.
            receiver(r.values[1].data.blob.data, r.values[1].data.blob.size, user_data);
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::persistent_file_write(const char* name, const void* data, uint64_t size) {
    // Zero-length writes are refused. size must also pass bulk_size_fits, because it is cast to
    // uint32_t below.
    if (!name || !data || size == 0 || !bulk_size_fits(size)) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    if (below(this, 0x00010004)) return TRACKER_ERROR_NOT_SUPPORTED;
    // bulk_command is given size and the name itself, where send_custom_command grows the send
    // buffer through its own first step.
    return bulk_command(this, __func__, size, TRACKER_KTP_REQUEST_TIMEOUT_US, [&](uint32_t id, void* b, uint32_t n) {
        return ktp_persistent_file_write(id, name, data, uint32_t(size), b, n, nullptr);
    });
}

tracker_error_t tracker_ktp_t::persistent_file_erase(const char* name) {
    // The null check comes before below, as in the other persistent file requests except
    // enumerate.
    if (!name) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    if (below(this, 0x00010004)) return TRACKER_ERROR_NOT_SUPPORTED;
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US, [&](uint32_t id, void* b, uint32_t n) {
        return ktp_persistent_file_erase(id, name, b, n, nullptr);
    });
}

// Sent even without a receiver: the answer tells whether the device keeps
// files at all.
tracker_error_t tracker_ktp_t::persistent_file_enumerate(tracker_text_receiver_t receiver, void* user_data) {
    if (below(this, 0x00010004)) return TRACKER_ERROR_NOT_SUPPORTED;
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_persistent_file_list(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            // one_value must find a single string-vector value, or the call reports INTERNAL.
            if (one_value(this, r, KTP_VALUE_TYPE_STRING_VECTOR, &v)) return TRACKER_ERROR_INTERNAL;
            // With a null receiver the list is read and dropped, and the call still succeeds. An
            // empty list calls the receiver zero times.
            if (receiver)
                for (uint32_t i = 0; i < v->data.texts.count; ++i) receiver(v->data.texts.texts[i], user_data);
            return TRACKER_ERROR_NO_ERROR;
        });
}
