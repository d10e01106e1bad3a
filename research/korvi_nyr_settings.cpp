/*
 * Reads and writes an eye tracker's settings: display area, track box, lens configuration, gaze
 * output frequency, eye tracking mode, device name and state text. Each public function checks
 * initialisation and its arguments on the caller's thread, then hands a lambda to
 * run_on_task_thread. The lambda receives the tracker and its engine device and returns a status
 * converted from the engine's error code. Listings of frequencies and modes fill the caller's
 * array through listing_t, which keeps counting past the capacity so the caller learns the size it
 * needs. Whether modes are face types or illumination modes depends on a capability query made on
 * each use.
 */
#include "korvi_nyr_settings.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "korvi_capabilities.h"
#include "korvi_capabilities_device.h"
#include "korvi_configuration.h"
#include "korvi_lens_configuration.h"
#include "korvi_nyr_check.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_task_call.h"
#include "korvi_nyr_trackers_internal.h"
#include "text_copy.h"

namespace {

// The single mode reported when a device rejects illumination modes as not supported.
const char* const kDefaultMode = "Default";
/* Models that get no frequency notification from the device itself. */
const char* const kFrequencyNotifyingModel = "QM7A1";

void copy3(float* out, float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

/* Task thread. */
KorviNyrStatus read_coordinates(KorviNyrEyeTracker* eyetracker, korvi_device_t* device,
                                KorviNyrDisplayAreaCoordinates* out) {
    // Serial numbers starting with "QX" report display areas as not supported; the lens functions
    // below accept only those serial numbers.
    if (serial_number_begins_with(eyetracker, "QX")) return convert_fc_error_code(KORVI_ERROR_NOT_SUPPORTED);
    korvi_display_area_t area;
    const korvi_error_t error = korvi_get_display_area(device, &area);
    if (error != KORVI_ERROR_NO_ERROR) return convert_fc_error_code(error);
    copy3(out->top_left, area.top_left_x, area.top_left_y, area.top_left_z);
    copy3(out->bottom_left, area.bottom_left_x, area.bottom_left_y, area.bottom_left_z);
    copy3(out->top_right, area.top_right_x, area.top_right_y, area.top_right_z);
    return KORVI_NYR_STATUS_OK;
}

// Euclidean distance between two 3-vectors; gives the display area's width and height.
float distance(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

/* Collects listed values into the caller's array: stores while room lasts,
 * notes overflow once an array was given and is full, counts every value. */
template <typename Store>
struct listing_t {
    // False when the caller passed no array. Values are then only counted and overflow stays
    // false.
    bool has_array;
    int32_t capacity;
    int32_t count;
    // Set on the first value that does not fit, and never cleared.
    bool overflow;
    Store store;

    template <typename Value>
    void add(Value value) {
        // Example: capacity 2, values a, b, c. a and b are stored at 0 and 1, c sets overflow, and
        // count ends at 3, so result gives BUFFER_TOO_SMALL while count reports the size needed.
        if (!overflow && count < capacity && has_array) {
            store(count, value);
        } else if (has_array) {
            overflow = true;
        }
        ++count;
    }
    // Overflow outranks the engine's error code.
    KorviNyrStatus result(korvi_error_t error) const {
        return overflow ? KORVI_NYR_STATUS_BUFFER_TOO_SMALL : convert_fc_error_code(error);
    }
};

template <typename Store>
listing_t<Store> make_listing(bool has_array, int32_t capacity, Store store) {
    // Lets the lambda's type be deduced, since the lambda has no spelled-out type for
    // listing_t<Store>.
    return listing_t<Store>{has_array, capacity, 0, false, store};
}

bool uses_face_types(korvi_device_t* device) {
    // A failed capability query counts as unsupported, so the device is treated as using
    // illumination modes.
    korvi_supported_t supported = 0;
    return korvi_capability_supported(device, KORVI_CAPABILITY_FACE_TYPE, &supported) == KORVI_ERROR_NO_ERROR &&
           supported != 0;
}

/* Task thread: lists the modes into `modes` (room for `capacity` names). */
KorviNyrStatus list_modes(korvi_device_t* device, char (*modes)[KORVI_NYR_NAME_SIZE], int32_t capacity,
                          int32_t* count) {
    auto listing = make_listing(modes != nullptr, capacity, [modes](int32_t index, const char* name) {
        korvi_copy_text(modes[index], KORVI_NYR_NAME_SIZE, name);
    });
    // The captureless lambda converts to the engine's plain function pointer, and the listing
    // travels as the user pointer.
    korvi_name_receiver receiver = [](const char* name, void* user) {
        static_cast<decltype(listing)*>(user)->add(name);
    };
    const bool face_types = uses_face_types(device);
    const korvi_error_t error = face_types ? korvi_enumerate_face_types(device, receiver, &listing)
                                           : korvi_enumerate_illumination_modes(device, receiver, &listing);
    // Applies only on the illumination path. The count is 1 even when the buffer is too small; a
    // null array only asks for the count.
    if (!face_types && error == KORVI_ERROR_NOT_SUPPORTED) {
        // A device without illumination modes has the one mode "Default".
        *count = 1;
        if (modes == nullptr) return KORVI_NYR_STATUS_OK;
        if (capacity <= 0) return KORVI_NYR_STATUS_BUFFER_TOO_SMALL;
        korvi_copy_text(modes[0], KORVI_NYR_NAME_SIZE, kDefaultMode);
        return KORVI_NYR_STATUS_OK;
    }
    *count = listing.count;
    return listing.result(error);
}

/* Task thread. */
KorviNyrStatus read_mode(korvi_device_t* device, char mode[KORVI_NYR_NAME_SIZE]) {
    // The mode is copied out only on success, so the caller's buffer is left untouched on failure.
    char read[KORVI_MODE_NAME_SIZE] = {0};
    korvi_error_t error;
    if (uses_face_types(device)) {
        error = korvi_get_face_type(device, read);
    } else {
        error = korvi_get_illumination_mode(device, read);
        // Matches list_modes, so a device without illumination modes reads and lists "Default".
        if (error == KORVI_ERROR_NOT_SUPPORTED) {
            korvi_copy_text(read, sizeof read, kDefaultMode);
            error = KORVI_ERROR_NO_ERROR;
        }
    }
    if (error == KORVI_ERROR_NO_ERROR) korvi_copy_text(mode, KORVI_NYR_NAME_SIZE, read);
    return convert_fc_error_code(error);
}

/* Task thread: writes a mode the device lists. */
KorviNyrStatus write_mode(korvi_device_t* device, const char* requested) {
    char current[KORVI_NYR_NAME_SIZE] = {0};
    // An unchanged mode returns OK without listing or writing anything.
    KorviNyrStatus status = read_mode(device, current);
    if (status != KORVI_NYR_STATUS_OK) return status;
    if (strcmp(current, requested) == 0) return KORVI_NYR_STATUS_OK;
    int32_t count = 0;
    // The first try has room for 3 names. If the device lists more, one retry is made with room
    // for exactly that count. Example: 5 modes give count 5 and BUFFER_TOO_SMALL, then a second
    // call with room 5. If the count changes between the two calls, the second status is returned.
    int32_t room = 3;
    std::vector<char> names(size_t(room) * KORVI_NYR_NAME_SIZE, 0);
    typedef char name_t[KORVI_NYR_NAME_SIZE];
    status = list_modes(device, reinterpret_cast<name_t*>(names.data()), room, &count);
    if (status == KORVI_NYR_STATUS_BUFFER_TOO_SMALL && count > room) {
        room = count;
        names.assign(size_t(room) * KORVI_NYR_NAME_SIZE, 0);
        status = list_modes(device, reinterpret_cast<name_t*>(names.data()), room, &count);
    }
    if (status != KORVI_NYR_STATUS_OK) return status;
    // Bounded by both count and room, so only stored names are compared.
    for (int32_t i = 0; i < count && i < room; ++i) {
        if (strcmp(&names[size_t(i) * KORVI_NYR_NAME_SIZE], requested) != 0) continue;
        // The capability is queried again here rather than reusing the value that list_modes used.
        const korvi_error_t error = uses_face_types(device) ? korvi_set_face_type(device, requested)
                                                            : korvi_set_illumination_mode(device, requested);
        return convert_fc_error_code(error);
    }
    // A name the device does not list is rejected without writing.
    return KORVI_NYR_STATUS_INVALID_PARAMETER;
}

/* Task thread: writes the name when it differs and keeps it as the tracker's
 * cached name once the device reads it back. */
KorviNyrStatus write_device_name(KorviNyrEyeTracker* eyetracker, korvi_device_t* device, const char* requested) {
    char name[KORVI_DEVICE_NAME_SIZE] = {0};
    korvi_error_t error = korvi_get_device_name(device, name);
    if (error != KORVI_ERROR_NO_ERROR) return convert_fc_error_code(error);
    // An unchanged name returns OK without writing, and the cached name is not touched.
    if (strcmp(name, requested) == 0) return KORVI_NYR_STATUS_OK;
    error = korvi_set_device_name(device, requested);
    if (error != KORVI_ERROR_NO_ERROR) return convert_fc_error_code(error);
    // The buffer is cleared before the read-back. The cache is updated only when the device
    // returns exactly the requested name; a different read-back still returns OK.
    memset(name, 0, sizeof name);
    error = korvi_get_device_name(device, name);
    if (error != KORVI_ERROR_NO_ERROR) return convert_fc_error_code(error);
    if (strcmp(name, requested) == 0) eyetracker_set_device_name(eyetracker, name);
    return KORVI_NYR_STATUS_OK;
}

/* Research track box corner k is engine corner kTrackBoxCorner[k]. */
const int kTrackBoxCorner[8] = {6, 7, 5, 4, 2, 3, 1, 0};

}  // namespace

bool serial_number_begins_with(KorviNyrEyeTracker* eyetracker, const char* prefix) {
    char serial[KORVI_NYR_PROPERTY_BUFFER_SIZE] = {0};
    eyetracker_get_property(eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER, serial);
    // Compares only the prefix's length, so any serial that starts with the prefix matches.
    return strncmp(serial, prefix, strlen(prefix)) == 0;
}

KorviNyrStatus korvi_nyr_get_display_area_coordinates(KorviNyrEyeTracker* eyetracker,
                                                      KorviNyrDisplayAreaCoordinates* coordinates) {
    // The checks run in order and the first failing status is returned.
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, coordinates);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return run_on_task_thread(eyetracker,
                              [coordinates](KorviNyrEyeTracker* tracker, korvi_device_t* device) -> KorviNyrStatus {
                                  return read_coordinates(tracker, device, coordinates);
                              });
}

KorviNyrStatus korvi_nyr_set_display_area_coordinates(KorviNyrEyeTracker* eyetracker,
                                                      const KorviNyrDisplayAreaCoordinates* coordinates) {
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, coordinates);
    if (status != KORVI_NYR_STATUS_OK) return status;
    // The engine record is built on the caller's thread from the caller's corners before the
    // handoff.
    korvi_display_area_t area;
    area.top_left_x = coordinates->top_left[0];
    area.top_left_y = coordinates->top_left[1];
    area.top_left_z = coordinates->top_left[2];
    area.top_right_x = coordinates->top_right[0];
    area.top_right_y = coordinates->top_right[1];
    area.top_right_z = coordinates->top_right[2];
    area.bottom_left_x = coordinates->bottom_left[0];
    area.bottom_left_y = coordinates->bottom_left[1];
    area.bottom_left_z = coordinates->bottom_left[2];
    return run_on_task_thread(eyetracker, [&area](KorviNyrEyeTracker*, korvi_device_t* device) -> KorviNyrStatus {
        return convert_fc_error_code(korvi_set_display_area(device, &area));
    });
}

