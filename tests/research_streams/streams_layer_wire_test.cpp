// Device notifications and head-mounted gaze samples from the simulated
// tracker's wire to the research layer's subscribers, through the whole
// layer, against simulated eye trackers on 127.0.38.x. The expected records
// are worked out here from what the simulator encodes.

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_streams.h"
#include "sim_device.h"
#include "test_wait.h"
#include "timesync_packages.h"

namespace {

const int kWireWaitMs = 60000;
const uint32_t kQuietNan = 0x7fc00000u;

bool wire_wait_for(const std::function<bool()>& done, int timeout_ms = kWireWaitMs) {
    return wait_until(done, timeout_ms);
}

int64_t layer_now() {
    int64_t now = 0;
    EXPECT_EQ(korvi_nyr_get_system_time_stamp(&now), 0);
    return now;
}

uint32_t bits_of(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Records a subscriber was handed, copied on the pump thread.
template <typename Record>
struct received {
    std::mutex mutex;
    std::vector<Record> records;
    static void take(Record* record, void* user_data) {
        auto* self = static_cast<received*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->records.push_back(*record);
    }
    std::vector<Record> copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return records;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return records.size();
    }
};

// Probe and end marker: frequency notifications with values no case uses.
const float kProbeHz = 1234.5f;
const float kEndHz = 4321.25f;

bool is_marker(const KorviNyrNotification& n, float hz) {
    return n.type == KORVI_NYR_NOTIFICATION_GAZE_OUTPUT_FREQUENCY_CHANGED && n.value.output_frequency == hz;
}

// The subscribers' records live in the fixture: the pump may deliver until
// TearDown has terminated the layer, also after a failed assertion.
class StreamsLayerWire : public ::testing::Test {
protected:
    void start(const char* address, const std::function<void(sim::device&)>& set_up = nullptr) {
        sim::options o;
        o.address = address;
        device.reset(new sim::device(o));
        if (set_up) set_up(*device);
        ASSERT_TRUE(device->start());
        ASSERT_EQ(korvi_nyr_initialize(), 0);
        initialized = true;
        ASSERT_EQ(korvi_nyr_get_eyetracker(device->url().c_str(), &tracker), 0);
    }
    // Sends the notification again every 200 ms until a delivered one
    // matches.
    bool send_until_delivered(uint32_t id, const sim::fields& values,
                              const std::function<bool(const KorviNyrNotification&)>& match) {
        auto seen = [&] {
            for (const KorviNyrNotification& n : notifications.copy())
                if (match(n)) return true;
            return false;
        };
        return wire_wait_for([&] {
            device->send_notification(id, values);
            return wire_wait_for(seen, 200);
        });
    }
    // Subscribes to the tracker's notifications and probes until the engine
    // subscription, which follows on the tracker's task thread, delivers.
    void start_notifications(const char* address) {
        ASSERT_NO_FATAL_FAILURE(start(address));
        ASSERT_EQ(korvi_nyr_subscribe_to_notifications(tracker, &received<KorviNyrNotification>::take, &notifications),
                  0);
        ASSERT_TRUE(send_until_delivered(1640, sim::fields().f16(kProbeHz),
                                         [](const KorviNyrNotification& n) { return is_marker(n, kProbeHz); }));
    }
    size_t count_of(KorviNyrNotificationType type) {
        size_t n = 0;
        for (const KorviNyrNotification& r : notifications.copy()) n += r.type == type;
        return n;
    }
    void TearDown() override {
        if (initialized) {
            EXPECT_EQ(korvi_nyr_terminate(), 0);
        }
        device.reset();
    }

    std::unique_ptr<sim::device> device;
    KorviNyrEyeTracker* tracker = nullptr;
    bool initialized = false;
    received<KorviNyrNotification> notifications;
    received<KorviNyrHMDGazeData> hmd;
    timesync_packages packages;
};

// ---------------------------------------------------------------------------
// Notifications

enum class value_kind {
    none,
    display_area,
    frequency,
    text
};

struct notification_case {
    const char* name;
    uint32_t device_id;
    sim::fields values;
    bool delivered;
    KorviNyrNotificationType type = KORVI_NYR_NOTIFICATION_UNKNOWN;
    value_kind kind = value_kind::none;
    float frequency = 0;
    std::string text{};
};

const float kCorners[3][3] = {{-256.0f, 150.5f, 20.25f}, {256.0f, 150.5f, 20.25f}, {-256.0f, 0.5f, -10.75f}};

sim::fields display_area_values() {
    sim::fields f;
    for (const auto& c : kCorners) f.point3d(c[0], c[1], c[2]);
    return f;
}

std::string long_text() {
    std::string s;
    for (int i = 0; i < 600; ++i) s += char('a' + i % 26);
    return s;
}

bool value_is_zero(const KorviNyrNotification& n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&n.value);
    for (size_t i = 0; i < sizeof n.value; ++i)
        if (p[i] != 0) return false;
    return true;
}

