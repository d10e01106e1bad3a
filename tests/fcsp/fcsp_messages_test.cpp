// Messages: every kind built, framed and parsed back; the write rules seen on
// the wire through an independent reader; decoding of frames that peers may
// send (including ones written out by hand from the schema).

#include "fcsp_test_support.h"
#include "wire_peer.h"

#include <cmath>
#include <cstring>

namespace {

using build_fn = std::function<fcsp_error_t(fcsp_context_t*, int32_t, fcsp_send_func_t, void*)>;
using check_fn = std::function<void(const fcsp_message_t&)>;

// One row per wire tag: the builder to call, the tag the independent reader must see, the kind the
// parser must report and an optional payload check. Tag and kind differ for the head pose v2 rows,
// whose tags 45 to 49 decode as kinds 4 to 8, and for the statistics rows, whose tags 50 and 51
// decode as kinds 45 and 46.
struct round_trip {
    const char* name;
    uint8_t tag;   // on the wire
    int32_t kind;  // decoded
    build_fn build;
    check_fn check;
};

// A head pose whose time stamp uses both 32-bit halves and whose validities mix 0 and 1, so both
// halves and both validity values cross the wire.
fcsp_head_pose_t sample_pose() {
    fcsp_head_pose_t p{};
    // High half 1, low half 2: 1 * 4,294,967,296 + 2 = 4,294,967,298, the value expect_pose
    // checks.
    p.timestamp_us = 0x0000000100000002LL;
    p.position[0] = 1.5f;
    p.position[1] = -2.25f;
    p.position[2] = 600.0f;
    p.rotation[0] = 0.1f;
    p.rotation[1] = 0.2f;
    p.rotation[2] = 0.3f;
    p.position_validity = 1;
    p.rotation_validity[0] = 0;
    p.rotation_validity[1] = 1;
    p.rotation_validity[2] = 0;
    return p;
}

// Floats are compared exactly, since they only pass through the wire format and are never
// computed.
void expect_pose(const fcsp_head_pose_t& got) {
    const fcsp_head_pose_t want = sample_pose();
    EXPECT_EQ(4294967298LL, got.timestamp_us);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(want.position[i], got.position[i]);
        EXPECT_EQ(want.rotation[i], got.rotation[i]);
        EXPECT_EQ(want.rotation_validity[i], got.rotation_validity[i]);
    }
    EXPECT_EQ(1, got.position_validity);
}

// Devices with different i differ in text_0, text_1 and the display name, so two records cannot be
// mistaken for each other after decoding.
fcsp_device_info_t sample_device(int i) {
    fcsp_device_info_t d{};
    std::snprintf(d.text_0, sizeof d.text_0, "korvi-ktp://device-%d", i);
    std::snprintf(d.text_1, sizeof d.text_1, "serial-%d", i);
    std::snprintf(d.text_2, sizeof d.text_2, "model");
    std::snprintf(d.text_3, sizeof d.text_3, "generation");
    std::snprintf(d.text_4, sizeof d.text_4, "firmware");
    std::memset(d.text_5, 'z', sizeof d.text_5);  // full room, no terminator
    d.device_type = 2;
    std::snprintf(d.display.name, sizeof d.display.name, "display-%d", i);
    d.display.value_1 = 1920;
    // A negative value and nonzero area fields show that signed fields keep their sign.
    d.display.value_2 = -1080;
    d.display.flag = 1;
    d.display.area = {1, 2, 3, 4};
    d.readiness = 5;
    return d;
}

// Row for a builder that takes only context, transaction id, send function and user data; only
// tag, kind and transaction id are checked.
#define EMPTY(fn, tag, kind)                                                                                   \
    {                                                                                                          \
#fn, tag, kind,                                                                                        \
            [](fcsp_context_t * c, int32_t t, fcsp_send_func_t s, void* u) { return fn(c, t, s, u); }, nullptr \
    }
// Row for a response whose only field is the operation error: it is built with 6 and the decoded
// message must carry 6.
#define ERROR_ONLY(fn, tag, kind)                                                                             \
    {                                                                                                         \
#fn, tag, kind,                                                                                       \
            [](fcsp_context_t * c, int32_t t, fcsp_send_func_t s,                                             \
               void* u) { return fn(c, t, 6, s, u); }, [](const fcsp_message_t&                               \
                                                              m) { EXPECT_EQ(6, m.payload.operation_error); } \
    }

