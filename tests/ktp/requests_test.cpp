/* Request builders and the time synchronisation datagram. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "ktp_requests.h"
#include "timesync.h"
#include "wire.h"

using wire::Bytes;
using wire::hex;
using wire::W;

namespace {

using Builder = std::function<uint32_t(void* buffer, uint32_t size, ktp_response_definition_t* schema)>;

// Runs a builder on a fresh buffer of the given size and trims the result to the returned length,
// so a refusal (0) yields empty bytes.
Bytes build(const Builder& b, ktp_response_definition_t* schema = nullptr, uint32_t size = 4096) {
    Bytes out(size);
    uint32_t n = b(out.data(), size, schema);
    out.resize(n);
    return out;
}

/* Every worked request example, byte for byte. */
TEST(Requests, WorkedExamplesByteExact) {
    struct Case {
        const char* name;
        Builder builder;
        const char* expected;
    };
    const Case cases[] = {
        {"calibration start, id 7", [](void* b, uint32_t s, auto*) { return ktp_calibration_start(7, b, s); },
         "00 00 00 51 00 00 00 07 00 00 00 00 00 00 03 F2 00 00 00 00 00 00 00 00"},
        {"low blink mode 1, id 9", [](void* b, uint32_t s, auto*) { return ktp_lowblinkmode_set(9, 1, b, s); },
         "00 00 00 51 00 00 00 09 00 00 00 00 00 00 07 8A 00 00 00 00 00 00 00 0B 00 00 02 00 00 00 04 00 00 00 01"},
        {"subscribe gaze, no columns",
         [](void* b, uint32_t s, auto*) { return ktp_xds_subscribe(3, 1, nullptr, 0, b, s); },
         "00 00 00 51 00 00 00 03 00 00 00 00 00 00 04 C4 00 00 00 00 00 00 00 14 00 00 "
         "02 00 00 00 04 00 00 05 00 17 00 00 00 04 00 00 00 00"},
        {"calibration point 0.5, 0.25",
         [](void* b, uint32_t s, auto*) { return ktp_calibration_add_point(1, 0.5f, 0.25f, 3, b, s); },
         "00 00 00 51 00 00 00 01 00 00 00 00 00 00 04 06 00 00 00 00 00 00 00 25 00 00 "
         "04 00 00 00 08 00 00 02 00 00 00 00 00 04 00 00 00 08 00 00 01 00 00 00 00 00 02 00 00 00 04 00 00 00 03"},
    };
    // Each builder's output must match its hex string exactly, byte for byte.
    for (const auto& c : cases) EXPECT_EQ(hex(c.expected), build(c.builder)) << c.name;

    /* The display area ends with the empty list. */
    const ktp_point3d_t tl{-1, 1, 0}, tr{1, 1, 0}, bl{-1, -1, 0};
    Bytes area = build([&](void* b, uint32_t s, auto*) { return ktp_xconfig_set(1, &tl, &tr, &bl, b, s); });
    const Bytes tail = hex("05 00 00 00 04 00 01 01 00 02 00 00 00 04 00 00 30 39");
    // The packet must be longer than the tail for the slice below to be valid.
    ASSERT_GT(area.size(), tail.size());
    EXPECT_EQ(tail, Bytes(area.end() - tail.size(), area.end()));
}

// One builder with its expected operation code, its expected fields as wire bytes, and whether it
// hands out a response schema.
struct BuilderCase {
    const char* name;
    uint32_t op;
    Builder builder;
    W fields;
    bool schema;
};