void expect_value(const notification_case& c, const KorviNyrNotification& got) {
    switch (c.kind) {
        case value_kind::none: EXPECT_TRUE(value_is_zero(got)) << "a kind without a value has a zero value"; break;
        case value_kind::frequency: EXPECT_EQ(got.value.output_frequency, c.frequency); break;
        case value_kind::text:
            EXPECT_EQ(std::string(got.value.text), c.text);
            EXPECT_EQ(got.value.text[sizeof got.value.text - 1], 0);
            break;
        case value_kind::display_area: {
            const KorviNyrDisplayArea& a = got.value.display_area;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(a.top_left[i], kCorners[0][i]) << i;
                EXPECT_EQ(a.top_right[i], kCorners[1][i]) << i;
                EXPECT_EQ(a.bottom_left[i], kCorners[2][i]) << i;
                EXPECT_FLOAT_EQ(a.bottom_right[i], kCorners[1][i] - kCorners[0][i] + kCorners[2][i]) << i;
            }
            EXPECT_FLOAT_EQ(a.width, 512.0f);
            EXPECT_FLOAT_EQ(a.height, std::sqrt(150.0f * 150.0f + 31.0f * 31.0f));
            break;
        }
    }
}

// Every kind of device notification the research stream converts reaches a
// subscriber once, in the order sent, with its research type, a system time
// stamp of the layer's clock taken after the send, and its converted value;
// the kinds without a research type (and ids the parser does not know) are
// passed over without disturbing the others.
TEST_F(StreamsLayerWire, DeviceNotificationsReachResearchSubscribers) {
    const std::string text = long_text();
    const std::vector<notification_case> cases = {
        {"calibration mode entered", 1040, {}, true, KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_ENTERED, value_kind::none},
        {"power save on", 3020, {}, false},
        {"calibration mode left", 1050, {}, true, KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_LEFT, value_kind::none},
        {"calibration changed", 3220, sim::fields().u32(7), true, KORVI_NYR_NOTIFICATION_CALIBRATION_CHANGED,
         value_kind::none},
        {"1271", 1271, {}, false},
        {"track box changed", 1410, {}, true, KORVI_NYR_NOTIFICATION_TRACK_BOX_CHANGED, value_kind::none},
        {"display area changed", 1450, display_area_values(), true, KORVI_NYR_NOTIFICATION_DISPLAY_AREA_CHANGED,
         value_kind::display_area},
        {"1272", 1272, {}, false},
        {"gaze output frequency changed", 1640, sim::fields().f16(119.5), true,
         KORVI_NYR_NOTIFICATION_GAZE_OUTPUT_FREQUENCY_CHANGED, value_kind::frequency, 119.5f},
        {"frequencies changed: the second of the pair", 1680, sim::fields().u32_pair(60, 120), true,
         KORVI_NYR_NOTIFICATION_GAZE_OUTPUT_FREQUENCY_CHANGED, value_kind::frequency, 120.0f},
        {"paused", 3110, sim::fields().u32(1), false},
        {"eye tracking mode changed: its text is not passed on", 3330, sim::fields().str("human"), true,
         KORVI_NYR_NOTIFICATION_EYE_TRACKING_MODE_CHANGED, value_kind::none},
        {"device faults", 3200, sim::fields().str("fan stopped; camera 2 lost"), true,
         KORVI_NYR_NOTIFICATION_DEVICE_FAULTS, value_kind::text, 0, "fan stopped; camera 2 lost"},
        {"resumed", 3110, sim::fields().u32(0), false},
        {"device warnings", 3210, sim::fields().str("temperature high"), true, KORVI_NYR_NOTIFICATION_DEVICE_WARNINGS,
         value_kind::text, 0, "temperature high"},
        {"combined gaze changed", 3180, sim::fields().u32(2), false},
        {"device faults, 600 characters cut to 511", 3200, sim::fields().str(text), true,
         KORVI_NYR_NOTIFICATION_DEVICE_FAULTS, value_kind::text, 0, text.substr(0, 511)},
        {"power save off", 3030, {}, false},
        {"an id the parser does not know", 1999, {}, false},
        {"device warnings, empty", 3210, sim::fields().str(""), true, KORVI_NYR_NOTIFICATION_DEVICE_WARNINGS,
         value_kind::text, 0, ""},
    };

    ASSERT_NO_FATAL_FAILURE(start_notifications("127.0.38.1"));

    const int64_t before = layer_now();
    for (const notification_case& c : cases) device->send_notification(c.device_id, c.values);
    device->send_notification(1640, sim::fields().f16(kEndHz));
    ASSERT_TRUE(wire_wait_for([&] {
        const std::vector<KorviNyrNotification> all = notifications.copy();
        return !all.empty() && is_marker(all.back(), kEndHz);
    }));
    const int64_t after = layer_now();

    // Probes still on their way came in ahead of the cases.
    const std::vector<KorviNyrNotification> all = notifications.copy();
    size_t first = 0;
    while (first < all.size() && is_marker(all[first], kProbeHz)) ++first;
    const std::vector<KorviNyrNotification> got(all.begin() + long(first), all.end() - 1);

    std::vector<const notification_case*> expected;
    for (const notification_case& c : cases)
        if (c.delivered) expected.push_back(&c);
    ASSERT_EQ(got.size(), expected.size());
    int64_t previous = before;
    for (size_t i = 0; i < got.size(); ++i) {
        const notification_case& c = *expected[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(got[i].type, c.type);
        EXPECT_GE(got[i].system_time_stamp, previous);
        EXPECT_LE(got[i].system_time_stamp, after);
        previous = got[i].system_time_stamp;
        expect_value(c, got[i]);
    }
    EXPECT_EQ(korvi_nyr_unsubscribe_from_notifications(tracker, &received<KorviNyrNotification>::take), 0);
}

// The layer-made connection lost and restored notifications reach the
// subscriber once each, in that order, and device notifications flow again
// over the new connection.
TEST_F(StreamsLayerWire, DeviceNotificationsFlowAgainAfterTheConnectionIsRestored) {
    ASSERT_NO_FATAL_FAILURE(start_notifications("127.0.38.3"));
    const int64_t before = layer_now();

    device->set_refuse_connections(true);
    device->close_connections();
    ASSERT_TRUE(wire_wait_for([&] { return count_of(KORVI_NYR_NOTIFICATION_CONNECTION_LOST) == 1; }));
    device->set_refuse_connections(false);
    ASSERT_TRUE(wire_wait_for([&] { return count_of(KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED) == 1; }));
    const std::string text = "after the connection was restored";
    ASSERT_TRUE(send_until_delivered(3210, sim::fields().str(text), [&](const KorviNyrNotification& n) {
        return n.type == KORVI_NYR_NOTIFICATION_DEVICE_WARNINGS && text == n.value.text;
    }));
    const int64_t after = layer_now();

    const std::vector<KorviNyrNotification> got = notifications.copy();
    EXPECT_EQ(count_of(KORVI_NYR_NOTIFICATION_CONNECTION_LOST), 1u);
    EXPECT_EQ(count_of(KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED), 1u);
    size_t lost = got.size(), restored = got.size();
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].type == KORVI_NYR_NOTIFICATION_CONNECTION_LOST) lost = i;
        if (got[i].type == KORVI_NYR_NOTIFICATION_CONNECTION_RESTORED) restored = i;
    }
    ASSERT_LT(lost, restored);
    for (size_t i : {lost, restored}) {
        EXPECT_TRUE(value_is_zero(got[i])) << i;
        EXPECT_GE(got[i].system_time_stamp, before) << i;
        EXPECT_LE(got[i].system_time_stamp, after) << i;
    }
    EXPECT_LE(got[lost].system_time_stamp, got[restored].system_time_stamp);
}