// Returns the 51 rows in tag order. The arrays are static so the capture-free lambdas can reach
// them and their data outlives this call.
std::vector<round_trip> every_kind() {
    // 99 lies outside the stream range and is expected back as 0, while 4 and 13 pass unchanged.
    static const int32_t started[] = {4, 99, 13};
    static const int32_t stopped[] = {1};
    static fcsp_device_info_t devices[] = {sample_device(0), sample_device(1)};
    static const fcsp_profile_t profiles[] = {{"first", 1, 2}, {"second", 0, 1}};
    static const fcsp_profile_t current = {"current", 2, 1};
    return {
        {"fcsp_signal_invalid_operation", 1, 1,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             return fcsp_signal_invalid_operation(c, t, 2, s, u);
         },
         [](const fcsp_message_t& m) { EXPECT_EQ(2, m.payload.operation_error); }},
        {"fcsp_request_initialize", 2, 2,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             // Client name and id come back as given; the name arrives as a pointer, checked for
             // null before it is compared.
             return fcsp_request_initialize(c, t, "vam-tcp://10.0.0.1", 77, s, u);
         },
         [](const fcsp_message_t& m) {
             ASSERT_NE(nullptr, m.payload.initialize_request.client_name);
             EXPECT_STREQ("vam-tcp://10.0.0.1", m.payload.initialize_request.client_name);
             EXPECT_EQ(77, m.payload.initialize_request.client_id);
         }},
        {"fcsp_response_initialize", 3, 3,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             fcsp_capabilities_t caps{};
             // Four flags are set and the rest stay 0; the check reads every flag, so a shift
             // between flags would show.
             caps.head_pose = caps.device_listing = caps.statistics = caps.cap_12 = 1;
             return fcsp_response_initialize(c, t, 0, &caps, s, u);
         },
         [](const fcsp_message_t& m) {
             const fcsp_capabilities_t& caps = m.payload.initialize_response.capabilities;
             EXPECT_EQ(0, m.payload.initialize_response.operation_error);
             EXPECT_EQ(1, caps.head_pose);
             EXPECT_EQ(0, caps.display_info);
             EXPECT_EQ(0, caps.stream_status);
             EXPECT_EQ(1, caps.device_listing);
             EXPECT_EQ(0, caps.device_list_changes);
             EXPECT_EQ(0, caps.fw_upgrade);
             EXPECT_EQ(0, caps.cap_11);
             EXPECT_EQ(1, caps.cap_12);
             EXPECT_EQ(1, caps.statistics);
         }},
        EMPTY(fcsp_request_headpose_start, 4, 4),
        ERROR_ONLY(fcsp_response_headpose_start, 5, 5),
        EMPTY(fcsp_request_headpose_stop, 6, 6),
        ERROR_ONLY(fcsp_response_headpose_stop, 7, 7),
        {"fcsp_subscription_headpose", 8, 8,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             fcsp_head_pose_t p = sample_pose();
             return fcsp_subscription_headpose(c, t, &p, s, u);
         },
         [](const fcsp_message_t& m) { expect_pose(m.payload.head_pose); }},
        EMPTY(fcsp_request_get_display_info, 9, 9),
        {"fcsp_response_get_display_info", 10, 10,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             // A display id full of backslashes must come back byte for byte.
             return fcsp_response_get_display_info(c, t, 0, "\\\\.\\DISPLAY1", 3, -4, s, u);
         },
         [](const fcsp_message_t& m) {
             ASSERT_NE(nullptr, m.payload.display_info.display_id);
             EXPECT_STREQ("\\\\.\\DISPLAY1", m.payload.display_info.display_id);
             EXPECT_EQ(3, m.payload.display_info.value_1);
             EXPECT_EQ(-4, m.payload.display_info.value_2);
         }},
        EMPTY(fcsp_request_gaze_point_start, 11, 11),
        ERROR_ONLY(fcsp_response_gaze_point_start, 12, 12),
        EMPTY(fcsp_request_gaze_point_stop, 13, 13),
        ERROR_ONLY(fcsp_response_gaze_point_stop, 14, 14),
        {"fcsp_subscription_gaze_point", 15, 15,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             return fcsp_subscription_gaze_point(c, t, 1, -5, 0.25f, 0.75f, s, u);
         },
         [](const fcsp_message_t& m) {
             EXPECT_EQ(1, m.payload.gaze_point.valid);
             EXPECT_EQ(-5, m.payload.gaze_point.timestamp_us);
             EXPECT_EQ(0.25f, m.payload.gaze_point.x);
             EXPECT_EQ(0.75f, m.payload.gaze_point.y);
         }},
        EMPTY(fcsp_request_list_devices, 16, 16),
        {"fcsp_response_list_devices", 17, 17,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             // Both sample devices are compared field by field, including the unterminated text_5.
             return fcsp_response_list_devices(c, t, 0, devices, 2, s, u);
         },
         [](const fcsp_message_t& m) {
             ASSERT_EQ(2, m.payload.list_devices.count);
             for (int i = 0; i < 2; ++i) {
                 const fcsp_device_info_t& d = m.payload.list_devices.devices[i];
                 EXPECT_STREQ(devices[i].text_0, d.text_0);
                 EXPECT_STREQ(devices[i].text_1, d.text_1);
                 EXPECT_STREQ("model", d.text_2);
                 EXPECT_STREQ("generation", d.text_3);
                 EXPECT_STREQ("firmware", d.text_4);
                 EXPECT_EQ(std::string(119, 'z'), d.text_5) << "cut to its room";
                 EXPECT_EQ(2, d.device_type);
                 EXPECT_STREQ(devices[i].display.name, d.display.name);
                 EXPECT_EQ(1920, d.display.value_1);
                 EXPECT_EQ(-1080, d.display.value_2);
                 EXPECT_EQ(1, d.display.flag);
                 EXPECT_EQ(1, d.display.area.left);
                 EXPECT_EQ(4, d.display.area.bottom);
                 EXPECT_EQ(5, d.readiness);
             }
         }},
        {"fcsp_request_launch_config_tool", 18, 18,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             // Configuration tool 6 is in range and passes; 8 and 9 fall back to 3 in the fallback
             // tests.
             return fcsp_request_launch_config_tool(c, t, 6, s, u);
         },
         [](const fcsp_message_t& m) { EXPECT_EQ(6, m.payload.config_tool); }},
        ERROR_ONLY(fcsp_response_launch_config_tool, 19, 19),
        EMPTY(fcsp_request_list_profiles, 20, 20),
        {"fcsp_response_list_profiles", 21, 21,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             // A nonzero error of 3 still carries both profiles.
             return fcsp_response_list_profiles(c, t, 3, profiles, 2, s, u);
         },
         [](const fcsp_message_t& m) {
             EXPECT_EQ(3, m.payload.list_profiles.operation_error);
             ASSERT_EQ(2, m.payload.list_profiles.count);
             EXPECT_STREQ("first", m.payload.list_profiles.profiles[0].name);
             EXPECT_EQ(1, m.payload.list_profiles.profiles[0].field_1);
             EXPECT_EQ(2, m.payload.list_profiles.profiles[0].field_2);
             EXPECT_STREQ("second", m.payload.list_profiles.profiles[1].name);
         }},
        EMPTY(fcsp_request_get_current_profile, 22, 22),
        {"fcsp_response_get_current_profile", 23, 23,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             return fcsp_response_get_current_profile(c, t, 0, &current, s, u);
         },
         [](const fcsp_message_t& m) {
             ASSERT_NE(nullptr, m.payload.current_profile.profile);
             EXPECT_STREQ("current", m.payload.current_profile.profile->name);
             EXPECT_EQ(2, m.payload.current_profile.profile->field_1);
             EXPECT_EQ(1, m.payload.current_profile.profile->field_2);
         }},
        {"fcsp_request_set_current_profile", 24, 24,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             return fcsp_request_set_current_profile(c, t, &current, s, u);
         },
         [](const fcsp_message_t& m) {
             ASSERT_NE(nullptr, m.payload.current_profile.profile);
             EXPECT_STREQ("current", m.payload.current_profile.profile->name);
         }},
        {"fcsp_response_set_current_profile", 25, 25,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             return fcsp_response_set_current_profile(c, t, 7, s, u);
         },
         [](const fcsp_message_t& m) { EXPECT_EQ(7, m.payload.operation_error); }},
        {"fcsp_request_notify_stream_status", 26, 26,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             // Three started streams and one stopped; the started count stays 3 though one value
             // is replaced.
             return fcsp_request_notify_stream_status(c, t, started, 3, stopped, 1, s, u);
         },
         [](const fcsp_message_t& m) {
             const fcsp_stream_status_t& st = m.payload.stream_status;
             ASSERT_EQ(3, st.started_count);
             EXPECT_EQ(4, st.started[0]);
             EXPECT_EQ(0, st.started[1]) << "an unknown stream is sent as 0";
             EXPECT_EQ(13, st.started[2]);
             ASSERT_EQ(1, st.stopped_count);
             EXPECT_EQ(1, st.stopped[0]);
         }},
        EMPTY(fcsp_response_notify_stream_status, 27, 27),
        EMPTY(fcsp_request_wearable_start, 28, 28),
        ERROR_ONLY(fcsp_response_wearable_start, 29, 29),
        EMPTY(fcsp_request_wearable_stop, 30, 30),
        ERROR_ONLY(fcsp_response_wearable_stop, 31, 31),
        {"fcsp_subscription_wearable", 32, 32,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             // The time stamp needs more than 32 bits, and the second vector is still sent and
             // read back while its validity is 0.
             fcsp_wearable_t w{123456789012LL, 1, {1, 2, 3}, 0, {4, 5, 6}};
             return fcsp_subscription_wearable(c, t, &w, s, u);
         },
         [](const fcsp_message_t& m) {
             const fcsp_wearable_t& w = m.payload.wearable;
             EXPECT_EQ(123456789012LL, w.timestamp_us);
             EXPECT_EQ(1, w.first_valid);
             EXPECT_EQ(3.0f, w.first[2]);
             EXPECT_EQ(0, w.second_valid);
             EXPECT_EQ(4.0f, w.second[0]);
         }},
        EMPTY(fcsp_request_device_list_changes_start, 33, 33),
        ERROR_ONLY(fcsp_response_device_list_changes_start, 34, 34),
        EMPTY(fcsp_request_device_list_changes_stop, 35, 35),
        ERROR_ONLY(fcsp_response_device_list_changes_stop, 36, 36),
        {"fcsp_subscription_device_list_change", 37, 37,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             // Value -2 tests a signed field; change 2 and readiness 3 are in range and pass.
             return fcsp_subscription_device_list_change(c, t, -2, "korvi-ktp://KORVI-abc", 2, 3, s, u);
         },
         [](const fcsp_message_t& m) {
             EXPECT_EQ(-2, m.payload.device_list_change.value);
             EXPECT_STREQ("korvi-ktp://KORVI-abc", m.payload.device_list_change.address);
             EXPECT_EQ(2, m.payload.device_list_change.change);
             EXPECT_EQ(3, m.payload.device_list_change.readiness);
         }},
        {"fcsp_request_set_fw_upgrade_allowed", 38, 38,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             // 5 is sent and comes back as allowed 1, since the field travels as a boolean.
             return fcsp_request_set_fw_upgrade_allowed(c, t, 5, s, u);
         },
         [](const fcsp_message_t& m) { EXPECT_EQ(1, m.payload.allowed); }},
        {"fcsp_response_set_fw_upgrade_allowed", 39, 39,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             return fcsp_response_set_fw_upgrade_allowed(c, t, 7, s, u);
         },
         [](const fcsp_message_t& m) { EXPECT_EQ(7, m.payload.operation_error); }},
        EMPTY(fcsp_request_user_presence_start, 40, 40),
        ERROR_ONLY(fcsp_response_user_presence_start, 41, 41),
        EMPTY(fcsp_request_user_presence_stop, 42, 42),
        ERROR_ONLY(fcsp_response_user_presence_stop, 43, 43),
        {"fcsp_subscription_user_presence", 44, 44,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             // Presence status 2 is in range; 3 falls back to 0 in the fallback tests.
             return fcsp_subscription_user_presence(c, t, 99, 2, s, u);
         },
         [](const fcsp_message_t& m) {
             EXPECT_EQ(99, m.payload.user_presence.timestamp_us);
             EXPECT_EQ(2, m.payload.user_presence.status);
         }},
        EMPTY(fcsp_request_head_pose_v2_start, 45, 4),
        ERROR_ONLY(fcsp_response_head_pose_v2_start, 46, 5),
        EMPTY(fcsp_request_head_pose_v2_stop, 47, 6),
        ERROR_ONLY(fcsp_response_head_pose_v2_stop, 48, 7),
        {"fcsp_subscription_head_pose_v2", 49, 8,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             // Tag 49 decodes as kind 8, the same as tag 8, so the same pose check applies.
             fcsp_head_pose_t p = sample_pose();
             return fcsp_subscription_head_pose_v2(c, t, &p, s, u);
         },
         [](const fcsp_message_t& m) { expect_pose(m.payload.head_pose); }},
        {"fcsp_request_send_statistics", 50, 45,
         [](fcsp_context_t* c, int32_t t, fcsp_send_func_t s, void* u) {
             // Tag 50 decodes as kind 45; an empty second text must come back as an empty string,
             // not a null pointer.
             return fcsp_request_send_statistics(c, t, "first text", "", s, u);
         },
         [](const fcsp_message_t& m) {
             EXPECT_STREQ("first text", m.payload.statistics.text_1);
             EXPECT_STREQ("", m.payload.statistics.text_2);
         }},
        ERROR_ONLY(fcsp_response_send_statistics, 51, 46),
    };
}