std::vector<BuilderCase> all_builders() {
    // Every builder below uses transaction id 11, and the adapters fix that id.
    const uint32_t versions[] = {0x00010000, 0x00010008};
    const uint32_t columns[] = {1, 7, 13};
    // Static, so capture-less lambdas can refer to it.
    static const uint8_t data[] = {1, 2, 3, 4, 5};
    const ktp_point3d_t a{1.5f, -2.0f, 600.0f}, b2{-0.25f, 0.0f, 10.0f}, c3{3.0f, 4.0f, 5.0f};
    // Adapters that turn each signature into a Builder, either ignoring the schema pointer or
    // passing it through.
    auto plain = [](uint32_t (*f)(uint32_t, void*, uint32_t)) {
        return Builder([f](void* b, uint32_t s, ktp_response_definition_t*) { return f(11, b, s); });
    };
    auto query = [](uint32_t (*f)(uint32_t, void*, uint32_t, ktp_response_definition_t*)) {
        return Builder([f](void* b, uint32_t s, ktp_response_definition_t* d) { return f(11, b, s, d); });
    };
    auto u32 = [](uint32_t (*f)(uint32_t, uint32_t, void*, uint32_t), uint32_t v) {
        return Builder([f, v](void* b, uint32_t s, ktp_response_definition_t*) { return f(11, v, b, s); });
    };
    auto text = [](uint32_t (*f)(uint32_t, const char*, void*, uint32_t), const char* t) {
        return Builder([f, t](void* b, uint32_t s, ktp_response_definition_t*) { return f(11, t, b, s); });
    };
    auto text_query = [](uint32_t (*f)(uint32_t, const char*, void*, uint32_t, ktp_response_definition_t*),
                         const char* t) {
        return Builder([f, t](void* b, uint32_t s, ktp_response_definition_t* d) { return f(11, t, b, s, d); });
    };
    using B = Builder;
    // Capture by value ([=]) copies the local arrays and points into the lambdas, because the
    // lambdas outlive this function.
    return {
        {"upgrade channel protocol", 1000,
         B([=](void* b, uint32_t s, auto* d) { return ktp_upgrade_channel_protocol(11, versions, 2, b, s, d); }),
         W().u32vec({0x00010000, 0x00010008}), true},
        {"calibration start", 1010, plain(ktp_calibration_start), W(), false},
        {"calibration start enabled eye", 1011, u32(ktp_calibration_start_enabled_eye, 2), W().u32f(2), false},
        {"calibration stop", 1020, plain(ktp_calibration_stop), W(), false},
        {"calibration add point", 1030,
         B([](void* b, uint32_t s, auto*) { return ktp_calibration_add_point(11, 0.1f, 0.9f, 1, b, s); }),
         W().f22((double)0.1f).f22((double)0.9f).u32f(1), false},
        {"calibration add point 3d", 1031,
         B([](void* b, uint32_t s, auto*) { return ktp_calibration_add_point_3d(11, 1, 2, 3, 3, b, s); }),
         W().f22(1).f22(2).f22(3).u32f(3), false},
        {"calibration add point per eye", 1032,
         B([](void* b, uint32_t s, auto*) { return ktp_calibration_add_point_per_eye(11, 0.5f, 0.5f, 2, b, s); }),
         W().f22(0.5).f22(0.5).u32f(2), false},
        {"calibration clear", 1060, plain(ktp_calibration_clear), W(), false},
        {"calibration calculate and set", 1070, plain(ktp_calibration_calculate_and_set), W(), false},
        {"calibration calculate and set per eye", 1071, plain(ktp_calibration_calculate_and_set_per_eye), W(), false},
        {"calibration remove point", 1080,
         B([](void* b, uint32_t s, auto*) { return ktp_calibration_remove_point(11, 0.5f, -0.5f, 3, b, s); }),
         W().f22(0.5).f22(-0.5).u32f(3), false},
        {"calibration remove point 3d", 1081,
         B([](void* b, uint32_t s, auto*) { return ktp_calibration_remove_point_3d(11, -1, 0, 1, 1, b, s); }),
         W().f22(-1).f22(0).f22(1).u32f(1), false},
        {"calibration get data", 1100, query(ktp_calibration_get_data), W(), true},
        {"calibration set data", 1110,
         B([](void* b, uint32_t s, auto*) { return ktp_calibration_set_data(11, data, 5, b, s); }),
         W().blob({1, 2, 3, 4, 5}), false},
        {"enumerate stream types", 1200, query(ktp_xds_enumerate_stream_types), W(), true},
        {"enumerate stream type columns", 1210,
         B([](void* b, uint32_t s, auto* d) { return ktp_xds_enumerate_stream_type_columns(11, 8, b, s, d); }),
         W().u32f(6000), true},
        {"subscribe", 1220, B([=](void* b, uint32_t s, auto*) { return ktp_xds_subscribe(11, 10, columns, 3, b, s); }),
         W().u32f(1287).u32vec({1, 7, 13}), false},
        {"unsubscribe", 1230, B([](void* b, uint32_t s, auto*) { return ktp_xds_unsubscribe(11, 9, b, s); }),
         W().u32f(1286), false},
        {"config get key", 1310, text_query(ktp_config_get_key, "key"), W().str("key"), true},
        {"config get properties", 1330, query(ktp_config_get_properties), W(), true},
        {"get capabilities", 1350, query(ktp_get_capabilities), W(), true},
        {"head movement box", 1400, query(ktp_info_get_head_movement_box), W(), true},
        {"unit information", 1420, query(ktp_info_get_unit_information), W(), true},
        {"xconfig get", 1430, query(ktp_xconfig_get), W(), true},
        {"xconfig set", 1440, B([=](void* b, uint32_t s, auto*) { return ktp_xconfig_set(11, &a, &b2, &c3, b, s); }),
         W().point3d(1.5, -2, 600).point3d(-0.25, 0, 10).point3d(3, 4, 5).list(0, 12345), false},
        {"xconfig writable", 1460, query(ktp_info_xconfig_get_writable), W(), true},
        {"lens configuration set", 1470,
         B([=](void* b, uint32_t s, auto*) { return ktp_lens_configuration_set(11, &a, &b2, b, s); }),
         W().point3d(1.5, -2, 600).point3d(-0.25, 0, 10), false},
        {"lens configuration get", 1480, query(ktp_lens_configuration_get), W(), true},
        {"lens configuration writable", 1485, query(ktp_info_lens_configuration_get_writable), W(), true},
        {"status", 1490, query(ktp_info_get_status), W(), true},
        {"diagnostics dump images", 1500,
         B([](void* b, uint32_t s, auto*) { return ktp_diagnostics_dump_images(11, 4, 9, b, s); }), W().u32f(4).u32f(9),
         false},
        {"diagnostics get", 1510,
         B([](void* b, uint32_t s, auto* d) { return ktp_diagnostics_get_diag(11, 6, b, s, d); }), W().u32f(6), true},
        {"framerate get", 1610, query(ktp_framerate_get), W(), true},
        {"framerate set", 1620, B([](void* b, uint32_t s, auto*) { return ktp_framerate_set(11, 120.0f, b, s); }),
         W().f16(120), false},
        {"framerate enumerate", 1630, query(ktp_framerate_enumerate), W(), true},
        {"frequencies get", 1650, query(ktp_frequencies_get), W(), true},
        {"frequencies set", 1660, B([](void* b, uint32_t s, auto*) { return ktp_frequencies_set(11, 120, 60, b, s); }),
         W().pair(60, 120), false},
        {"frequencies enumerate", 1670, query(ktp_frequencies_enumerate), W(), true},
        {"name get", 1700, query(ktp_name_get), W(), true},
        {"name set", 1710, text(ktp_name_set, "lab 3"), W().str("lab 3"), false},
        {"extension enable", 1800, u32(ktp_extension_enable, 1), W().u32f(1), false},
        {"extensions available", 1810, query(ktp_extension_enumerate_available), W(), true},
        {"extensions enabled", 1820, query(ktp_extension_enumerate_enabled), W(), true},
        {"low blink mode get", 1920, query(ktp_lowblinkmode_get), W(), true},
        {"low blink mode set", 1930, u32(ktp_lowblinkmode_set, 0), W().u32f(0), false},
        {"illumination get", 2010, query(ktp_diode_config_get), W(), true},
        {"illumination set", 2020, text(ktp_diode_config_set, "Bright"), W().str("Bright"), false},
        {"illumination enumerate", 2030, query(ktp_diode_config_enumerate), W(), true},
        {"geometry mounting", 2110, query(ktp_geometry_mounting_get), W(), true},
        {"power save on", 3000, plain(ktp_power_save_activate), W(), false},
        {"power save off", 3010, plain(ktp_power_save_deactivate), W(), false},
        {"remote wake on", 3040, plain(ktp_remote_wake_activate), W(), false},
        {"remote wake off", 3050, plain(ktp_remote_wake_deactivate), W(), false},
        {"file list", 3060, query(ktp_persistent_file_list), W(), true},
        {"file write", 3070,
         B([](void* b, uint32_t s, auto* d) { return ktp_persistent_file_write(11, "cal.bin", data, 5, b, s, d); }),
         W().str("cal.bin").blob({1, 2, 3, 4, 5}), true},
        {"file read", 3080, text_query(ktp_persistent_file_read, "cal.bin"), W().str("cal.bin"), true},
        {"file erase", 3090, text_query(ktp_persistent_file_erase, "cal.bin"), W().str("cal.bin"), true},
        {"pause", 3100, u32(ktp_set_tracker_pause_state, 1), W().u32f(1), false},
        {"combined gaze set", 3160, u32(ktp_combined_gaze_factor_set, 3), W().u32f(3), false},
        {"combined gaze get", 3170, query(ktp_combined_gaze_factor_get), W(), true},
        {"face type get", 3300, query(ktp_face_type_get), W(), true},
        {"face type set", 3310, text(ktp_face_type_set, "default"), W().str("default"), false},
        {"face type enumerate", 3320, query(ktp_face_type_enumerate), W(), true},
        {"custom command", 5000,
         B([](void* b, uint32_t s, auto* d) { return ktp_custom_command(11, data, 5, b, s, d); }),
         W().blob({1, 2, 3, 4, 5}), true},
    };
}

