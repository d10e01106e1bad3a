// Device-driven engine records (notifications, image shapes, gaze samples)
// through the stream conversions: every value from the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "korvi_nyr_stream_conversions.h"

// Copies a prefix of the fuzz input into each of four zeroed engine records and runs each record
// through its conversion. It aborts whenever an output breaks a rule the conversions must keep.
// The same bytes feed all four records, so one input probes notifications, eye image shapes, gaze
// samples and wearable samples together.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvi_notification_t notification;
    std::memset(&notification, 0, sizeof notification);
    // At most one record's worth of bytes is copied; a shorter input leaves the tail zero from the
    // memset, so every field has a defined value.
    std::memcpy(&notification, data, size < sizeof notification ? size : sizeof notification);
    KorviNyrNotification out;
    convert_fc_notification(&notification, &out);
    if (out.type == KORVI_NYR_NOTIFICATION_DEVICE_FAULTS || out.type == KORVI_NYR_NOTIFICATION_DEVICE_WARNINGS) {
        // A fault or warning text must end inside its buffer; a strlen that reaches the buffer
        // size means no terminator was written.
        if (std::strlen(out.value.text) >= sizeof out.value.text) std::abort();
    }

    korvi_diagnostics_image_t image;
    std::memset(&image, 0, sizeof image);
    std::memcpy(&image, data, size < sizeof image ? size : sizeof image);
    const int64_t image_size = eye_image_size(image.bits_per_pixel, image.padding_per_pixel, image.width, image.height);
    // For any four ints, including negative and overflowing ones, the computed size must stay
    // between 0 and the layer's maximum.
    if (image_size < 0 || image_size > KORVI_NYR_MAX_EYE_IMAGE_SIZE) std::abort();
    KorviNyrEyeImage record;
    convert_eye_image(&image, image_size, &record);
    // Widening to int64 keeps width times height from overflowing in the check itself; a GIF may
    // only be wanted when the buffer covers every pixel.
    if (eye_image_wants_gif_encoding(&record) && int64_t(record.width) * int64_t(record.height) > record.image_size)
        std::abort();

    korvi_gaze_data_t gaze;
    std::memset(&gaze, 0, sizeof gaze);
    std::memcpy(&gaze, data, size < sizeof gaze ? size : sizeof gaze);
    KorviNyrGazeData gaze_out;
    convert_gaze_data(&gaze, &gaze_out);
    korvi_wearable_data_t wearable;
    std::memset(&wearable, 0, sizeof wearable);
    std::memcpy(&wearable, data, size < sizeof wearable ? size : sizeof wearable);
    KorviNyrHMDGazeData wearable_out;
    convert_hmd_gaze_data(&wearable, &wearable_out);
    return 0;
}