using FcspMessages = fcsp_fixture;

// Frames a message written with the independent encoder and parses it.
struct peer_frames : fcsp_fixture {
    // Frames op under the given tag, feeds it and expects one message back.
    fcsp_message_t parse_one(uint8_t tag, const wire_peer::table& op, int32_t transaction_id = 1) {
        messages.clear();
        EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(wire_peer::frame_message(transaction_id, tag, op)));
        EXPECT_EQ(1u, messages.size());
        // With no message, a zeroed one is returned, so callers read defaults instead of indexing
        // an empty vector.
        return messages.empty() ? fcsp_message_t{} : messages[0];
    }
};

}  // namespace

// For each kind, the frame's tag, transaction id and operation table are first checked with the
// independent reader; the frame is then parsed and its kind, transaction id and payload checked.
TEST_F(FcspMessages, EveryKindRoundTrips) {
    const std::vector<round_trip> cases = every_kind();
    // 51 rows, one for each wire tag from 1 to 51.
    ASSERT_EQ(51u, cases.size());
    for (const round_trip& c : cases) {
        SCOPED_TRACE(c.name);
        frames.clear();
        messages.clear();
        // 1000 plus the tag gives each row its own nonzero transaction id; an id of 0 would be
        // left out of the frame.
        const int32_t transaction_id = 1000 + c.tag;
        ASSERT_EQ(FCSP_ERROR_NO_ERROR, c.build(context, transaction_id, capture_frame, this));
        ASSERT_EQ(1u, frames.size());
        const std::vector<uint8_t> payload = last_payload();
        // The reader decodes the payload without the library, so a builder and parser that share
        // one misreading of the layout cannot both pass.
        wire_peer::reader wire(payload.data(), payload.size());
        EXPECT_EQ(c.tag, wire.tag()) << "wire tag";
        EXPECT_EQ(transaction_id, wire.transaction_id());
        // Even builders with no fields must write an operation table for the reader to find.
        EXPECT_NE(0u, wire.op()) << "the operation's table is always there";

        bool checked = false;
        // Set before feeding, because the parser calls back during feed; checked proves the
        // callback ran.
        on_message = [&](const fcsp_message_t& m) {
            checked = true;
            EXPECT_EQ(transaction_id, m.transaction_id);
            EXPECT_EQ(c.kind, m.kind);
            if (c.check) c.check(m);
        };
        EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(frames[0]));
        EXPECT_TRUE(checked);
        // Cleared so a later feed cannot run this row's captured variables.
        on_message = nullptr;
    }
}