// ---------------------------------------------------------------------------
// Head-mounted gaze

// One eye of a wearable sample as the device encodes it. The values are
// binary fractions within both fixed-point forms, so each decodes exactly.
struct wearable_eye {
    float origin[3];
    uint32_t origin_code;  // 0: not valid; any other code: valid
    float direction[3];
    uint32_t direction_code;
    float pupil;        // negative: missing
    float position[2];  // either coordinate negative: missing
};

struct wearable_sample {
    int64_t device_time_stamp;
    wearable_eye eye[2];
};

wearable_sample make_sample(int64_t ts, int i) {
    wearable_sample s;
    s.device_time_stamp = ts;
    for (int e = 0; e < 2; ++e) {
        const float side = e == 0 ? -1.0f : 1.0f;
        wearable_eye& w = s.eye[e];
        w.origin[0] = side * 32.0f + float(i) / 64.0f;
        w.origin[1] = 1.5f - float(i) / 1024.0f;
        w.origin[2] = -2.5f;
        w.origin_code = 1;
        w.direction[0] = side * 0.25f + float(i) / 4096.0f;
        w.direction[1] = -0.5f;
        w.direction[2] = 0.8125f;
        w.direction_code = 1;
        w.pupil = 3.0f + float(e) * 0.5f + float(i) / 256.0f;
        w.position[0] = 0.25f + float(i) / 512.0f;
        w.position[1] = 0.75f - float(i) / 1024.0f;
    }
    return s;
}

