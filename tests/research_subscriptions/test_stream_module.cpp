/*
 * Runs two test stream modules, one for gaze and one for eye images, each with its own registry
 * and atomic counts of the engine subscribe and unsubscribe calls it made. subscribe and
 * unsubscribe pass the caller's callback to the kind's registry together with that kind's engine
 * add, remove and free functions. The engine callbacks turn their user data back into the registry
 * id, look up the tracker, build a sample_t and hand it to every callback registered under that
 * id. initialize must run before any subscription, and terminate after the last one.
 */
#include "test_stream_module.h"

#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_subscriptions.h"

namespace test_stream {
namespace {

// One per kind, reached through the kind_t value; the counters only ever grow between initialize
// calls.
struct module_t {
    stream_registry_t registry{};
    std::atomic<int> subscribes{0};
    std::atomic<int> unsubscribes{0};
};

// Indexed by kind_t (gaze is 0, eye_image is 1); engine_sides follows the same order.
module_t modules[2];

// position carries the walk between stream_get_first_callback and stream_get_next_callback, and
// the loop ends as soon as either returns 0; each callback gets the same sample with its own user
// data.
void walk(module_t& module, int32_t id, const sample_t& sample) {
    stream_walk_t position{};
    stream_callback_t callback = nullptr;
    void* user_data = nullptr;
    for (int more = stream_get_first_callback(&module.registry, &position, id, &callback, &user_data); more;
         more = stream_get_next_callback(&module.registry, &position, &callback, &user_data))
        callback(&sample, user_data);
}

void on_gaze(const korvi_gaze_data_t* data, void* user_data) {
    // Undoes id_data: the registry id travels as the pointer value itself, not as a pointer to
    // memory.
    const int32_t id = int32_t(reinterpret_cast<intptr_t>(user_data));
    // The order check comes before the tracker lookup, so a refused sample is dropped before any
    // conversion.
    if (time_synchronization_gaze_time_stamps_are_in_wrong_order(id, data->device_time_stamp, data->system_time_stamp))
        return;
    // A null tracker means the id is no longer registered, so the sample goes nowhere.
    KorviNyrEyeTracker* eyetracker = stream_get_callback_eyetracker(&modules[gaze].registry, id);
    if (eyetracker == nullptr) return;
    // The second field takes the converted time stamp, the third keeps the engine's own, and value
    // is 0 for gaze.
    sample_t sample{data->device_time_stamp,
                    time_synchronization_calculate_stream_time_stamp(eyetracker, TIME_SYNCHRONIZATION_STREAM_GAZE,
                                                                     data->device_time_stamp, data->system_time_stamp),
                    data->system_time_stamp, 0};
    walk(modules[gaze], id, sample);
}

// Engine images carry the system time stamp only.
void on_image(const korvi_image_t* image, void* user_data) {
    const int32_t id = int32_t(reinterpret_cast<intptr_t>(user_data));
    if (stream_get_callback_eyetracker(&modules[eye_image].registry, id) == nullptr) return;
    // Device time stamp is 0, both system fields hold the engine stamp unchanged, and value
    // carries the image width.
    sample_t sample{0, image->system_time_stamp, image->system_time_stamp, uint32_t(image->width)};
    walk(modules[eye_image], id, sample);
}

void* id_data(int32_t id) { return reinterpret_cast<void*>(intptr_t(id)); }

KorviNyrStatus add_gaze(KorviNyrEyeTracker* eyetracker, void* slot, int32_t id) {
    ++modules[gaze].subscribes;
    // slot points at the tracker's device handle, which is read through one level of indirection.
    korvi_device_t* device = *static_cast<korvi_device_t**>(slot);
    korvi_error_t error = korvi_gaze_data_subscribe(device, on_gaze, id_data(id));
    // The order record exists only after a successful engine subscribe; remove_gaze drops it
    // again.
    if (error == KORVI_ERROR_NO_ERROR) time_synchronization_gaze_time_stamps_add(id, eyetracker);
    // Every engine error becomes KORVI_NYR_STATUS_FC_INTERNAL.
    return error == KORVI_ERROR_NO_ERROR ? KORVI_NYR_STATUS_OK : KORVI_NYR_STATUS_FC_INTERNAL;
}

// The engine stream goes first, then the order record it delivers into.
KorviNyrStatus remove_gaze(KorviNyrEyeTracker*, void* slot, int32_t id) {
    ++modules[gaze].unsubscribes;
    korvi_gaze_data_unsubscribe(*static_cast<korvi_device_t**>(slot));
    time_synchronization_gaze_time_stamps_remove(id);
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus add_image(KorviNyrEyeTracker*, void* slot, int32_t id) {
    ++modules[eye_image].subscribes;
    korvi_device_t* device = *static_cast<korvi_device_t**>(slot);
    // Images have no order record, so only the engine status is mapped.
    return korvi_image_subscribe(device, on_image, id_data(id)) == KORVI_ERROR_NO_ERROR ? KORVI_NYR_STATUS_OK
                                                                                        : KORVI_NYR_STATUS_FC_INTERNAL;
}

KorviNyrStatus remove_image(KorviNyrEyeTracker*, void* slot, int32_t) {
    ++modules[eye_image].unsubscribes;
    korvi_image_unsubscribe(*static_cast<korvi_device_t**>(slot));
    return KORVI_NYR_STATUS_OK;
}

// Passed to the registry as the free function, which drops that id's registry data.
void free_gaze(int32_t id) { stream_data_remove(&modules[gaze].registry, id); }
void free_image(int32_t id) { stream_data_remove(&modules[eye_image].registry, id); }

struct engine_side_t {
    stream_engine_function_t add, remove;
    stream_free_function_t free_function;
};
// Same order as kind_t, so engine_sides[kind] always matches modules[kind].
const engine_side_t engine_sides[2] = {{add_gaze, remove_gaze, free_gaze}, {add_image, remove_image, free_image}};

}  // namespace

bool initialize() {
    for (module_t& module : modules) {
        module.subscribes = 0;
        module.unsubscribes = 0;
        // Stops at the first registry that fails to initialize and returns false; any registry
        // initialized before it stays initialized.
        if (stream_registry_initialize(&module.registry, &subscription_hooks) != KORVI_NYR_STATUS_OK) return false;
    }
    return true;
}

void terminate() {
    for (module_t& module : modules) stream_registry_terminate(&module.registry);
}

int32_t subscribe(kind_t kind, KorviNyrEyeTracker* eyetracker, subscriber_t callback, void* user_data) {
    // kind is used directly as an index into both arrays, so it must be gaze or eye_image.
    const engine_side_t& side = engine_sides[kind];
    return stream_subscription_add(&modules[kind].registry, eyetracker, callback, side.add, side.remove,
                                   side.free_function, user_data);
}

int32_t unsubscribe(kind_t kind, KorviNyrEyeTracker* eyetracker, subscriber_t callback) {
    // Only the remove function is passed here; add and free were given to the registry at
    // subscribe time.
    return stream_subscription_remove(&modules[kind].registry, eyetracker, callback, engine_sides[kind].remove);
}

int engine_subscribes(kind_t kind) { return modules[kind].subscribes.load(); }
int engine_unsubscribes(kind_t kind) { return modules[kind].unsubscribes.load(); }

}  // namespace test_stream