TEST_F(FcspMessages, FieldsEqualToTheirDefaultsAreLeftOut) {
    // All defaults: no transaction id, an empty head pose table.
    fcsp_head_pose_t pose{};
    // Validities at 1 and all else at 0 are the defaults, so the operation table must come out
    // empty.
    pose.position_validity = 1;
    pose.rotation_validity[0] = pose.rotation_validity[1] = pose.rotation_validity[2] = 1;
    // Transaction id 0 is passed, so the message table's id field must be left out too.
    ASSERT_EQ(FCSP_ERROR_NO_ERROR, fcsp_subscription_headpose(context, 0, &pose, capture_frame, this));
    std::vector<uint8_t> payload = last_payload();
    {
        wire_peer::reader wire(payload.data(), payload.size());
        EXPECT_FALSE(wire.has(wire.root(), 0)) << "transaction id 0";
        for (int id = 0; id < 12; ++id) EXPECT_FALSE(wire.has(wire.op(), id)) << "head pose field " << id;
    }

    // Only what differs is written: the low half alone, validity 0, NaN.
    pose.timestamp_us = 7;
    // Time stamp 7 fits the low half, so only field 1 is written and the high half, field 0, stays
    // out; rotation validity y at 0 is written as field 10.
    pose.rotation_validity[1] = 0;
    // NaN differs from the default, so position z, field 4, is written and read back as NaN.
    pose.position[2] = std::nanf("");
    ASSERT_EQ(FCSP_ERROR_NO_ERROR, fcsp_subscription_headpose(context, 3, &pose, capture_frame, this));
    payload = last_payload();
    {
        wire_peer::reader wire(payload.data(), payload.size());
        const uint32_t op = wire.op();
        EXPECT_FALSE(wire.has(op, 0)) << "high half 0";
        EXPECT_EQ(7u, wire.u32(op, 1, 0));
        EXPECT_TRUE(std::isnan(wire.f32(op, 4, 0.0f)));
        // Position x, field 2, and rotation validity x, field 9, still hold defaults and stay out.
        EXPECT_FALSE(wire.has(op, 2));
        EXPECT_FALSE(wire.has(op, 9));
        EXPECT_TRUE(wire.has(op, 10));
        EXPECT_EQ(0, wire.i32(op, 10, 1));
    }

    // Boolean-like fields: only the value 1 is written.
    struct {
        int32_t valid;
        bool written;
    } validity[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
    // 2 and -1 are treated like 0, which agrees with decoding, where a received validity of 2
    // reads as 0.
    for (const auto& v : validity) {
        ASSERT_EQ(FCSP_ERROR_NO_ERROR, fcsp_subscription_gaze_point(context, 1, v.valid, 0, 0, 0, capture_frame, this));
        payload = last_payload();
        wire_peer::reader wire(payload.data(), payload.size());
        EXPECT_EQ(v.written, wire.has(wire.op(), 0)) << v.valid;
    }
}

// Each row builds with an out-of-range value and reads the field from the wire with default 0, so
// a fallback of 0 shows up whether it was written or left out.
TEST_F(FcspMessages, OutOfRangeValuesTakeTheBuildingFallback) {
    struct {
        const char* what;
        std::function<fcsp_error_t()> build;
        std::function<int32_t(const wire_peer::reader&)> read;
        int32_t expected;
    } cases[] = {
        {"operation error 9", [&] { return fcsp_response_headpose_start(context, 1, 9, capture_frame, this); },
         [](const wire_peer::reader& r) { return r.i32(r.op(), 0, 0); }, 1},
        {"operation error -1", [&] { return fcsp_signal_invalid_operation(context, 1, -1, capture_frame, this); },
         [](const wire_peer::reader& r) { return r.i32(r.op(), 0, 0); }, 1},
        {"configuration tool 8", [&] { return fcsp_request_launch_config_tool(context, 1, 8, capture_frame, this); },
         [](const wire_peer::reader& r) { return r.i32(r.op(), 0, 0); }, 3},
        {"device list change 3",
         [&] { return fcsp_subscription_device_list_change(context, 1, 0, "a", 3, 0, capture_frame, this); },
         [](const wire_peer::reader& r) { return r.i32(r.op(), 3, 0); }, 1},
        {"device readiness 8",
         [&] { return fcsp_subscription_device_list_change(context, 1, 0, "a", 0, 8, capture_frame, this); },
         [](const wire_peer::reader& r) { return r.i32(r.op(), 4, 0); }, 7},
        {"user presence 3", [&] { return fcsp_subscription_user_presence(context, 1, 0, 3, capture_frame, this); },
         [](const wire_peer::reader& r) { return r.i32(r.op(), 2, 0); }, 0},
        {"profile field 3",
         [&] {
             fcsp_profile_t p{"p", 3, 2};
             return fcsp_request_set_current_profile(context, 1, &p, capture_frame, this);
         },
         [](const wire_peer::reader& r) { return r.i32(r.child(r.op(), 0), 1, 0); }, 0},
        {"device type 4",
         [&] {
             fcsp_device_info_t d = sample_device(0);
             d.device_type = 4;
             return fcsp_response_list_devices(context, 1, 0, &d, 1, capture_frame, this);
         },
         [](const wire_peer::reader& r) { return r.i32(r.child_list(r.op(), 1).at(0), 6, 0); }, 0},
        {"stream 99",
         [&] {
             const int32_t streams[] = {99};
             return fcsp_request_notify_stream_status(context, 1, streams, 1, nullptr, 0, capture_frame, this);
         },
         [](const wire_peer::reader& r) { return r.i32_list(r.op(), 0).at(0); }, 0},
    };
    // Worked fallbacks: operation errors 9 and -1 become 1, configuration tool 8 becomes 3, device
    // list change 3 becomes 1 and readiness 8 becomes 7; presence, profile field, device type and
    // stream fall back to 0.
    for (const auto& c : cases) {
        ASSERT_EQ(FCSP_ERROR_NO_ERROR, c.build()) << c.what;
        const std::vector<uint8_t> payload = last_payload();
        wire_peer::reader wire(payload.data(), payload.size());
        EXPECT_EQ(c.expected, c.read(wire)) << c.what;
    }
}

// The independent encoder writes out-of-range values that the parser must replace: operation error
// 9 on tag 25 becomes 1 while 7 on tag 39 passes, and device list change 5 decodes as 2.
TEST_F(peer_frames, OutOfRangeValuesTakeTheDecodingFallback) {
    using wire_peer::table;
    struct {
        const char* what;
        uint8_t tag;
        table op;
        std::function<int32_t(const fcsp_message_t&)> read;
        int32_t expected;
    } cases[] = {
        {"operation error 9", 25, table().add_i32(0, 9),
         [](const fcsp_message_t& m) { return m.payload.operation_error; }, 1},
        {"operation error 7 passes", 39, table().add_i32(0, 7),
         [](const fcsp_message_t& m) { return m.payload.operation_error; }, 7},
        {"configuration tool 9", 18, table().add_i32(0, 9),
         [](const fcsp_message_t& m) { return m.payload.config_tool; }, 3},
        {"device list change 5", 37, table().add_text(2, "a").add_i32(3, 5),
         [](const fcsp_message_t& m) { return m.payload.device_list_change.change; }, 2},
        {"device readiness 9", 37, table().add_text(2, "a").add_i32(4, 9),
         [](const fcsp_message_t& m) { return m.payload.device_list_change.readiness; }, 7},
        {"user presence 3", 44, table().add_i32(2, 3),
         [](const fcsp_message_t& m) { return m.payload.user_presence.status; }, 0},
        {"current profile field 5", 23, table().add_table(1, table().add_text(0, "p").add_i32(1, 5)),
         [](const fcsp_message_t& m) { return m.payload.current_profile.profile->field_1; }, 0},
        {"stream 15", 26, table().add_i32_list(1, {15}),
         [](const fcsp_message_t& m) { return m.payload.stream_status.stopped[0]; }, 0},
        {"gaze point validity 2", 15, table().add_i32(0, 2),
         [](const fcsp_message_t& m) { return m.payload.gaze_point.valid; }, 0},
        {"fw upgrade allowed", 38, table().add_bool(0, true), [](const fcsp_message_t& m) { return m.payload.allowed; },
         1},
    };
    for (const auto& c : cases) {
        // No row expects -100, so a callback that never ran fails the check.
        int32_t got = -100;
        on_message = [&](const fcsp_message_t& m) { got = c.read(m); };
        parse_one(c.tag, c.op);
        EXPECT_EQ(c.expected, got) << c.what;
    }
}

TEST_F(peer_frames, AbsentFieldsReadAsTheirDefaults) {
    using wire_peer::table;
    // Head pose with nothing written: every validity 1, time stamp 0.
    for (uint8_t tag : {8, 49}) {
        // Tags 8 and 49 decode as the same kind, and an empty table must give both the same
        // defaults.
        fcsp_message_t m = parse_one(tag, table());
        EXPECT_EQ(FCSP_KIND_SUBSCRIPTION_HEADPOSE, m.kind);
        EXPECT_EQ(0, m.payload.head_pose.timestamp_us);
        EXPECT_EQ(1, m.payload.head_pose.position_validity);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(1, m.payload.head_pose.rotation_validity[i]);
    }
    // Lists left out: count 0; texts left out: empty or no pointer.
    fcsp_message_t m = parse_one(17, table().add_i32(0, 0));
    // Only the error is present; a missing device list gives count 0 and a null pointer, not an
    // empty array.
    EXPECT_EQ(0, m.payload.list_devices.count);
    EXPECT_EQ(nullptr, m.payload.list_devices.devices);
    m = parse_one(26, table());
    EXPECT_EQ(0, m.payload.stream_status.started_count);
    EXPECT_EQ(0, m.payload.stream_status.stopped_count);
    // Client id 4 without a name: the name pointer is null, not an empty string.
    m = parse_one(2, table().add_i32(1, 4));
    EXPECT_EQ(nullptr, m.payload.initialize_request.client_name);
    EXPECT_EQ(4, m.payload.initialize_request.client_id);
    // An empty display-info table leaves display_id null as well.
    m = parse_one(10, table());
    EXPECT_EQ(nullptr, m.payload.display_info.display_id);
    // A set-current-profile request without a table still gets a profile record, unlike the texts
    // above.
    bool seen = false;
    on_message = [&](const fcsp_message_t& got) {
        seen = true;
        // An assertion failing here returns only from the lambda; seen, set first, still proves
        // the callback ran.
        ASSERT_NE(nullptr, got.payload.current_profile.profile);
        EXPECT_STREQ("", got.payload.current_profile.profile->name);
    };
    parse_one(24, table());
    EXPECT_TRUE(seen);
}

// Values in a profile list are delivered as sent, 5 and -3, whereas field 5 in a current profile
// falls back to 0.
TEST_F(peer_frames, ProfileListsKeepTheValuesAsSentAndTextsAreCut) {
    using wire_peer::table;
    bool seen = false;
    const std::string long_name(100, 'n');
    on_message = [&](const fcsp_message_t& m) {
        seen = true;
        ASSERT_EQ(1, m.payload.list_profiles.count);
        EXPECT_EQ(5, m.payload.list_profiles.profiles[0].field_1);
        EXPECT_EQ(-3, m.payload.list_profiles.profiles[0].field_2);
        // Names are cut to 63 characters.
        EXPECT_EQ(long_name.substr(0, 63), m.payload.list_profiles.profiles[0].name);
    };
    parse_one(21, table().add_table_list(1, {table().add_text(0, long_name).add_i32(1, 5).add_i32(2, -3)}));
    EXPECT_TRUE(seen);
    on_message = nullptr;

    const std::string address(300, 'a');
    // A 300-character address is cut to 255 characters; the value is sent as two unsigned fields,
    // 1 in field 0 and 2 in field 1.
    fcsp_message_t m = parse_one(37, table().add_text(2, address).add_u32(0, 1).add_u32(1, 2));
    EXPECT_EQ(address.substr(0, 255), m.payload.device_list_change.address);
    // Field 0 is the high half: 1 * 4,294,967,296 + 2 = 4,294,967,298.
    EXPECT_EQ(4294967298LL, m.payload.device_list_change.value);

    // A 400-character statistics text keeps 255 characters; the short second text is untouched.
    m = parse_one(50, table().add_text(0, std::string(400, 's')).add_text(1, "t"));
    EXPECT_EQ(255u, std::strlen(m.payload.statistics.text_1));
    EXPECT_STREQ("t", m.payload.statistics.text_2);
}

TEST_F(peer_frames, InitializeResponseDecodesOnlyTheFlagsTheEngineKnows) {
    wire_peer::table op;
    // Every field from 1 to 13 is sent true; the decoded record must leave cap_4 to cap_7 at 0 and
    // set the other nine flags.
    for (int id = 1; id <= 13; ++id) op.add_bool(id, true);
    fcsp_message_t m = parse_one(3, op);
    const fcsp_capabilities_t& c = m.payload.initialize_response.capabilities;
    EXPECT_EQ(0, c.cap_4);
    EXPECT_EQ(0, c.cap_5);
    EXPECT_EQ(0, c.cap_6);
    EXPECT_EQ(0, c.cap_7);
    for (int32_t flag : {c.head_pose, c.display_info, c.stream_status, c.device_listing, c.device_list_changes,
                         c.fw_upgrade, c.cap_11, c.cap_12, c.statistics})
        EXPECT_EQ(1, flag);
}

// Each payload lacks a decodable operation: a tag above 51, a known tag without its table, or no
// union at all. Parsing still succeeds and hands on kind 0.
TEST_F(peer_frames, UnknownOrMissingOperationsDecodeAsKindZero) {
    struct {
        const char* what;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"tag above 51", wire_peer::message(5, 52, nullptr)},
        {"tag above 51 with a table",
         [] {
             wire_peer::table t;
             t.add_i32(0, 1);
             return wire_peer::message(5, 200, &t);
         }()},
        {"tag without a table", wire_peer::message(5, 4, nullptr)},
        {"no union", wire_peer::message(5, 0, nullptr)},
    };
    for (const auto& c : cases) {
        messages.clear();
        EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(wire_peer::frame(c.payload))) << c.what;
        ASSERT_EQ(1u, messages.size()) << c.what;
        // The transaction id survives even when the operation cannot be decoded.
        EXPECT_EQ(0, messages[0].kind) << c.what;
        EXPECT_EQ(5, messages[0].transaction_id) << c.what;
    }
}