TEST(Requests, EveryBuilderWritesItsOperationAndFields) {
    for (const auto& c : all_builders()) {
        ktp_response_definition_t schema;
        // The schema is prefilled with 0xEE, so a builder that should hand it out but leaves it
        // untouched fails the comparison.
        memset(&schema, 0xEE, sizeof schema);
        Bytes got = build(c.builder, &schema);
        // Every builder must produce a query packet carrying id 11, its operation code and exactly
        // its fields.
        EXPECT_EQ(wire::packet(wire::Q, 11, c.op, c.fields), got) << c.name;
        ktp_response_definition_t expected;
        ktp_response_definition(c.op, &expected);
        if (c.schema) {
            EXPECT_EQ(0, memcmp(&expected, &schema, sizeof schema)) << c.name << ": schema handed out";
        }
        /* The exact size works; one byte less does not. */
        const uint32_t need = (uint32_t)got.size();
        EXPECT_EQ(need, build(c.builder, nullptr, need).size()) << c.name;
        // One byte short must build nothing; this also covers the 24-byte header-only requests.
        EXPECT_EQ(0u, build(c.builder, nullptr, need - 1).size()) << c.name;
    }
}

TEST(Requests, BufferSizes) {
    uint8_t buf[64];
    EXPECT_EQ(24u, ktp_calibration_start(7, buf, 24));
    EXPECT_EQ(0u, ktp_calibration_start(7, buf, 23));
    // As with the output queue, 25 bytes are refused even though the 24-byte packet would fit; 26
    // bytes work again.
    EXPECT_EQ(0u, ktp_calibration_start(7, buf, 25));
    EXPECT_EQ(24u, ktp_calibration_start(7, buf, 26));
    EXPECT_EQ(0u, ktp_calibration_start(7, nullptr, 64));
    /* A string or blob that does not fit fails although the header fits. */
    EXPECT_EQ(0u, ktp_name_set(1, "a name of some length", buf, 40));
    // The 30-byte blob needs more than the 34 bytes offered once header and blob head are added,
    // so nothing is built.
    EXPECT_EQ(0u, ktp_calibration_set_data(1, buf, 30, buf + 30, 34));
}

