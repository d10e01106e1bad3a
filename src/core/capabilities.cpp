// The capability tests: fixed per-model lists, the device's stream-type list
// from its connection, and device requests where only the device knows.
#include "capabilities.h"

#include <string.h>

#include "conversions.h"
#include "device.h"
#include "failure_log.h"
#include "sif_lock.h"

namespace {

// The per-model lists that kModelRules feeds; each capability test consults at most one of them.
enum model_list {
    LIST_DISPLAY_AREA_WRITABLE,
    LIST_CALIBRATION_3D,
    LIST_CALIBRATION_2D,
    LIST_LOWBLINK,
    LIST_NO_IMAGES
};
enum model_field {
    FIELD_SERIAL_NUMBER,
    FIELD_GENERATION
};

// One row of kModelRules: the list it belongs to, which identity text of the device it compares,
// how much of it, and the answer given on a match.
struct model_rule {
    model_list list;
    model_field field;
    size_t length; /* characters compared from the start; 0: the whole text */
    const char* value;
    korvi_supported_t answer;
};

// The models that answer without a request, or whose own answer is wrong.
const model_rule kModelRules[] = {
    {LIST_DISPLAY_AREA_WRITABLE, FIELD_SERIAL_NUMBER, 5, "QM7D2", 0},
    {LIST_DISPLAY_AREA_WRITABLE, FIELD_SERIAL_NUMBER, 5, "QM7H7", 0},
    {LIST_DISPLAY_AREA_WRITABLE, FIELD_SERIAL_NUMBER, 5, "QM7E6", 1},
    {LIST_CALIBRATION_3D, FIELD_GENERATION, 2, "QX", 1},
    {LIST_CALIBRATION_2D, FIELD_GENERATION, 2, "QX", 0},
    {LIST_CALIBRATION_2D, FIELD_GENERATION, 0, "QM7P5QWR", 0},
    {LIST_LOWBLINK, FIELD_SERIAL_NUMBER, 5, "QM7D2", 1},
    {LIST_LOWBLINK, FIELD_SERIAL_NUMBER, 5, "QM7E6", 1},
    {LIST_LOWBLINK, FIELD_SERIAL_NUMBER, 5, "QM7F8", 1},
    {LIST_LOWBLINK, FIELD_SERIAL_NUMBER, 5, "QM7G5", 1},
    {LIST_NO_IMAGES, FIELD_SERIAL_NUMBER, 5, "QM7B3", 0},
};

/* True, with the rule's answer, when the device's identity matches a rule of
 * the list. */
bool model_answer(korvi_device_t* device, model_list list, korvi_supported_t* answer) {
    // The identity texts are read under the state mutex, so they cannot change during the
    // comparisons. Rules are tried in table order and the first match wins.
    sif_scoped_lock state(device->state_mutex);
    for (const model_rule& rule : kModelRules) {
        if (rule.list != list) {
            continue;
        }
        const char* text =
            rule.field == FIELD_SERIAL_NUMBER ? device->device_info.serial_number : device->device_info.generation;
        const size_t size = rule.field == FIELD_SERIAL_NUMBER ? sizeof device->device_info.serial_number
                                                              : sizeof device->device_info.generation;
        // With a length, only that many leading characters are compared; for example, length 5
        // matches any serial starting with the five given characters. With 0, the text must end
        // inside its field (strnlen below the field size) before strcmp compares it whole.
        const bool matched = rule.length > 0 ? strncmp(text, rule.value, rule.length) == 0
                                             : strnlen(text, size) < size && strcmp(text, rule.value) == 0;
        if (matched) {
            *answer = rule.answer;
            return true;
        }
    }
    return false;
}

/* The result map of the capability requests: 0 answers, not supported
 * answers no (*answered false), a lost device is a connection failure,
 * anything else internal. Failures are logged under `function`. */
korvi_error_t request_result(korvi_device_t* device, tracker_error_t error, const char* function, bool* answered) {
    *answered = error == TRACKER_ERROR_NO_ERROR;
    // Not supported counts as success with no answer, so callers leave their answer at 0 and
    // return 0 without logging.
    switch (error) {
        case TRACKER_ERROR_NO_ERROR:
        case TRACKER_ERROR_NOT_SUPPORTED: return KORVI_ERROR_NO_ERROR;
        case TRACKER_ERROR_CONNECTION_FAILED:
        case TRACKER_ERROR_FIRMWARE_NO_RESPONSE:
            return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_CONNECTION_FAILED, function);
        default: return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_INTERNAL, function);
    }
}

