#ifndef KORVI_TEST_STREAM_MODULE_H
#define KORVI_TEST_STREAM_MODULE_H

// Test-only stream modules on the subscription list: each keeps a registry
// with the subscription hooks and subscribes one engine stream (gaze, or eye
// images) on the tracker's device with the registry id as user data. The
// gaze callback drops samples the order check refuses and converts the device
// time stamp through the tracker's time synchronisation; both walk the id's
// subscribers.

#include <atomic>
#include <cstdint>

#include "korvi_nyr_stream_registry.h"

namespace test_stream {

// What a subscriber of either module receives.
struct sample_t {
    int64_t device_time_stamp;
    int64_t system_time_stamp;         // converted
    int64_t engine_system_time_stamp;  // as the engine delivered it
    uint32_t value;                    // image width; 0 for gaze
};

// Subscribers take the record as a sample_t.
typedef stream_callback_t subscriber_t;

enum kind_t {
    gaze = 0,
    eye_image = 1
};

// Made and dropped around the layer's own initialisation and termination.
bool initialize();
void terminate();

// Through the registry: the first callback of a tracker hands the engine
// subscription to the subscription list.
int32_t subscribe(kind_t kind, KorviNyrEyeTracker* eyetracker, subscriber_t callback, void* user_data);
int32_t unsubscribe(kind_t kind, KorviNyrEyeTracker* eyetracker, subscriber_t callback);

// Engine subscribe and unsubscribe calls the module made, successful or not.
int engine_subscribes(kind_t kind);
int engine_unsubscribes(kind_t kind);

}  // namespace test_stream

#endif