TEST(Requests, MissingPointersBuildNothing) {
    uint8_t buf[256];
    const uint8_t data[4] = {};
    // A missing string, blob, array or point with a nonzero count builds nothing.
    EXPECT_EQ(0u, ktp_name_set(1, nullptr, buf, sizeof buf));
    EXPECT_EQ(0u, ktp_config_get_key(1, nullptr, buf, sizeof buf, nullptr));
    EXPECT_EQ(0u, ktp_persistent_file_write(1, nullptr, data, 4, buf, sizeof buf, nullptr));
    EXPECT_EQ(0u, ktp_persistent_file_write(1, "f", nullptr, 4, buf, sizeof buf, nullptr));
    EXPECT_EQ(0u, ktp_calibration_set_data(1, nullptr, 4, buf, sizeof buf));
    EXPECT_EQ(0u, ktp_custom_command(1, nullptr, 100, buf, sizeof buf, nullptr));
    EXPECT_EQ(0u, ktp_upgrade_channel_protocol(1, nullptr, 9, buf, sizeof buf, nullptr));
    EXPECT_EQ(0u, ktp_xds_subscribe(1, 1, nullptr, 2, buf, sizeof buf));
    EXPECT_EQ(0u, ktp_xconfig_set(1, nullptr, nullptr, nullptr, buf, sizeof buf));
    /* An empty blob needs no data pointer. */
    EXPECT_EQ(wire::packet(wire::Q, 1, 1110, W().blob({})),
              build([](void* b, uint32_t s, auto*) { return ktp_calibration_set_data(1, nullptr, 0, b, s); }));
}

TEST(Requests, UnencodableNumbersBuildNothing) {
    uint8_t buf[256];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN and a value too large for the field, such as 40,000 here, are refused rather than
    // written.
    EXPECT_EQ(0u, ktp_framerate_set(1, nan, buf, sizeof buf));
    EXPECT_EQ(0u, ktp_framerate_set(1, 40000.0f, buf, sizeof buf));
    EXPECT_EQ(0u, ktp_calibration_add_point(1, nan, 0.5f, 3, buf, sizeof buf));
    EXPECT_EQ(0u, ktp_calibration_add_point_3d(1, 0, 0, 3e6f, 3, buf, sizeof buf));
    const ktp_point3d_t bad{0, std::numeric_limits<float>::infinity(), 0}, ok{0, 0, 0};
    // One infinite coordinate in any point is enough to refuse the whole request.
    EXPECT_EQ(0u, ktp_lens_configuration_set(1, &ok, &bad, buf, sizeof buf));
}