/* Per-eye calibration (key 3) or face type (key 4) from the device's
 * capability record, asked afresh. */
korvi_error_t capability_key(korvi_device_t* device, korvi_supported_t* supported,
                             uint32_t tracker_capabilities_t::*key, const char* function) {
    // A NULL device has no API record to log through, so the error is returned unlogged.
    if (device == NULL) {
        return KORVI_ERROR_INTERNAL;
    }
    if (supported == NULL) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_INTERNAL, function);
    }
    *supported = 0;
    // Zeroed so that a field the request leaves unset reads as 0, which gives the answer 0.
    tracker_capabilities_t capabilities;
    memset(&capabilities, 0, sizeof capabilities);
    bool answered = false;
    const korvi_error_t result =
        request_result(device, tracker_get_capabilities(device->tracker, &capabilities), function, &answered);
    // Only the value 1 counts as supported; any other value in the field answers 0.
    if (answered) {
        *supported = capabilities.*key == 1 ? 1 : 0;
    }
    return result;
}

/* The answer of a per-model list alone, `otherwise` when no rule matches. A
 * NULL answer is logged by the low-blink test only. */
korvi_error_t model_list_answer(korvi_device_t* device, korvi_supported_t* supported, model_list list,
                                korvi_supported_t otherwise) {
    if (device == NULL) {
        return KORVI_ERROR_INTERNAL;
    }
    // Only the low-blink test logs a NULL answer pointer; the 3D and 2D tests return the internal
    // error silently.
    if (supported == NULL) {
        return list == LIST_LOWBLINK ? KORVI_LOG_FAILURE(device->api, KORVI_ERROR_INTERNAL, "supports_lowblinkmode")
                                     : KORVI_ERROR_INTERNAL;
    }
    *supported = 0;
    // For example, the 2D test on a device whose generation starts with QX matches a rule and
    // answers 0, while on a device no rule matches it gets the default, 1.
    if (!model_answer(device, list, supported)) {
        *supported = otherwise;
    }
    return KORVI_ERROR_NO_ERROR;
}

/* Counts each wanted column once, however often the device lists it. */
struct column_match {
    const uint32_t* wanted;
    int32_t count;
    // One flag per wanted entry, indexed like wanted. Setting a flag again changes nothing, so a
    // column the device lists twice counts once.
    bool seen[SUPPORTS_COLUMNS_MAX];
};

// Enumeration callback: marks every wanted entry equal to the column's first number and skips a
// NULL column.
void match_column(const tracker_stream_type_column_t* column, void* user_data) {
    column_match* match = static_cast<column_match*>(user_data);
    if (column == NULL) {
        return;
    }
    // Every index is checked, so a number that appears twice in the wanted list has both of its
    // entries marked.
    for (int32_t i = 0; i < match->count; ++i) {
        if (match->wanted[i] == column->first_number) {
            match->seen[i] = true;
        }
    }
}

}  // namespace

korvi_error_t display_area_writable(korvi_device_t* device, korvi_supported_t* supported) {
    if (device == NULL) {
        return KORVI_ERROR_INTERNAL;
    }
    if (supported == NULL) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_INTERNAL, "display_area_writable");
    }
    // A matching model rule answers without asking the device, because the rule's answer is
    // already stored in supported.
    if (model_answer(device, LIST_DISPLAY_AREA_WRITABLE, supported)) {
        return KORVI_ERROR_NO_ERROR;
    }
    *supported = 0;
    uint32_t writable = 0;
    bool answered = false;
    const korvi_error_t result = request_result(device, tracker_display_area_writable(device->tracker, &writable),
                                                "display_area_writable", &answered);
    // Only a reply of exactly 1 means writable.
    if (answered) {
        *supported = writable == 1 ? 1 : 0;
    }
    return result;
}

korvi_error_t supports_persistent_file(korvi_device_t* device, korvi_supported_t* supported) {
    if (device == NULL) {
        return KORVI_ERROR_INTERNAL;
    }
    if (supported == NULL) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_INTERNAL, "supports_persistent_file");
    }
    *supported = 0;
    // Enumerating with no receiver only tests whether the device accepts the request: any
    // successful reply answers 1, not supported answers 0.
    bool answered = false;
    const korvi_error_t result = request_result(device, tracker_persistent_file_enumerate(device->tracker, NULL, NULL),
                                                "supports_persistent_file", &answered);
    *supported = answered ? 1 : 0;
    return result;
}