KorviNyrStatus korvi_nyr_get_display_area(KorviNyrEyeTracker* eyetracker, KorviNyrDisplayArea* display_area) {
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, display_area);
    KorviNyrDisplayAreaCoordinates corners;
    // Goes through the public getter, so its checks run a second time before the device is read.
    if (status == KORVI_NYR_STATUS_OK) status = korvi_nyr_get_display_area_coordinates(eyetracker, &corners);
    if (status != KORVI_NYR_STATUS_OK) return status;
    memcpy(display_area->bottom_left, corners.bottom_left, sizeof corners.bottom_left);
    memcpy(display_area->top_left, corners.top_left, sizeof corners.top_left);
    memcpy(display_area->top_right, corners.top_right, sizeof corners.top_right);
    // Example: top_left (0,1,0), top_right (2,1,0), bottom_left (0,0,0) give height 1, width 2 and
    // bottom_right (2,0,0), the fourth corner of the parallelogram.
    display_area->height = distance(corners.top_left, corners.bottom_left);
    display_area->width = distance(corners.top_left, corners.top_right);
    for (int i = 0; i < 3; ++i)
        display_area->bottom_right[i] = corners.top_right[i] - corners.top_left[i] + corners.bottom_left[i];
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus korvi_nyr_get_track_box(KorviNyrEyeTracker* eyetracker, KorviNyrTrackBox* track_box) {
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, track_box);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return run_on_task_thread(eyetracker, [track_box](KorviNyrEyeTracker*, korvi_device_t* device) -> KorviNyrStatus {
        korvi_track_box_t box;
        const korvi_error_t error = korvi_get_track_box(device, &box);
        if (error == KORVI_ERROR_NO_ERROR) {
            // Each research corner k is copied from engine corner kTrackBoxCorner[k]. On failure
            // the caller's box is left untouched.
            for (int k = 0; k < 8; ++k)
                memcpy(track_box->corners[k], box.corners[kTrackBoxCorner[k]], sizeof box.corners[0]);
        }
        return convert_fc_error_code(error);
    });
}

