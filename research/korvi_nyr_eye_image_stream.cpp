// The eye image module: the engine's diagnostics images, copied once per
// image, and made into one GIF picture per image for the GIF subscribers.

#include <cstdlib>
#include <cstring>

#include "gif_encoder.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_stream_conversions.h"
#include "korvi_nyr_stream_engine_internal.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_subscriptions.h"

namespace {

// Each registry entry's user data; belongs to the registry while the entry
// is kept. Read and released only under the module's mutex.
struct wrapper_t {
    int gif;
    void* user_data;
};

stream_registry_t registry;

const stream_engine_texts_t texts = {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_EYE_IMAGE,
                                     "Failed to subscribe to eye images for eye tracker %s (%s) Error: %s",
                                     "Failed to subscribe to eye image.",
                                     "Failed to unsubscribe from eye images for eye tracker %s (%s) Error: %s"};

// The module's mutex is the registry's (recursive): held around every step
// that reads or changes a wrapper, so a wrapper is never read after an
// unsubscribe released it.
class module_lock : public korvi_threads_scoped_lock {
public:
    module_lock() : korvi_threads_scoped_lock(registry.sync_callback_data) {}
};

// One walk step under the module's mutex, with the wrapper's fields read
// before it is unlocked.
bool next_subscriber(stream_walk_t* walk, int32_t id, bool first, stream_callback_t* callback, int* gif,
                     void** user_data) {
    module_lock lock;
    void* entry_data = nullptr;
    const int found = first ? stream_get_first_callback(&registry, walk, id, callback, &entry_data)
                            : stream_get_next_callback(&registry, walk, callback, &entry_data);
    if (!found) return false;
    const wrapper_t* wrapper = static_cast<const wrapper_t*>(entry_data);
    *gif = wrapper != nullptr ? wrapper->gif : 0;
    *user_data = wrapper != nullptr ? wrapper->user_data : nullptr;
    return true;
}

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
    if (!eye_image_wants_gif_encoding(&image)) return false;
    size_t size = 0;
    if (!korvi_create_gray_scale_gif(static_cast<const uint8_t*>(image.image_data), uint32_t(image.width),
                                     uint32_t(image.height), &picture.bytes, &size))
        return false;
    picture.record.device_time_stamp = image.device_time_stamp;
    picture.record.system_time_stamp = image.system_time_stamp;
    picture.record.type = image.type;
    picture.record.camera_id = image.camera_id;
    picture.record.image_size = int64_t(size);
    picture.record.image_data = picture.bytes;
    return true;
}

void eye_image_callback(const korvi_diagnostics_image_t* engine_image, void* user_data) {
    const int32_t id = stream_id_from_user_data(user_data);
    KorviNyrEyeTracker* eyetracker = stream_get_callback_eyetracker(&registry, id);
    if (eyetracker == nullptr) return;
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
    if (pixels == nullptr) return;
    std::memcpy(pixels, engine_image->data, size_t(size));
    KorviNyrEyeImage image;
    convert_eye_image(engine_image, size, &image);
    image.system_time_stamp = time_synchronization_calculate_stream_time_stamp(
        eyetracker, TIME_SYNCHRONIZATION_STREAM_EYE_IMAGE, engine_image->device_time_stamp,
        engine_image->system_time_stamp);
    image.image_data = pixels;

    gif_picture picture;
    stream_walk_t walk = {};
    stream_callback_t callback = nullptr;
    int gif = 0;
    void* subscriber_data = nullptr;
    for (bool more = next_subscriber(&walk, id, true, &callback, &gif, &subscriber_data); more;
         more = next_subscriber(&walk, id, false, &callback, &gif, &subscriber_data)) {
        if (!gif) {
            reinterpret_cast<KorviNyrEyeImageCallback>(callback)(&image, subscriber_data);
        } else if (make_gif(image, picture)) {
            reinterpret_cast<KorviNyrEyeImageGifCallback>(callback)(&picture.record, subscriber_data);
        }
    }
    std::free(pixels);
}

