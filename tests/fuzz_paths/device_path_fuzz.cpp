// Device bytes along the whole receive path: a simulated eye tracker on a
// loopback address writes the input to a connected engine device while one of
// its requests is in flight (the first part, ahead of the response) and right
// after the response (the second part), then closes the connection. The
// request thread decodes the first part, korvi_device_process_callbacks the
// second, and every stream is subscribed, so each decoded record goes through
// the rings to a callback.
//
// Besides "no crash" it checks, and aborts when one fails:
// - every device time stamp a callback receives occurs in the bytes sent as
//   the eight big-endian bytes of a field;
// - image pixels (width x height x (bits + padding) bits, rounded up to whole
//   bytes) and custom stream data are readable to their stated size and are
//   bytes that were sent;
// - one processing call never delivers more records of a stream than its ring
//   holds, and all calls together never more than the input has packet
//   headers (24 bytes each).
//
// Input: two bytes of split point (big-endian, taken modulo the rest), then
// the device bytes.
//
// "The bytes sent" are the input's, or, where a field straddles the split
// point, the bytes the tracker wrote: the response lies inside such a field
// on the wire, and the receiver reads it as part of the field.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_namespace.h"
#include "korvi.h"
#include "sim_device.h"

namespace {

constexpr size_t kHeaderBytes = 24;
constexpr size_t kResponseRoom = 4096;  // the in-flight request's response, at most
constexpr uint64_t kRingHolds = 255;    // DEVICE_RECORD_RING_SIZE - 1
constexpr uint64_t kImageHolds = 4;     // DEVICE_IMAGE_SLOTS - 1
constexpr uint64_t kCustomHolds = 4;    // DEVICE_CUSTOM_RING_SIZE - 1
constexpr uint64_t kPresenceHolds = 9;  // DEVICE_PRESENCE_RING_SIZE - 1

// A long-lived tracker keeps a record of every request: a fresh one now and
// then keeps the run flat.
constexpr int kInputsPerPeer = 500;

sim::device* peer = nullptr;
int inputs_on_peer = 0;
korvi_api_t* api = nullptr;
uint32_t in_flight_operation = 0;

const uint8_t* input = nullptr;
size_t input_size = 0;

enum stream_counter {
    GAZE_DATA,
    GAZE_RAW,
    GAZE_POINT,
    GAZE_ORIGIN,
    EYE_POSITION,
    FOVEATED,
    PRESENCE,
    HEAD_POSE,
    WEARABLE,
    IMAGE,
    CLEAN_IR,
    DIAGNOSTICS,
    CUSTOM,
    SYNCPORT,
    NOTIFICATION,
    COUNTERS
};
uint64_t per_call[COUNTERS];
uint64_t total[COUNTERS];

void fail(const char* what) { fuzz_input::fail("device path", what); }

// The input first; the tracker's whole output (a copy) only when the bytes
// are not in the input as they are.
bool sent(const void* bytes, size_t size) {
    if (size == 0) return true;
    if (size <= input_size && memmem(input, input_size, bytes, size) != nullptr) return true;
    const std::vector<uint8_t> written = peer->written();
    return size <= written.size() && memmem(written.data(), written.size(), bytes, size) != nullptr;
}

void check_time_stamp(int64_t device_time_stamp) {
    uint8_t big_endian[8];
    for (int i = 0; i < 8; ++i) big_endian[i] = uint8_t(uint64_t(device_time_stamp) >> (56 - 8 * i));
    if (!sent(big_endian, sizeof big_endian)) fail("a device time stamp that is not in the bytes");
}

// The pixels the record states, their padding included, must be there and
// must be bytes that were sent. A device sends at most the input and a
// response (a few dozen bytes) in one image.
void check_pixels(const void* data, int32_t width, int32_t height, int32_t bits_per_pixel, int32_t padding_per_pixel) {
    if (width < 0 || height < 0 || bits_per_pixel < 0) fail("negative image dimensions");
    if (padding_per_pixel < 0) fail("negative padding: pixels the bytes do not hold");
    const unsigned __int128 bits = (unsigned __int128)(uint64_t(width) * uint64_t(height)) *
                                   (uint64_t(bits_per_pixel) + uint64_t(padding_per_pixel));
    if (bits == 0) return;
    if (data == nullptr) fail("an image without its pixels");
    if (bits > (unsigned __int128)(input_size + kResponseRoom) * 8) fail("an image larger than the bytes it came in");
    const size_t bytes = size_t((bits + 7) / 8);
    if (!sent(data, bytes)) fail("image pixels that are not in the bytes");
}

void count(stream_counter counter) {
    ++per_call[counter];
    ++total[counter];
}

void on_gaze_data(const korvi_gaze_data_t* r, void*) {
    count(GAZE_DATA);
    check_time_stamp(r->device_time_stamp);
}
void on_gaze_raw(const korvi_gaze_raw_t* r, void*) {
    count(GAZE_RAW);
    check_time_stamp(r->device_time_stamp);
}
void on_gaze_point(const korvi_gaze_point_t*, void*) { count(GAZE_POINT); }
void on_gaze_origin(const korvi_gaze_origin_t*, void*) { count(GAZE_ORIGIN); }
void on_eye_position(const korvi_eye_position_normalized_t*, void*) { count(EYE_POSITION); }
void on_foveated(const korvi_foveated_rendering_gaze_point_t*, void*) { count(FOVEATED); }
void on_presence(korvi_user_presence_status_t, int64_t, void*) { count(PRESENCE); }
void on_head_pose(const korvi_head_pose_t*, void*) { count(HEAD_POSE); }
void on_wearable(const korvi_wearable_data_t* r, void*) {
    count(WEARABLE);
    check_time_stamp(r->device_time_stamp);
}
void on_image(const korvi_image_t* r, void*) {
    count(IMAGE);
    check_pixels(r->data, r->width, r->height, r->bits_per_pixel, r->padding_per_pixel);
}
void on_clean_ir(const korvi_clean_ir_image_t* r, void*) {
    count(CLEAN_IR);
    check_pixels(r->data, r->width, r->height, r->bits_per_pixel, r->padding_per_pixel);
}
void on_diagnostics(const korvi_diagnostics_image_t* r, void*) {
    count(DIAGNOSTICS);
    check_time_stamp(r->device_time_stamp);
    check_pixels(r->data, r->width, r->height, r->bits_per_pixel, r->padding_per_pixel);
}
void on_custom(const void* data, uint64_t size, void*) {
    count(CUSTOM);
    if (size > input_size + kResponseRoom) fail("custom data larger than the bytes it came in");
    if (size > 0 && data == nullptr) fail("custom data without bytes");
    if (!sent(data, size_t(size))) fail("custom data that are not in the bytes");
}
void on_syncport(uint32_t, int64_t device_time_stamp, int64_t, void*) {
    count(SYNCPORT);
    check_time_stamp(device_time_stamp);
}
void on_notification(const korvi_notification_t*, void*) { count(NOTIFICATION); }

void subscribe_all(korvi_device_t* device) {
    korvi_notifications_subscribe(device, on_notification, nullptr);
    korvi_gaze_data_subscribe(device, on_gaze_data, nullptr);
    korvi_gaze_raw_subscribe(device, on_gaze_raw, nullptr);
    korvi_gaze_point_subscribe(device, on_gaze_point, nullptr);
    korvi_gaze_origin_subscribe(device, on_gaze_origin, nullptr);
    korvi_eye_position_normalized_subscribe(device, on_eye_position, nullptr);
    korvi_foveated_rendering_gaze_point_subscribe(device, on_foveated, nullptr);
    korvi_user_presence_subscribe(device, on_presence, nullptr);
    korvi_head_pose_subscribe(device, on_head_pose, nullptr);
    korvi_wearable_data_subscribe(device, on_wearable, nullptr);
    korvi_image_subscribe(device, on_image, nullptr);
    korvi_clean_ir_subscribe(device, on_clean_ir, nullptr);
    korvi_diagnostics_image_subscribe(device, on_diagnostics, nullptr);
    korvi_custom_stream_subscribe(device, on_custom, nullptr);
    korvi_digital_syncport_subscribe(device, on_syncport, nullptr);
}

void check_call_counts() {
    const uint64_t holds[COUNTERS] = {kRingHolds,  kRingHolds,     kRingHolds,   kRingHolds, kRingHolds,
                                      kRingHolds,  kPresenceHolds, kRingHolds,   kRingHolds, kImageHolds,
                                      kImageHolds, kImageHolds,    kCustomHolds, kRingHolds, kRingHolds};
    for (int i = 0; i < COUNTERS; ++i) {
        if (per_call[i] > holds[i]) fail("one processing call delivered more records than the ring holds");
        per_call[i] = 0;
    }
}

void keep_log(void*, korvi_log_level_t, const char* text) { fuzz_input::keep_log_line(text); }

// Connects a device to the tracker: the wait that ran out, or nullptr.
const char* connect(korvi_device_t** device) {
    *device = nullptr;
    if (korvi_device_create(api, peer->url().c_str(), device) != KORVI_ERROR_NO_ERROR) {
        *device = nullptr;
        return "no device (the connection and the tracker's first replies)";
    }
    return nullptr;
}

// Finds the operation of the request korvi_get_output_frequency sends, which
// each input leaves in flight: the wait that ran out, or nullptr.
const char* find_in_flight_operation() {
    korvi_device_t* device = nullptr;
    if (const char* missed = connect(&device)) return missed;
    const size_t before = peer->requests().size();
    float frequency = 0;
    const char* missed = nullptr;
    if (korvi_get_output_frequency(device, &frequency) != KORVI_ERROR_NO_ERROR) {
        missed = "no output frequency (its reply)";
    } else {
        // The tracker records a request before it answers it.
        const std::vector<sim::received_t> requests = peer->requests();
        if (requests.size() != before + 1) fail("the output frequency is not one request");
        in_flight_operation = requests.back().packet.operation;
    }
    korvi_device_destroy(device);
    return missed;
}

void start_peer() {
    sim::options options;
    options.address = "127.0.36.1";
    peer = new sim::device(options);
    peer->keep_written(true);
    // The tracker sends nothing of its own: every stream packet comes from the input.
    for (uint32_t stream = 1; stream <= 10; ++stream) {
        sim::stream_plan plan;
        plan.enabled = false;
        peer->set_stream(stream, plan);
    }
    if (!peer->start()) fail("the simulated tracker cannot listen");
    inputs_on_peer = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The tracker listens on TCP (a local endpoint pauses 200 ms after each
    // connection) at an address of this program's own namespace; the engine
    // service's endpoint closes every connection, so each device goes on
    // without it at once.
    if (!fuzz_namespace::enter_own_namespace()) fail("no network namespace of its own");
    if (!fuzz_namespace::start_closing_service()) fail("the engine service's endpoint is taken");
    // The wire-protocol field reader reports type mismatches on stdout;
    // libFuzzer writes to stderr.
    if (freopen("/dev/null", "w", stdout) == nullptr) fail("stdout cannot be quietened");
    start_peer();
    const korvi_custom_log_t log = {nullptr, keep_log};
    if (korvi_api_create(&api, nullptr, &log) != KORVI_ERROR_NO_ERROR) fail("no API context");
    fuzz_input::retry_once("device path", find_in_flight_operation);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input::parts_t parts;
    if (!fuzz_input::split(data, size, &parts)) return 0;
    input = parts.all;
    input_size = parts.all_size;
    if (++inputs_on_peer > kInputsPerPeer) {
        peer->stop();
        delete peer;
        start_peer();
    }

    sim::reply_rule rule;
    rule.raw_before.assign(parts.first, parts.first + parts.first_size);
    rule.raw_after.assign(parts.second, parts.second + parts.second_size);
    rule.close_after = true;
    rule.times = 1;
    peer->set_rule(in_flight_operation, rule);

    // What a connection that missed its deadlines wrote is no part of this
    // input's bytes.
    korvi_device_t* device = nullptr;
    fuzz_input::retry_once("device path", [&device] {
        peer->clear_written();
        return connect(&device);
    });
    subscribe_all(device);
    memset(per_call, 0, sizeof per_call);
    memset(total, 0, sizeof total);

    float frequency = 0;
    korvi_get_output_frequency(device, &frequency);
    // The tracker closes the connection after the second part: processing
    // ends once every byte before the close has been read. The wait returns
    // at once on data or on the close.
    korvi_device_t* const devices[1] = {device};
    for (int call = 0; call < 200; ++call) {
        korvi_wait_for_callbacks(nullptr, 1, devices);
        const korvi_error_t processed = korvi_device_process_callbacks(device);
        check_call_counts();
        if (processed != KORVI_ERROR_NO_ERROR) break;
    }
    peer->clear_rule(in_flight_operation);
    korvi_device_destroy(device);

    // Each stream record needs a packet header of its own; one presence
    // record ("unknown") comes from the connection itself.
    const uint64_t headers = input_size / kHeaderBytes;
    const uint64_t decoded[] = {total[GAZE_DATA], total[WEARABLE],    total[IMAGE],
                                total[CLEAN_IR],  total[DIAGNOSTICS], total[CUSTOM]};
    for (uint64_t n : decoded) {
        if (n > headers) fail("more records than packets");
    }
    if (total[NOTIFICATION] > headers) fail("more notifications than packets");
    return 0;
}