KorviNyrStatus korvi_nyr_get_hmd_lens_configuration(KorviNyrEyeTracker* eyetracker,
                                                    KorviNyrHMDLensConfiguration* lens) {
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, lens);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return run_on_task_thread(eyetracker,
                              [lens](KorviNyrEyeTracker* tracker, korvi_device_t* device) -> KorviNyrStatus {
                                  // Only serial numbers starting with "QX" have a lens
                                  // configuration; all others report not supported.
                                  if (!serial_number_begins_with(tracker, "QX"))
                                      return convert_fc_error_code(KORVI_ERROR_NOT_SUPPORTED);
                                  korvi_lens_configuration_t read;
                                  const korvi_error_t error = korvi_get_lens_configuration(device, &read);
                                  if (error == KORVI_ERROR_NO_ERROR) {
                                      copy3(lens->left, read.left_x, read.left_y, read.left_z);
                                      copy3(lens->right, read.right_x, read.right_y, read.right_z);
                                  }
                                  return convert_fc_error_code(error);
                              });
}

KorviNyrStatus korvi_nyr_set_hmd_lens_configuration(KorviNyrEyeTracker* eyetracker,
                                                    const KorviNyrHMDLensConfiguration* lens) {
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, lens);
    if (status != KORVI_NYR_STATUS_OK) return status;
    const korvi_lens_configuration_t write = {lens->left[0],  lens->left[1],  lens->left[2],
                                              lens->right[0], lens->right[1], lens->right[2]};
    return run_on_task_thread(eyetracker, [&write](KorviNyrEyeTracker*, korvi_device_t* device) -> KorviNyrStatus {
        return convert_fc_error_code(korvi_set_lens_configuration(device, &write));
    });
}