// A list one entry above its cap makes the frame invalid data, and no message is handed on.
TEST_F(peer_frames, ListsAboveTheirCapOrWithoutMemoryAreInvalidData) {
    using wire_peer::table;
    // FCSP_MAX_RECORD_COUNT + 1 profile records, each holding only a name.
    std::vector<table> many(FCSP_MAX_RECORD_COUNT + 1, table().add_text(0, "p"));
    EXPECT_EQ(FCSP_ERROR_INVALID_DATA, feed(wire_peer::frame_message(1, 21, table().add_table_list(1, many))));
    std::vector<int32_t> streams(FCSP_MAX_STREAM_COUNT + 1, 1);
    // One stream id above FCSP_MAX_STREAM_COUNT is refused in the same way.
    EXPECT_EQ(FCSP_ERROR_INVALID_DATA, feed(wire_peer::frame_message(1, 26, table().add_i32_list(0, streams))));
    EXPECT_TRUE(messages.empty());

    // Exactly the cap is fine.
    many.pop_back();
    // With exactly FCSP_MAX_RECORD_COUNT records the same frame decodes; this is the one message
    // counted at the end.
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(wire_peer::frame_message(1, 21, table().add_table_list(1, many))));

    // No memory for the decoded list.
    const std::vector<uint8_t> devices =
        wire_peer::frame_message(1, 17, table().add_table_list(1, {table().add_text(0, "d")}));
    feed(std::vector<uint8_t>(devices.begin(), devices.begin() + 4));  // the buffer holds the frame already
    // fail_after at the current count makes the next allocation fail, and the frame has no further
    // bytes to buffer.
    counts.fail_after = counts.allocations;
    EXPECT_EQ(FCSP_ERROR_INVALID_DATA, feed(std::vector<uint8_t>(devices.begin() + 4, devices.end())));
    counts.fail_after = -1;
    // Still one message, the capped profile list; the device frame that met the failure added
    // none.
    EXPECT_EQ(1u, messages.size());
}