korvi_error_t supports_calibration_per_eye(korvi_device_t* device, korvi_supported_t* supported) {
    // The pointer to member makes capability_key read key_3 from the freshly requested record.
    return capability_key(device, supported, &tracker_capabilities_t::key_3, "supports_calibration_per_eye");
}

korvi_error_t supports_face_type(korvi_device_t* device, korvi_supported_t* supported) {
    return capability_key(device, supported, &tracker_capabilities_t::key_4, "supports_face_type");
}

korvi_error_t supports_calibration_3d(korvi_device_t* device, korvi_supported_t* supported) {
    return model_list_answer(device, supported, LIST_CALIBRATION_3D, 0);
}

korvi_error_t supports_calibration_2d(korvi_device_t* device, korvi_supported_t* supported) {
    // The default of 1 means a device supports 2D calibration unless a rule of its list says
    // otherwise.
    return model_list_answer(device, supported, LIST_CALIBRATION_2D, 1);
}

korvi_error_t supports_lowblinkmode(korvi_device_t* device, korvi_supported_t* supported) {
    return model_list_answer(device, supported, LIST_LOWBLINK, 0);
}

bool supports_stream(korvi_device_t* device, korvi_stream_id_t id) {
    if (device == NULL) {
        return false;
    }
    korvi_supported_t unused = 0;
    // Image and clean IR streams are ruled out for listed models before the device's own list is
    // read; only whether a rule matched matters, not its answer.
    if ((id == KORVI_STREAM_ID_IMAGE || id == KORVI_STREAM_ID_CLEAN_IR) &&
        model_answer(device, LIST_NO_IMAGES, &unused)) {
        return false;
    }
    sif_scoped_lock state(device->state_mutex);
    // The stored count is clamped to the range 0 to DEVICE_STREAM_TYPES_SIZE, so a negative or
    // oversized count never reads outside the array. For example, a count of -1 scans nothing.
    const int32_t count = device->stream_type_count < 0                          ? 0
                          : device->stream_type_count < DEVICE_STREAM_TYPES_SIZE ? device->stream_type_count
                                                                                 : DEVICE_STREAM_TYPES_SIZE;
    for (int32_t i = 0; i < count; ++i) {
        // Each listed tracker stream id is converted to the engine id before the comparison.
        if (korvi_stream_id_from_tracker_stream_id(device->stream_types[i].stream_id) == id) {
            return true;
        }
    }
    return false;
}

korvi_error_t supports_columns(korvi_device_t* device, korvi_supported_t* supported, korvi_stream_id_t id,
                               const uint32_t* columns, int32_t count) {
    if (device == NULL) {
        return KORVI_ERROR_INTERNAL;
    }
    // Count is bounded by SUPPORTS_COLUMNS_MAX because seen has exactly that many slots.
    if (supported == NULL || columns == NULL || count <= 0 || count > SUPPORTS_COLUMNS_MAX) {
        return KORVI_LOG_FAILURE(device->api, KORVI_ERROR_INTERNAL, "supports_columns");
    }
    *supported = 0;
    // A stream the device does not offer answers 0 without an error or a column request.
    if (!supports_stream(device, id)) {
        return KORVI_ERROR_NO_ERROR;
    }
    column_match match;
    // Zeroing clears every seen flag before the enumeration marks any.
    memset(&match, 0, sizeof match);
    match.wanted = columns;
    match.count = count;
    const tracker_error_t error = tracker_enumerate_stream_type_columns(
        device->tracker, tracker_stream_id_from_korvi_stream_id(id), match_column, &match);
    // Unlike the tests that use request_result, any enumeration failure here, not supported
    // included, is converted and logged.
    if (error != TRACKER_ERROR_NO_ERROR) {
        return KORVI_LOG_FAILURE(device->api, korvi_error_from_tracker_error(error), "supports_columns");
    }
    // For example, wanted {7, 9} against a device listing 7 twice marks seen[0] only, so the
    // answer stays 0.
    for (int32_t i = 0; i < count; ++i) {
        if (!match.seen[i]) {
            return KORVI_ERROR_NO_ERROR;
        }
    }
    *supported = 1;
    return KORVI_ERROR_NO_ERROR;
}