KorviNyrStatus korvi_nyr_get_all_gaze_output_frequencies(KorviNyrEyeTracker* eyetracker, float* frequencies,
                                                         int32_t capacity, int32_t* count) {
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, count);
    if (status != KORVI_NYR_STATUS_OK) return status;
    *count = 0;
    // Captures the array pointer, capacity and count pointer by value for the task thread.
    return run_on_task_thread(eyetracker, [=](KorviNyrEyeTracker*, korvi_device_t* device) -> KorviNyrStatus {
        auto listing = make_listing(frequencies != nullptr, capacity,
                                    [frequencies](int32_t index, float value) { frequencies[index] = value; });
        korvi_frequency_receiver receiver = [](float frequency, void* user) {
            static_cast<decltype(listing)*>(user)->add(frequency);
        };
        const korvi_error_t error = korvi_enumerate_output_frequencies(device, receiver, &listing);
        *count = listing.count;
        return listing.result(error);
    });
}

KorviNyrStatus korvi_nyr_get_gaze_output_frequency(KorviNyrEyeTracker* eyetracker, float* frequency) {
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, frequency);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return run_on_task_thread(eyetracker, [frequency](KorviNyrEyeTracker*, korvi_device_t* device) -> KorviNyrStatus {
        return convert_fc_error_code(korvi_get_output_frequency(device, frequency));
    });
}