TEST(Requests, StreamIndexToDeviceStreamId) {
    // Indices 0, 11 and 12 map to device id 0, so they have no reverse mapping.
    const uint32_t ids[] = {0, 1280, 1281, 1282, 1283, 1284, 1285, 1290, 6000, 1286, 1287, 0, 0};
    for (uint32_t index = 0; index < 13; ++index) {
        EXPECT_EQ(ids[index], ktp_stream_device_id(index)) << index;
        // Unsubscribe writes the mapped id even when it is 0.
        EXPECT_EQ(wire::packet(wire::Q, 2, 1230, W().u32f(ids[index])),
                  build([=](void* b, uint32_t s, auto*) { return ktp_xds_unsubscribe(2, index, b, s); }))
            << index;
        // Only nonzero ids are checked round trip back to their index.
        if (ids[index]) {
            EXPECT_EQ(index, ktp_stream_index_from_device_id(ids[index]));
        }
    }
    // An out-of-range index and device id 0 both give 0.
    EXPECT_EQ(0u, ktp_stream_device_id(0xFFFFFFFFu));
    EXPECT_EQ(0u, ktp_stream_index_from_device_id(0));
}

TEST(TimeSync, DatagramByteExact) {
    uint8_t buf[32];
    // Prefilled with 0xAA so the byte after the 18-byte datagram can be checked as untouched.
    memset(buf, 0xAA, sizeof buf);
    ASSERT_EQ(18u, ktp_timesync_timestamp(0x01020304, buf, sizeof buf));
    /* Host byte order, little-endian on every platform the module targets. */
    EXPECT_EQ(hex("01 00 00 00 04 03 02 01 00 00 00 00 00 00 00 00 00 00"), Bytes(buf, buf + 18));
    EXPECT_EQ(0xAA, buf[18]);
    ASSERT_EQ(18u, ktp_timesync_version(5, buf, 18));
    EXPECT_EQ(hex("02 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00"), Bytes(buf, buf + 18));
    // 17 bytes are too few for an 18-byte datagram, and a null buffer also gives 0.
    EXPECT_EQ(0u, ktp_timesync_timestamp(1, buf, 17));
    EXPECT_EQ(0u, ktp_timesync_timestamp(1, nullptr, 32));
}

TEST(TimeSync, ParseChecks) {
    struct Case {
        const char* name;
        Bytes in;
        ktp_parser_error_t result;
    };
    const Bytes reply = hex("01 00 00 00 07 00 00 00 02 00 00 00 F4 01 00 00 FF FF");
    Bytes type3 = reply;
    type3[0] = 3;
    // Parsing requires exactly 18 bytes and refuses type 3; both a shorter and a longer buffer are
    // protocol errors.
    const Case cases[] = {
        {"17 bytes", Bytes(reply.begin(), reply.end() - 1), KTP_PARSER_ERROR_PROTOCOL},
        {"19 bytes", wire::cat({reply, Bytes{0}}), KTP_PARSER_ERROR_PROTOCOL},
        {"type 3", type3, KTP_PARSER_ERROR_PROTOCOL},
        {"reply", reply, KTP_PARSER_ERROR_NO_ERROR},
    };
    for (const auto& c : cases) {
        ktp_timesync_t t{};
        EXPECT_EQ(c.result, ktp_timesync_parse(c.in.data(), (uint32_t)c.in.size(), &t)) << c.name;
    }
    ktp_timesync_t t{};
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_timesync_parse(reply.data(), 18, &t));
    EXPECT_EQ(1u, t.type);
    EXPECT_EQ(7u, t.sequence);
    // Seconds and microseconds combine to 2,000,500 µs, i.e. 2 s and 500 µs.
    EXPECT_EQ(2000500ull, t.data.time.seconds * 1000000ull + t.data.time.microseconds);
    const Bytes version = hex("02 00 00 00 09 00 00 00 01 02 03 04 00 00 00 00 00 00");
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_timesync_parse(version.data(), 18, &t));
    EXPECT_EQ(2u, t.type);
    EXPECT_EQ(4, t.data.version[3]);
    // A null input or output is an invalid parameter, not a protocol error.
    EXPECT_EQ(KTP_PARSER_ERROR_INVALID_PARAMETER, ktp_timesync_parse(nullptr, 18, &t));
    EXPECT_EQ(KTP_PARSER_ERROR_INVALID_PARAMETER, ktp_timesync_parse(reply.data(), 18, nullptr));
}

}  // namespace
