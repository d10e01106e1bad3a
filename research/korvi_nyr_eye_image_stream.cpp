// The eye image module: the engine's diagnostics images, copied once per
// image, and made into one GIF picture per image for the GIF subscribers.

#include <cstdlib>
#include <cstring>

#include "gif_encoder.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_stream_conversions.h"
#include "korvi_nyr_stream_kit_internal.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_subscriptions.h"

namespace {

// The kind each entry carries: one callback holds one of the two per tracker
// (a repeated callback keeps its first kind).
enum subscriber_kind_t : int32_t {
    plain_images = 0,
    gif_pictures = 1
};

// Declared ahead because the eye_images row below names it as the engine callback before its body.
void eye_image_callback(const korvi_diagnostics_image_t* engine_image, void* user_data);

// Binds the engine's diagnostics image subscribe and unsubscribe calls to eye_image_callback,
// along with the error source and the message formats used when subscribing or unsubscribing
// fails.
stream_row_t<korvi_diagnostics_image_callback> eye_images = {
    korvi_diagnostics_image_subscribe,
    korvi_diagnostics_image_unsubscribe,
    eye_image_callback,
    {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_EYE_IMAGE,
     "Failed to subscribe to eye images for eye tracker %s (%s) Error: %s", "Failed to subscribe to eye image.",
     "Failed to unsubscribe from eye images for eye tracker %s (%s) Error: %s"},
    nullptr,
    nullptr,
    nullptr,
    {}};

// Gives the subscribe, unsubscribe, initialize, terminate and id-to-tracker lookup used in this
// file, all working on the eye_images row.
typedef stream_module<decltype(eye_images), eye_images> module;

// One per incoming image, on eye_image_callback's stack. bytes is freed with std::free when the
// picture leaves scope, and record.image_data points into it, so a GIF subscriber's record is
// valid only during its call.
struct gif_picture {
    KorviNyrEyeImageGif record{};
    uint8_t* bytes = nullptr;
    bool tried_and_failed = false;
    ~gif_picture() { std::free(bytes); }
};

// Made at most once per image, and only for an image the encoder can read
// whole: 8 bits per pixel, no padding, width x height bytes.
bool make_gif(const KorviNyrEyeImage& image, gif_picture& picture) {
    if (picture.bytes != nullptr) return true;
    // An image the encoder cannot read leaves bytes null, and its GIF subscribers get no call.
    if (!eye_image_wants_gif_encoding(&image)) return false;
    size_t size = 0;
    // On success picture.bytes holds the encoded GIF, released by ~gif_picture, and size holds its
    // byte count.
    if (!korvi_create_gray_scale_gif(static_cast<const uint8_t*>(image.image_data), uint32_t(image.width),
                                     uint32_t(image.height), &picture.bytes, &size))
        return false;
    // Copied from the converted image, so the GIF carries the synchronised system time stamp set
    // before the walk rather than the engine's.
    picture.record.device_time_stamp = image.device_time_stamp;
    picture.record.system_time_stamp = image.system_time_stamp;
    picture.record.type = image.type;
    picture.record.camera_id = image.camera_id;
    picture.record.image_size = int64_t(size);
    picture.record.image_data = picture.bytes;
    return true;
}

void eye_image_callback(const korvi_diagnostics_image_t* engine_image, void* user_data) {
    // A stream id the module no longer maps to a tracker drops the image.
    const int32_t id = stream_id_from_user_data(user_data);
    KorviNyrEyeTracker* eyetracker = module::eyetracker(id);
    if (eyetracker == nullptr) return;
    // Computed from bits, padding, width and height. A size of 0 stands for both an empty and an
    // oversized image, and either one, or a null data block, is only logged.
    const int64_t size = eye_image_size(engine_image->bits_per_pixel, engine_image->padding_per_pixel,
                                        engine_image->width, engine_image->height);
    if (size == 0 || engine_image->data == nullptr) {
        log_message(0,
                    "Dropped an eye image of %d x %d pixels with %d bits and %d padding bits per pixel: "
                    "its size is 0 or above %lld bytes.",
                    engine_image->width, engine_image->height, engine_image->bits_per_pixel,
                    engine_image->padding_per_pixel, (long long)KORVI_NYR_MAX_EYE_IMAGE_SIZE);
        return;
    }
    // The engine's pixel block holds at least the computed size: its padding
    // is derived from the block's length.
    void* pixels = std::malloc(size_t(size));
    // With no memory the image is dropped without any subscriber call.
    if (pixels == nullptr) return;
    std::memcpy(pixels, engine_image->data, size_t(size));
    KorviNyrEyeImage image;
    // Fills the public image from the engine's; the next two assignments then replace its system
    // time stamp with the synchronised one and point image_data at the copy.
    convert_eye_image(engine_image, size, &image);
    image.system_time_stamp = time_synchronization_calculate_stream_time_stamp(
        eyetracker, TIME_SYNCHRONIZATION_STREAM_EYE_IMAGE, engine_image->device_time_stamp,
        engine_image->system_time_stamp);
    image.image_data = pixels;

    // Shared by every GIF subscriber of this image: the first one encodes it and the rest reuse
    // it, and with no GIF subscriber nothing is encoded.
    gif_picture picture;
    stream_walk_subscribers(&eye_images.registry, id, [&](const stream_subscriber_t& subscriber) {
        // The kind stored at subscribe picks the callback type the stored pointer is cast back to.
        if (subscriber.kind == plain_images)
            stream_call<KorviNyrEyeImageCallback>(subscriber, &image);
        else if (make_gif(image, picture))
            stream_call<KorviNyrEyeImageGifCallback>(subscriber, &picture.record);
    });
    // All subscribers have returned here, so none may keep image_data; the GIF bytes go when
    // picture leaves scope just after.
    std::free(pixels);
}

}  // namespace

KorviNyrStatus eye_image_stream_subscribe(KorviNyrEyeTracker* eyetracker, KorviNyrEyeImageCallback callback,
                                          void* user_data) {
    return module::subscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback), user_data, plain_images);
}

KorviNyrStatus eye_image_stream_subscribe_as_gif(KorviNyrEyeTracker* eyetracker, KorviNyrEyeImageGifCallback callback,
                                                 void* user_data) {
    return module::subscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback), user_data, gif_pictures);
}

KorviNyrStatus eye_image_stream_unsubscribe(KorviNyrEyeTracker* eyetracker, KorviNyrEyeImageCallback callback) {
    // Takes no kind: removal is by callback pointer, so this and
    // eye_image_stream_unsubscribe_as_gif behave the same.
    return module::unsubscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback));
}

KorviNyrStatus eye_image_stream_unsubscribe_as_gif(KorviNyrEyeTracker* eyetracker,
                                                   KorviNyrEyeImageGifCallback callback) {
    return module::unsubscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback));
}

KorviNyrStatus eye_image_stream_initialize(void) { return module::initialize(); }

KorviNyrStatus eye_image_stream_terminate(void) { return module::terminate(); }