// Frames written out byte by byte from the schema, so that a misreading of the
// schema shared by the builders and the parser cannot pass.
TEST_F(FcspMessages, HandWrittenFramesDecode) {
    // response_initialize (tag 3), transaction 1, flags 1 (head pose) and 8
    // (device listing) set, error left out.
    const std::vector<uint8_t> initialize = {
        0x66, 0x63, 0x73, 0x70, 0x40, 0x00, 0x00, 0x00, 0x26, 0x63, 0x73, 0x70,  // "fcsp", 64, 64 ^ magic
        0x10, 0x00, 0x00, 0x00,                                                  // root table at 16
        0x0a, 0x00, 0x10, 0x00, 0x04, 0x00, 0x08, 0x00, 0x0c, 0x00, 0x00, 0x00,  // message vtable: 3 fields
        0x0c, 0x00, 0x00, 0x00,                                                  // message: vtable 12 back
        0x01, 0x00, 0x00, 0x00,                                                  // transaction id 1
        0x03, 0x00, 0x00, 0x00,                                                  // union tag 3
        0x1c, 0x00, 0x00, 0x00,                                                  // operation 28 ahead (at 56)
        0x16, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x00,                          // vtable: 9 fields, table 8
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // ids 2 to 7 absent
        0x05, 0x00, 0x00, 0x00,                                                  // id 8 at 5, padding
        0x18, 0x00, 0x00, 0x00,                                                  // table: vtable 24 back
        0x01, 0x01, 0x00, 0x00,                                                  // flag 1, flag 8
    };
    // subscription_head_pose_v2 (tag 49), no transaction id, time stamp halves
    // 1 and 2, position x 1.5, position validity 0, rotation validity z 0.
    const std::vector<uint8_t> head_pose = {
        0x66, 0x63, 0x73, 0x70, 0x50, 0x00, 0x00, 0x00, 0x36, 0x63, 0x73, 0x70,  // "fcsp", 80, 80 ^ magic
        0x10, 0x00, 0x00, 0x00,                                                  // root table at 16
        0x0a, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00,  // message vtable: id 0 absent
        0x0c, 0x00, 0x00, 0x00,                                                  // message: vtable 12 back
        0x31, 0x00, 0x00, 0x00,                                                  // union tag 49
        0x20, 0x00, 0x00, 0x00,                                                  // operation 32 ahead (at 56)
        0x1c, 0x00, 0x18, 0x00, 0x04, 0x00, 0x08, 0x00, 0x0c, 0x00,              // vtable: 12 fields, ids 0-2
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // ids 3 to 7 absent
        0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00,                          // id 8, ids 9-10 absent, id 11
        0x1c, 0x00, 0x00, 0x00,                                                  // table: vtable 28 back
        0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,                          // time stamp high, low
        0x00, 0x00, 0xc0, 0x3f,                                                  // 1.5f
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // validities 0
    };
    // Each size is the 12-byte header plus the payload length stated in that header: 12 + 64 = 76
    // and 12 + 80 = 92.
    ASSERT_EQ(76u, initialize.size());
    ASSERT_EQ(92u, head_pose.size());

    // Each frame is fed on its own and must decode cleanly.
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(initialize));
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(head_pose));
    ASSERT_EQ(2u, messages.size());

    EXPECT_EQ(1, messages[0].transaction_id);
    EXPECT_EQ(FCSP_KIND_RESPONSE_INITIALIZE, messages[0].kind);
    const fcsp_capabilities_t& caps = messages[0].payload.initialize_response.capabilities;
    // The error was left out of the frame, so it reads 0; flags left out read 0 too.
    EXPECT_EQ(0, messages[0].payload.initialize_response.operation_error);
    EXPECT_EQ(1, caps.head_pose);
    EXPECT_EQ(1, caps.device_listing);
    EXPECT_EQ(0, caps.display_info);
    EXPECT_EQ(0, caps.stream_status);
    EXPECT_EQ(0, caps.statistics);

    const fcsp_head_pose_t& pose = messages[1].payload.head_pose;
    // The head pose frame has no transaction id field, so it reads 0, and tag 49 maps to the v1
    // head pose kind.
    EXPECT_EQ(0, messages[1].transaction_id);
    EXPECT_EQ(FCSP_KIND_SUBSCRIPTION_HEADPOSE, messages[1].kind);
    // Halves 1 and 2 again give 4,294,967,298.
    EXPECT_EQ(4294967298LL, pose.timestamp_us);
    EXPECT_EQ(1.5f, pose.position[0]);
    // Position y is absent and reads 0.
    EXPECT_EQ(0.0f, pose.position[1]);
    EXPECT_EQ(0, pose.position_validity);
    // Rotation validities x and y are absent and read 1; only z was written as 0.
    EXPECT_EQ(1, pose.rotation_validity[0]);
    EXPECT_EQ(1, pose.rotation_validity[1]);
    EXPECT_EQ(0, pose.rotation_validity[2]);

    // What the builders write for the same content reads the same through
    // the independent reader.
    fcsp_capabilities_t built{};
    // Given the same two flags, the builder must produce an operation table holding fields 1 and 8
    // only, leaving the zero error out.
    built.head_pose = built.device_listing = 1;
    ASSERT_EQ(FCSP_ERROR_NO_ERROR, fcsp_response_initialize(context, 1, 0, &built, capture_frame, this));
    const std::vector<uint8_t> payload = last_payload();
    wire_peer::reader wire(payload.data(), payload.size());
    EXPECT_EQ(3, wire.tag());
    EXPECT_EQ(1, wire.transaction_id());
    for (int id = 0; id <= 13; ++id) EXPECT_EQ(id == 1 || id == 8, wire.has(wire.op(), id)) << id;
}