KorviNyrStatus korvi_nyr_set_gaze_output_frequency(KorviNyrEyeTracker* eyetracker, float frequency) {
    KorviNyrStatus status = check_initialized();
    // Passes no output pointer, since the frequency is passed by value.
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 0);
    if (status != KORVI_NYR_STATUS_OK) return status;
    // No device has a frequency that is not a number or infinite.
    if (!isfinite(frequency)) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    return run_on_task_thread(eyetracker,
                              [frequency](KorviNyrEyeTracker* tracker, korvi_device_t* device) -> KorviNyrStatus {
                                  float current = 0;
                                  korvi_error_t error = korvi_get_output_frequency(device, &current);
                                  if (error != KORVI_ERROR_NO_ERROR) return convert_fc_error_code(error);
                                  // Exact comparison: the same frequency writes nothing and sends
                                  // no notification.
                                  if (current == frequency) return KORVI_NYR_STATUS_OK;
                                  // For this model, a successful write is followed by a
                                  // frequency-changed notification made here and carrying the
                                  // requested value. Every other kind's value in the union stays
                                  // zero from the memset.
                                  const bool notify = serial_number_begins_with(tracker, kFrequencyNotifyingModel);
                                  error = korvi_set_output_frequency(device, frequency);
                                  if (error == KORVI_ERROR_NO_ERROR && notify) {
                                      KorviNyrNotification notification;
                                      memset(&notification, 0, sizeof notification);
                                      notification.type = KORVI_NYR_NOTIFICATION_GAZE_OUTPUT_FREQUENCY_CHANGED;
                                      notification.value.output_frequency = frequency;
                                      report_notification(tracker, notification);
                                  }
                                  return convert_fc_error_code(error);
                              });
}

KorviNyrStatus korvi_nyr_get_all_eye_tracking_modes(KorviNyrEyeTracker* eyetracker, char (*modes)[KORVI_NYR_NAME_SIZE],
                                                    int32_t capacity, int32_t* count) {
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, count);
    if (status != KORVI_NYR_STATUS_OK) return status;
    *count = 0;
    return run_on_task_thread(eyetracker, [=](KorviNyrEyeTracker*, korvi_device_t* device) -> KorviNyrStatus {
        return list_modes(device, modes, capacity, count);
    });
}

KorviNyrStatus korvi_nyr_get_eye_tracking_mode(KorviNyrEyeTracker* eyetracker, char mode[KORVI_NYR_NAME_SIZE]) {
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, mode);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return run_on_task_thread(eyetracker, [mode](KorviNyrEyeTracker*, korvi_device_t* device) -> KorviNyrStatus {
        return read_mode(device, mode);
    });
}

KorviNyrStatus korvi_nyr_set_eye_tracking_mode(KorviNyrEyeTracker* eyetracker, const char* mode) {
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, mode);
    if (status != KORVI_NYR_STATUS_OK) return status;
    return run_on_task_thread(eyetracker, [mode](KorviNyrEyeTracker*, korvi_device_t* device) -> KorviNyrStatus {
        return write_mode(device, mode);
    });
}

KorviNyrStatus korvi_nyr_set_device_name(KorviNyrEyeTracker* eyetracker, const char* name) {
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, name);
    if (status != KORVI_NYR_STATUS_OK) return status;
    char requested[KORVI_DEVICE_NAME_SIZE];
    // The name is truncated to KORVI_DEVICE_NAME_SIZE before the handoff, and the task thread
    // compares that truncated copy.
    korvi_copy_text(requested, sizeof requested, name);
    return run_on_task_thread(eyetracker,
                              [&requested](KorviNyrEyeTracker* tracker, korvi_device_t* device) -> KorviNyrStatus {
                                  return write_device_name(tracker, device, requested);
                              });
}

KorviNyrStatus korvi_nyr_get_state_string(KorviNyrEyeTracker* eyetracker, int32_t state, char* text) {
    KorviNyrStatus status = check_initialized();
    if (status == KORVI_NYR_STATUS_OK) status = check_eyetracker(eyetracker, 1, text);
    if (status != KORVI_NYR_STATUS_OK) return status;
    // The research state is converted on the caller's thread. The text is copied into the caller's
    // buffer, limited to KORVI_NYR_STATE_STRING_SIZE, only on success.
    const int32_t fc_state = convert_nyr_state_to_fc_state(state);
    return run_on_task_thread(eyetracker, [=](KorviNyrEyeTracker*, korvi_device_t* device) -> KorviNyrStatus {
        char read[KORVI_STATE_TEXT_SIZE] = {0};
        const korvi_error_t error = korvi_get_state_string(device, fc_state, read);
        if (error == KORVI_ERROR_NO_ERROR) korvi_copy_text(text, KORVI_NYR_STATE_STRING_SIZE, read);
        return convert_fc_error_code(error);
    });
}