std::vector<uint8_t> encode(const wearable_sample& s) {
    sim::fields f;
    f.row(17);
    f.column(1).s64(s.device_time_stamp);
    f.column(15).u32(15).column(14).u32(14);
    for (int e = 0; e < 2; ++e) {
        const wearable_eye& w = s.eye[e];
        const uint32_t base = e == 0 ? 2 : 8;
        f.column(base + 0).point3d_f(w.origin[0], w.origin[1], w.origin[2]);
        f.column(base + 1).u32(w.origin_code);
        f.column(base + 2).point3d_f(w.direction[0], w.direction[1], w.direction[2]);
        f.column(base + 3).u32(w.direction_code);
        f.column(base + 4).f16(w.pupil);
        f.column(base + 5).f16(0.25);
    }
    f.column(16).point2d(s.eye[0].position[0], s.eye[0].position[1]);
    f.column(17).point2d(s.eye[1].position[0], s.eye[1].position[1]);
    return sim::stream_packet(6, f);
}

void put(float* out, const float* in, int n, bool valid) {
    for (int i = 0; i < n; ++i) {
        if (valid) {
            out[i] = in[i];
        } else {
            std::memcpy(&out[i], &kQuietNan, sizeof(float));
        }
    }
}

// The research record of a sample: validities from the device's codes and
// missing marks, the quiet NaN in every float of a group that is not valid.
KorviNyrHMDGazeEye expected_eye(const wearable_eye& w) {
    KorviNyrHMDGazeEye out;
    std::memset(&out, 0, sizeof out);
    out.gaze_origin_validity = w.origin_code != 0 ? 1 : 0;
    put(out.gaze_origin_position_in_hmd_coordinates, w.origin, 3, out.gaze_origin_validity == 1);
    out.gaze_direction_validity = w.direction_code != 0 ? 1 : 0;
    put(out.gaze_direction_unit_vector, w.direction, 3, out.gaze_direction_validity == 1);
    out.pupil_validity = w.pupil >= 0 ? 1 : 0;
    put(&out.pupil_diameter, &w.pupil, 1, out.pupil_validity == 1);
    out.pupil_position_validity = w.position[0] >= 0 && w.position[1] >= 0 ? 1 : 0;
    put(out.pupil_position_in_tracking_area, w.position, 2, out.pupil_position_validity == 1);
    return out;
}

std::string describe(const KorviNyrHMDGazeEye& e) {
    std::ostringstream o;
    auto floats = [&](const float* f, int n) {
        for (int i = 0; i < n; ++i) o << ' ' << f[i] << "/0x" << std::hex << bits_of(f[i]) << std::dec;
    };
    o << "origin " << e.gaze_origin_validity;
    floats(e.gaze_origin_position_in_hmd_coordinates, 3);
    o << "; direction " << e.gaze_direction_validity;
    floats(e.gaze_direction_unit_vector, 3);
    o << "; pupil " << e.pupil_validity;
    floats(&e.pupil_diameter, 1);
    o << "; position " << e.pupil_position_validity;
    floats(e.pupil_position_in_tracking_area, 2);
    return o.str();
}

void expect_eye(const KorviNyrHMDGazeEye& got, const KorviNyrHMDGazeEye& want, const char* eye) {
    // Bit for bit: the NaN must be the quiet NaN, and the struct has no padding.
    static_assert(sizeof(KorviNyrHMDGazeEye) == 13 * 4, "floats and int32 validities only");
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
        << eye << "\n got:  " << describe(got) << "\n want: " << describe(want);
}