KorviNyrStatus add_subscription(KorviNyrEyeTracker* eyetracker, void* device_slot, int32_t id) {
    korvi_device_t* device = *static_cast<korvi_device_t**>(device_slot);
    return stream_engine_subscribed(
        eyetracker, korvi_diagnostics_image_subscribe(device, eye_image_callback, stream_id_to_user_data(id)), &texts);
}

KorviNyrStatus remove_subscription(KorviNyrEyeTracker* eyetracker, void* device_slot, int32_t) {
    korvi_device_t* device = *static_cast<korvi_device_t**>(device_slot);
    return stream_engine_unsubscribed(eyetracker, korvi_diagnostics_image_unsubscribe(device), &texts);
}

// Walks the id's entries releasing each wrapper, then drops the record.
void remove_stream_data(int32_t id) {
    module_lock lock;
    stream_walk_t walk = {};
    stream_callback_t callback = nullptr;
    void* entry_data = nullptr;
    for (int more = stream_get_first_callback(&registry, &walk, id, &callback, &entry_data); more;
         more = stream_get_next_callback(&registry, &walk, &callback, &entry_data))
        std::free(entry_data);
    stream_data_remove(&registry, id);
}

KorviNyrStatus subscribe(KorviNyrEyeTracker* eyetracker, stream_callback_t callback, void* user_data, int gif) {
    wrapper_t* wrapper = static_cast<wrapper_t*>(std::malloc(sizeof(wrapper_t)));
    if (wrapper == nullptr) return KORVI_NYR_STATUS_FATAL_ERROR;
    wrapper->gif = gif;
    wrapper->user_data = user_data;
    module_lock lock;
    // A repeated callback keeps its first wrapper: the new one is released.
    const bool registered = eyetracker != nullptr && callback != nullptr &&
                            stream_get_user_data(&registry, eyetracker, callback) != nullptr;
    const KorviNyrStatus status = stream_subscription_add(&registry, eyetracker, callback, add_subscription,
                                                          remove_subscription, remove_stream_data, wrapper);
    if (registered || stream_get_user_data(&registry, eyetracker, callback) != wrapper) std::free(wrapper);
    return status;
}

KorviNyrStatus unsubscribe(KorviNyrEyeTracker* eyetracker, stream_callback_t callback) {
    module_lock lock;
    void* wrapper = stream_get_user_data(&registry, eyetracker, callback);
    const KorviNyrStatus status = stream_subscription_remove(&registry, eyetracker, callback, remove_subscription);
    std::free(wrapper);
    return status;
}

}  // namespace

KorviNyrStatus eye_image_stream_subscribe(KorviNyrEyeTracker* eyetracker, KorviNyrEyeImageCallback callback,
                                          void* user_data) {
    return subscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback), user_data, 0);
}

KorviNyrStatus eye_image_stream_subscribe_as_gif(KorviNyrEyeTracker* eyetracker, KorviNyrEyeImageGifCallback callback,
                                                 void* user_data) {
    return subscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback), user_data, 1);
}

KorviNyrStatus eye_image_stream_unsubscribe(KorviNyrEyeTracker* eyetracker, KorviNyrEyeImageCallback callback) {
    return unsubscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback));
}

KorviNyrStatus eye_image_stream_unsubscribe_as_gif(KorviNyrEyeTracker* eyetracker,
                                                   KorviNyrEyeImageGifCallback callback) {
    return unsubscribe(eyetracker, reinterpret_cast<stream_callback_t>(callback));
}

KorviNyrStatus eye_image_stream_initialize(void) { return stream_registry_initialize(&registry, &subscription_hooks); }

KorviNyrStatus eye_image_stream_terminate(void) {
    stream_registry_terminate(&registry);
    return KORVI_NYR_STATUS_OK;
}
