// Settings requests of the wire-protocol tracker: frequencies, name, modes,
// face types, extensions, configuration keys and the combined gaze factor.
#include "tracker_ktp_request_pattern.h"

using namespace tracker_ktp_request;

namespace {

// The extension number is passed to enable_extension before every low-blink get and set.
const uint32_t kLowBlinkExtension = 1;

// query_builder_t fits builders whose last argument the helpers always pass as nullptr.
// text_builder_t fits setters that take the text before the buffer and size.
typedef uint32_t (*query_builder_t)(uint32_t, void*, uint32_t, ktp_response_definition_t*);
typedef uint32_t (*text_builder_t)(uint32_t, const char*, void*, uint32_t);

// The text settings share one shape: get one string, set one string,
// enumerate a list of strings.
tracker_error_t get_text(tracker_ktp_t* t, const char* name, char* out, size_t out_size, query_builder_t builder) {
    // name is the public method's __func__, so failures are reported under that name and not under
    // get_text's. A null out gives INTERNAL.
    if (!out) return TRACKER_KTP_FAILED_AS(t, TRACKER_ERROR_INTERNAL, name);
    return query(
        t, name, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [&](uint32_t id, void* b, uint32_t n) { return builder(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(t, r, KTP_VALUE_TYPE_STRING, &v)) return TRACKER_ERROR_INTERNAL;
            // out_size comes from the caller: TRACKER_DEVICE_NAME_SIZE for the device name, and
            // TRACKER_MODE_NAME_SIZE for illumination modes and face types. The public getters
            // take a bare char*, so the caller's buffer must hold at least that many bytes.
            korvi_copy_text(out, out_size, v->data.text);
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t set_text(tracker_ktp_t* t, const char* name, const char* text, text_builder_t builder) {
    // A null text gives INTERNAL and nothing is sent.
    if (!text) return TRACKER_KTP_FAILED_AS(t, TRACKER_ERROR_INTERNAL, name);
    return command(t, TRACKER_KTP_REQUEST_TIMEOUT_US,
                   [&](uint32_t id, void* b, uint32_t n) { return builder(id, text, b, n); });
}

tracker_error_t enumerate_texts(tracker_ktp_t* t, const char* name, tracker_text_receiver_t receiver, void* user_data,
                                query_builder_t builder) {
    // A null receiver gives INVALID_PARAMETER here. enumerate_extension_list uses INTERNAL for the
    // same case, and persistent_file_enumerate accepts a null receiver.
    if (!receiver) return TRACKER_KTP_FAILED_AS(t, TRACKER_ERROR_INVALID_PARAMETER, name);
    return query(
        t, name, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [&](uint32_t id, void* b, uint32_t n) { return builder(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(t, r, KTP_VALUE_TYPE_STRING_VECTOR, &v)) return TRACKER_ERROR_INTERNAL;
            // The receiver is called once per string, in the order the device sent them. An empty
            // list calls it zero times and still succeeds.
            for (uint32_t i = 0; i < v->data.texts.count; ++i) receiver(v->data.texts.texts[i], user_data);
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t enumerate_extension_list(tracker_ktp_t* t, const char* name, tracker_extension_receiver_t receiver,
                                         void* user_data, query_builder_t builder) {
    if (!receiver) return TRACKER_KTP_FAILED_AS(t, TRACKER_ERROR_INTERNAL, name);
    return query(
        t, name, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [&](uint32_t id, void* b, uint32_t n) { return builder(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(t, r, KTP_VALUE_TYPE_EXTENSION_LIST, &v)) return TRACKER_ERROR_INTERNAL;
            for (uint32_t i = 0; i < v->data.extensions.count; ++i) {
                const ktp_extension_t& item = v->data.extensions.items[i];
                tracker_extension_t extension;
                // Zeroing first leaves every field not set below at zero, including the bytes of
                // name past the copied text.
                memset(&extension, 0, sizeof extension);
                extension.first_number = item.first;
                extension.second_number = item.second;
                extension.third_number = item.third;
                // korvi_copy_text is bounded by sizeof extension.name, so a longer device name
                // does not overrun the field.
                korvi_copy_text(extension.name, sizeof extension.name, item.name);
                // extension is a new local on each pass of the loop, so the pointer the receiver
                // gets is valid only during that call.
                receiver(&extension, user_data);
            }
            return TRACKER_ERROR_NO_ERROR;
        });
}

// out is not checked for null. get_lowblinkmode checks mode first, and get_combined_gaze_factor
// passes a local.
tracker_error_t get_u32(tracker_ktp_t* t, const char* name, uint32_t* out, query_builder_t builder) {
    return query(
        t, name, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [&](uint32_t id, void* b, uint32_t n) { return builder(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(t, r, KTP_VALUE_TYPE_U32, &v)) return TRACKER_ERROR_INTERNAL;
            *out = v->data.u32;
            return TRACKER_ERROR_NO_ERROR;
        });
}

}  // namespace

tracker_error_t tracker_ktp_t::enumerate_output_frequencies(tracker_frequency_receiver_t receiver, void* user_data) {
    // A null receiver gives INVALID_PARAMETER before any request is sent.
    if (!receiver) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_framerate_enumerate(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(this, r, KTP_VALUE_TYPE_FLOAT_VECTOR, &v)) return TRACKER_ERROR_INTERNAL;
            // Each float in the vector reaches the receiver on its own call, in device order.
            for (uint32_t i = 0; i < v->data.floats.count; ++i) receiver(v->data.floats.values[i], user_data);
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::set_output_frequency(float frequency) {
    // frequency is widened to double and must pass ktp_fits_fixed16x16. Otherwise the call gives
    // INVALID_PARAMETER and sends nothing.
    if (!ktp_fits_fixed16x16(double(frequency))) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US,
                   [&](uint32_t id, void* b, uint32_t n) { return ktp_framerate_set(id, frequency, b, n); });
}

tracker_error_t tracker_ktp_t::get_output_frequency(float* frequency) {
    // A null pointer gives INTERNAL here, while set_output_frequency and get_frequencies use
    // INVALID_PARAMETER for their own argument errors.
    if (!frequency) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_framerate_get(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(this, r, KTP_VALUE_TYPE_FLOAT, &v)) return TRACKER_ERROR_INTERNAL;
            *frequency = v->data.f32;
            return TRACKER_ERROR_NO_ERROR;
        });
}

// The device keeps each pair second value first; the receiver and the getter
// hand them back in the order set_frequencies takes them.
tracker_error_t tracker_ktp_t::enumerate_frequencies(tracker_frequencies_receiver_t receiver, void* user_data) {
    if (!receiver) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_frequencies_enumerate(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(this, r, KTP_VALUE_TYPE_U32_PAIR_LIST, &v)) return TRACKER_ERROR_INTERNAL;
            // Example: a device item {first = 30, second = 90} reaches the receiver as (90, 30).
            for (uint32_t i = 0; i < v->data.pairs.count; ++i)
                receiver(v->data.pairs.items[i].second, v->data.pairs.items[i].first, user_data);
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::get_frequencies(uint32_t* first, uint32_t* second) {
    if (!first || !second) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_frequencies_get(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(this, r, KTP_VALUE_TYPE_U32_PAIR, &v)) return TRACKER_ERROR_INTERNAL;
            *first = v->data.pair.second;
            *second = v->data.pair.first;
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::set_frequencies(uint32_t first, uint32_t second) {
    // The arguments go to ktp_frequencies_set in the order given, with no swap and no range check
    // here.
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US,
                   [&](uint32_t id, void* b, uint32_t n) { return ktp_frequencies_set(id, first, second, b, n); });
}

tracker_error_t tracker_ktp_t::get_device_name(char* name) {
    // The caller's buffer must hold TRACKER_DEVICE_NAME_SIZE bytes.
    return get_text(this, __func__, name, TRACKER_DEVICE_NAME_SIZE, ktp_name_get);
}

tracker_error_t tracker_ktp_t::set_device_name(const char* name) {
    return set_text(this, __func__, name, ktp_name_set);
}

// Low-blink mode lives in device extension 1, enabled by a request of its own
// before each use.
tracker_error_t tracker_ktp_t::get_lowblinkmode(uint32_t* mode) {
    if (!mode) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    // mode is checked before enabling, so a null mode sends nothing. Each successful get is two
    // requests, and a failed enable returns its error through TRACKER_KTP_FAILED without the read
    // being sent.
    const tracker_error_t enabled = enable_extension(kLowBlinkExtension);
    if (enabled != TRACKER_ERROR_NO_ERROR) return TRACKER_KTP_FAILED(this, enabled);
    return get_u32(this, __func__, mode, ktp_lowblinkmode_get);
}

tracker_error_t tracker_ktp_t::set_lowblinkmode(uint32_t mode) {
    // The mode value itself is not checked. The extension is enabled again on every set.
    const tracker_error_t enabled = enable_extension(kLowBlinkExtension);
    if (enabled != TRACKER_ERROR_NO_ERROR) return TRACKER_KTP_FAILED(this, enabled);
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US,
                   [&](uint32_t id, void* b, uint32_t n) { return ktp_lowblinkmode_set(id, mode, b, n); });
}

tracker_error_t tracker_ktp_t::get_illumination_mode(char* mode) {
    // Illumination modes and face types share TRACKER_MODE_NAME_SIZE as the buffer size.
    return get_text(this, __func__, mode, TRACKER_MODE_NAME_SIZE, ktp_diode_config_get);
}

tracker_error_t tracker_ktp_t::set_illumination_mode(const char* mode) {
    return set_text(this, __func__, mode, ktp_diode_config_set);
}

tracker_error_t tracker_ktp_t::enumerate_illumination_modes(tracker_text_receiver_t receiver, void* user_data) {
    return enumerate_texts(this, __func__, receiver, user_data, ktp_diode_config_enumerate);
}

tracker_error_t tracker_ktp_t::get_face_type(char* face_type) {
    return get_text(this, __func__, face_type, TRACKER_MODE_NAME_SIZE, ktp_face_type_get);
}

tracker_error_t tracker_ktp_t::set_face_type(const char* face_type) {
    return set_text(this, __func__, face_type, ktp_face_type_set);
}

tracker_error_t tracker_ktp_t::enumerate_face_types(tracker_text_receiver_t receiver, void* user_data) {
    return enumerate_texts(this, __func__, receiver, user_data, ktp_face_type_enumerate);
}

tracker_error_t tracker_ktp_t::enumerate_extensions(tracker_extension_receiver_t receiver, void* user_data) {
    return enumerate_extension_list(this, __func__, receiver, user_data, ktp_extension_enumerate_available);
}

tracker_error_t tracker_ktp_t::enumerate_enabled_extensions(tracker_extension_receiver_t receiver, void* user_data) {
    return enumerate_extension_list(this, __func__, receiver, user_data, ktp_extension_enumerate_enabled);
}

tracker_error_t tracker_ktp_t::enable_extension(uint32_t extension) {
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US,
                   [&](uint32_t id, void* b, uint32_t n) { return ktp_extension_enable(id, extension, b, n); });
}

tracker_error_t tracker_ktp_t::get_configuration_key(unsigned char* value, const char* key_name) {
    // Either pointer being null gives INVALID_PARAMETER and nothing is sent.
    if (!value || !key_name) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [&](uint32_t id, void* b, uint32_t n) { return ktp_config_get_key(id, key_name, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            const ktp_value_t* v;
            if (one_value(this, r, KTP_VALUE_TYPE_CONFIG_KEY, &v)) return TRACKER_ERROR_INTERNAL;
            // The static_assert makes the build fail unless the wire value's size equals
            // TRACKER_CONFIGURATION_KEY_SIZE. memcpy therefore copies exactly the whole value, and
            // value must hold that many bytes.
            static_assert(sizeof v->data.config == TRACKER_CONFIGURATION_KEY_SIZE, "configuration key value");
            memcpy(value, &v->data.config, TRACKER_CONFIGURATION_KEY_SIZE);
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::get_combined_gaze_factor(tracker_enabled_eye_t* eye) {
    // Here the null check comes before below, so a null eye gives INVALID_PARAMETER even on an old
    // device.
    if (!eye) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    if (below(this, 0x00010007)) return TRACKER_ERROR_NOT_SUPPORTED;
    // *eye is written only on success, through eye_from_wire. On failure it keeps the caller's
    // value.
    uint32_t value = 0;
    const tracker_error_t result = get_u32(this, __func__, &value, ktp_combined_gaze_factor_get);
    if (result == TRACKER_ERROR_NO_ERROR) *eye = eye_from_wire(value);
    return result;
}

tracker_error_t tracker_ktp_t::set_combined_gaze_factor(tracker_enabled_eye_t eye) {
    if (below(this, 0x00010007)) return TRACKER_ERROR_NOT_SUPPORTED;
    // eye is converted with eye_to_wire before command, so the builder lambda uses the wire code.
    const uint32_t code = eye_to_wire(eye);
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US,
                   [&](uint32_t id, void* b, uint32_t n) { return ktp_combined_gaze_factor_set(id, code, b, n); });
}