// Wearable samples the device sends reach a head-mounted gaze subscriber all
// and in order, their device time stamps as sent, their system time stamps
// on the device clock's true system time (converted by the layer: the device
// answers time synchronisation too late for the engine), and every group
// under its own validity, NaN where the device marked it missing or not
// valid.
TEST_F(StreamsLayerWire, WearableSamplesReachHeadMountedGazeSubscribers) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.38.2", [](sim::device& d) {
        d.set_timesync({false, 0, 0, kReplyDelayBeyondEngineMs});
        // The device lists the wearable stream; the test sends the samples.
        sim::stream_plan plan;
        plan.enabled = false;
        d.set_stream(6, plan);
        d.with_state([](sim::device_state& state) {
            state.stream_types.push_back({sim::device_stream_id(6), 15, "wearable", "Wearable data"});
        });
    }));
    ASSERT_EQ(korvi_nyr_subscribe_to_hmd_gaze_data(tracker, &received<KorviNyrHMDGazeData>::take, &hmd), 0);
    ASSERT_TRUE(device->wait_for_requests(1220, 1, kWireWaitMs));
    // Every package the model converts with from here on reaches the test.
    ASSERT_EQ(korvi_nyr_subscribe_to_time_synchronization_data(tracker, &timesync_packages::take, &packages), 0);
    ASSERT_TRUE(wire_wait_for([&] { return packages.count() >= kModelPackagesSeen; }));
    // Warm-up samples until one comes through: the engine's stream is on.
    ASSERT_TRUE(wire_wait_for([&] {
        device->send_packet(encode(make_sample(device->clock_us(), 0)));
        return wire_wait_for([&] { return hmd.count() > 0; }, 200);
    }));

    // 20 ms apart on the device clock, well beyond any correction of the
    // clock offset between two samples, all after the warm-up samples.
    const int64_t base = device->clock_us() + 1000;
    std::vector<wearable_sample> sent;
    for (int i = 0; i < 30; ++i) sent.push_back(make_sample(base + int64_t(i) * 20000, i));
    // The left eye entirely not valid.
    sent[5].eye[0].origin_code = 0;
    sent[5].eye[0].direction_code = 0;
    sent[5].eye[0].pupil = -1.0f;
    sent[5].eye[0].position[0] = -1.0f;
    sent[5].eye[0].position[1] = -1.0f;
    // Right eye: direction not valid, one pupil coordinate missing; an origin
    // code other than 1 still counts as valid.
    sent[9].eye[1].direction_code = 0;
    sent[9].eye[1].position[0] = -0.5f;
    sent[9].eye[1].origin_code = 4;
    // Only the left pupil diameter missing; a pupil diameter of 0 is valid.
    sent[12].eye[0].pupil = -1.0f;
    sent[12].eye[1].pupil = 0.0f;
    for (const wearable_sample& s : sent) device->send_packet(encode(s));

    auto batch = [&] {
        std::vector<KorviNyrHMDGazeData> out;
        for (const KorviNyrHMDGazeData& d : hmd.copy())
            if (d.device_time_stamp >= base) out.push_back(d);
        return out;
    };
    ASSERT_TRUE(wire_wait_for([&] { return batch().size() >= sent.size(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more than was sent
    const std::vector<KorviNyrHMDGazeData> got = batch();
    ASSERT_EQ(got.size(), sent.size());
    // The samples run up to 600 ms ahead of the device clock. The packages'
    // deliveries, each on a thread started as its package was stored, have
    // had the 50 ms above to come in.
    const int64_t round_trip = packages.longest_round_trip_us();
    const double bound = converted_time_stamp_bound_us(round_trip);
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        EXPECT_EQ(got[i].device_time_stamp, sent[i].device_time_stamp);
        EXPECT_LT(std::fabs(double(got[i].system_time_stamp - device->monotonic_at(sent[i].device_time_stamp))), bound)
            << "longest round trip " << round_trip << " us";
        if (i > 0) {
            EXPECT_GT(got[i].system_time_stamp, got[i - 1].system_time_stamp);
        }
        expect_eye(got[i].left_eye, expected_eye(sent[i].eye[0]), "left");
        expect_eye(got[i].right_eye, expected_eye(sent[i].eye[1]), "right");
    }
    // The all-invalid eye of sample 5, spelled out.
    const KorviNyrHMDGazeEye& left = got[5].left_eye;
    EXPECT_EQ(
        left.gaze_origin_validity + left.gaze_direction_validity + left.pupil_validity + left.pupil_position_validity,
        0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bits_of(left.gaze_direction_unit_vector[i]), kQuietNan);
    EXPECT_EQ(bits_of(left.pupil_diameter), kQuietNan);
    EXPECT_EQ(got[5].right_eye.pupil_validity, 1);
    EXPECT_EQ(korvi_nyr_unsubscribe_from_hmd_gaze_data(tracker, &received<KorviNyrHMDGazeData>::take), 0);
    EXPECT_EQ(korvi_nyr_unsubscribe_from_time_synchronization_data(tracker, &timesync_packages::take), 0);
}

}  // namespace