// Each enum keeps in-range values and replaces the others with a fallback. Decoding and encoding
// agree on the fallback except for device list change, where 3 decodes as 2 but encodes as 1.
TEST(FcspEnums, ConversionTable) {
    struct {
        fcsp_enum_kind_t kind;
        int32_t value;
        int32_t decoded;
        int32_t encoded;
    } cases[] = {
        {FCSP_ENUM_OPERATION_ERROR, 0, 0, 0},
        {FCSP_ENUM_OPERATION_ERROR, 7, 7, 7},
        {FCSP_ENUM_OPERATION_ERROR, 8, 1, 1},
        {FCSP_ENUM_STREAM, 0, 0, 0},
        {FCSP_ENUM_STREAM, 14, 14, 14},
        {FCSP_ENUM_STREAM, 15, 0, 0},
        {FCSP_ENUM_USER_PRESENCE_STATUS, 2, 2, 2},
        {FCSP_ENUM_USER_PRESENCE_STATUS, -1, 0, 0},
        {FCSP_ENUM_DEVICE_READINESS, 7, 7, 7},
        {FCSP_ENUM_DEVICE_READINESS, 8, 7, 7},
        {FCSP_ENUM_CONFIG_TOOL, 0, 0, 0},
        {FCSP_ENUM_CONFIG_TOOL, 8, 3, 3},
        {FCSP_ENUM_DEVICE_LIST_CHANGE, 2, 2, 2},
        {FCSP_ENUM_DEVICE_LIST_CHANGE, 3, 2, 1},
        {FCSP_ENUM_PROFILE_FIELD, 2, 2, 2},
        {FCSP_ENUM_PROFILE_FIELD, 3, 0, 0},
        {FCSP_ENUM_DEVICE_TYPE, 0, 0, 0},
        {FCSP_ENUM_DEVICE_TYPE, 3, 3, 3},
        {FCSP_ENUM_DEVICE_TYPE, 4, 0, 0},
    };
    // Each row checks the value both ways through the same table.
    for (const auto& c : cases) {
        EXPECT_EQ(c.decoded, fcsp_enum_decode(c.kind, c.value)) << c.kind << " " << c.value;
        EXPECT_EQ(c.encoded, fcsp_enum_encode(c.kind, c.value)) << c.kind << " " << c.value;
    }
    EXPECT_STREQ("FCSP_ERROR_INVALID_DATA", string_from_fcsp_error(FCSP_ERROR_INVALID_DATA));
    // 99 names no fcsp error and gets a fixed text, without the number.
    EXPECT_STREQ("Unknown fcsp error", string_from_fcsp_error((fcsp_error_t)99));
}
