// The device-free pieces: the calibration result maps, eye conversions, the
// calibration blob parser, the display area computation and the frequency
// conversion.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "configuration.h"
#include "korvi.h"

namespace {

// Collects each engine log line as a string. `sink` is registered with this object as its user
// pointer, so tests can count or search the lines after a call.
struct log_lines {
    std::vector<std::string> lines;
    static void sink(void* user, korvi_log_level_t, const char* text) {
        static_cast<log_lines*>(user)->lines.push_back(text);
    }
};

// Each test gets a fresh api whose log goes into `log`. SetUp uses ASSERT, so a failed creation
// ends the test before `api` is used.
struct ConfigurationUnits : ::testing::Test {
    log_lines log;
    korvi_api_t* api = nullptr;
    void SetUp() override {
        const korvi_custom_log_t record = {&log, log_lines::sink};
        ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_api_create(&api, nullptr, &record));
    }
    void TearDown() override { korvi_api_destroy(api); }
};

// Each row gives one map's expected korvi code for each tracker result, as an integer. The same
// tracker result can map differently per request: TRACKER_ERROR_INVALID_PARAMETER gives 1 for
// START but 8 for COLLECT, and TRACKER_ERROR_INTERNAL gives 13 only for APPLY.
TEST(CalibrationMaps, EveryTrackerResultOfEveryRequest) {
    // Columns: tracker results 0 1 2 3 4 7 8 9, then one the maps do not list.
    const tracker_error_t results[] = {
        TRACKER_ERROR_NO_ERROR,
        TRACKER_ERROR_INTERNAL,
        TRACKER_ERROR_NOT_SUPPORTED,
        TRACKER_ERROR_INVALID_PARAMETER,
        TRACKER_ERROR_CONNECTION_FAILED,
        TRACKER_ERROR_OPERATION_FAILED,
        TRACKER_ERROR_FIRMWARE_NO_RESPONSE,
        TRACKER_ERROR_BAD_STATE,
        TRACKER_ERROR_TOO_MANY_SUBSCRIBERS,
    };
    struct row {
        calibration_map_t map;
        int expected[9];
    };
    const row rows[] = {
        {CALIBRATION_MAP_START, {0, 1, 1, 1, 5, 1, 5, 15, 1}},
        {CALIBRATION_MAP_STOP, {0, 1, 1, 1, 5, 1, 5, 10, 1}},
        {CALIBRATION_MAP_COLLECT, {0, 1, 1, 8, 5, 13, 5, 10, 1}},
        {CALIBRATION_MAP_COLLECT_PER_EYE, {0, 1, 3, 8, 5, 13, 5, 10, 1}},
        {CALIBRATION_MAP_DISCARD, {0, 1, 1, 8, 5, 1, 5, 10, 1}},
        {CALIBRATION_MAP_DISCARD_PER_EYE, {0, 1, 3, 8, 5, 1, 5, 10, 1}},
        {CALIBRATION_MAP_CLEAR, {0, 1, 1, 1, 5, 1, 5, 10, 1}},
        {CALIBRATION_MAP_COMPUTE, {0, 1, 1, 1, 5, 13, 5, 10, 1}},
        {CALIBRATION_MAP_COMPUTE_PER_EYE, {0, 1, 3, 1, 5, 13, 5, 10, 1}},
        {CALIBRATION_MAP_APPLY, {0, 13, 1, 13, 5, 13, 5, 15, 1}},
    };
    for (const row& r : rows) {
        for (size_t i = 0; i < 9; ++i) {
            // Names the map and tracker result, so a failing expectation points to one cell of the
            // table.
            SCOPED_TRACE("map " + std::to_string(r.map) + ", tracker result " + std::to_string(results[i]));
            EXPECT_EQ(r.expected[i], int(calibration_result(r.map, results[i])));
        }
        // Results that no map lists fall back to KORVI_ERROR_INTERNAL for every map. This includes
        // 0x7fff, which is outside the enum.
        EXPECT_EQ(KORVI_ERROR_INTERNAL, calibration_result(r.map, TRACKER_ERROR_BUFFER_TOO_SMALL));
        EXPECT_EQ(KORVI_ERROR_INTERNAL, calibration_result(r.map, TRACKER_ERROR_ALLOCATION_FAILED));
        EXPECT_EQ(KORVI_ERROR_INTERNAL, calibration_result(r.map, tracker_error_t(0x7fff)));
    }
}

// Korvi eyes 0, 1 and 2 convert to left, right and both; 3 and -1 are refused. Back from the
// tracker, 1, 2 and 3 give left, right and both, while 0 and the unknown 9 fall to both.
TEST(CalibrationEyes, ConversionsBothWays) {
    const struct {
        int korvi;
        bool valid;
        tracker_enabled_eye_t tracker;
    } towards[] = {{0, true, TRACKER_ENABLED_EYE_LEFT},
                   {1, true, TRACKER_ENABLED_EYE_RIGHT},
                   {2, true, TRACKER_ENABLED_EYE_BOTH},
                   {3, false, TRACKER_ENABLED_EYE_BOTH},
                   {-1, false, TRACKER_ENABLED_EYE_BOTH}};
    for (const auto& c : towards) {
        // Preset to 77, so a valid conversion has to write `out`. For refused values `out` is not
        // checked.
        tracker_enabled_eye_t out = tracker_enabled_eye_t(77);
        EXPECT_EQ(c.valid, tracker_eye_from_korvi(korvi_enabled_eye_t(c.korvi), &out)) << c.korvi;
        if (c.valid) {
            EXPECT_EQ(c.tracker, out) << c.korvi;
        }
    }
    const struct {
        int tracker;
        korvi_enabled_eye_t korvi;
    } back[] = {{1, KORVI_ENABLED_EYE_LEFT},
                {2, KORVI_ENABLED_EYE_RIGHT},
                {3, KORVI_ENABLED_EYE_BOTH},
                {0, KORVI_ENABLED_EYE_BOTH},
                {9, KORVI_ENABLED_EYE_BOTH}};
    for (const auto& c : back)
        EXPECT_EQ(c.korvi, korvi_eye_from_tracker(tracker_enabled_eye_t(c.tracker))) << c.tracker;
    // The stored validity is shifted: 0 reads as 1, 1 reads as 2, and anything else (2 and -1
    // here) reads as 0.
    EXPECT_EQ(1, calibration_validity_from_stored(0));
    EXPECT_EQ(2, calibration_validity_from_stored(1));
    EXPECT_EQ(0, calibration_validity_from_stored(2));
    EXPECT_EQ(0, calibration_validity_from_stored(-1));
}

// The test's own writer of calibration blobs.
struct blob {
    std::vector<unsigned char> bytes;
    // Writes the value little-endian whatever the host order. memcpy reinterprets the signed value
    // as unsigned, then the lowest byte goes first, so 6 becomes 06 00 00 00.
    blob& s32(int32_t v) {
        uint32_t u;
        memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(u >> (8 * i)));
        return *this;
    }
    // Writes the float's bit pattern through the same little-endian path.
    blob& f32(float f) {
        int32_t v;
        memcpy(&v, &f, 4);
        return s32(v);
    }
    // One table entry is ten 4-byte fields, 40 bytes in all. A -99 word follows each validity; no
    // test reads it back.
    blob& point(float x, float y, float lx, float ly, int32_t lv, float rx, float ry, int32_t rv) {
        return f32(x).f32(y).f32(lx).f32(ly).s32(lv).s32(-99).f32(rx).f32(ry).s32(rv).s32(-99);
    }
};

// Keeps a copy of each point handed to `receive`, so the points can be checked after the parse
// returns.
struct parsed {
    std::vector<korvi_calibration_point_data_t> points;
    static void receive(const korvi_calibration_point_data_t* p, void* user) {
        static_cast<parsed*>(user)->points.push_back(*p);
    }
};

TEST_F(ConfigurationUnits, ParseReadsPointsWhereTheBlobPlacesThem) {
    // Offset 6: six device bytes before the count.
    blob b;
    // After the offset 6 come four bytes of 0x11111111 plus 0xAA and 0xBB: exactly the six bytes
    // the offset skips before the count.
    b.s32(6).s32(0x11111111).bytes.push_back(0xAA);
    b.bytes.push_back(0xBB);
    b.s32(2).point(0.1f, 0.2f, 0.11f, 0.21f, 0, 0.12f, 0.22f, 1).point(0.9f, 0.8f, 0.91f, 0.81f, 1, 0.92f, 0.82f, 7);
    b.bytes.push_back(0xCC);  // device bytes after the table
    parsed out;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR,
              korvi_calibration_parse(api, b.bytes.data(), b.bytes.size(), parsed::receive, &out));
    ASSERT_EQ(2u, out.points.size());
    EXPECT_FLOAT_EQ(0.1f, out.points[0].point_x);
    EXPECT_FLOAT_EQ(0.2f, out.points[0].point_y);
    EXPECT_FLOAT_EQ(0.11f, out.points[0].left_x);
    EXPECT_FLOAT_EQ(0.21f, out.points[0].left_y);
    // Stored validity 0 reads back as 1, and the 7 in the second point's right eye reads back as
    // 0, as calibration_validity_from_stored maps them.
    EXPECT_EQ(1, out.points[0].left_validity);
    EXPECT_FLOAT_EQ(0.12f, out.points[0].right_x);
    EXPECT_FLOAT_EQ(0.22f, out.points[0].right_y);
    EXPECT_EQ(2, out.points[0].right_validity);
    EXPECT_FLOAT_EQ(0.9f, out.points[1].point_x);
    EXPECT_EQ(2, out.points[1].left_validity);
    EXPECT_EQ(0, out.points[1].right_validity);
    EXPECT_TRUE(log.lines.empty());
}

// Each case has an expected code and point count; with_points writes an offset, that many zero
// bytes, a count, then real_points entries. For "count one too large" (offset 4, count 3, 2
// points), 120 table bytes are needed but only 80 exist. For "exact fit", 4 + 4 + 4 + 3 × 40 = 132
// bytes.
TEST_F(ConfigurationUnits, ParseRefusesTablesOutsideTheBlob) {
    struct parse_case {
        const char* name;
        blob data;
        korvi_error_t expected;
        size_t points;
    };
    auto with_points = [](int32_t offset, int32_t count, int real_points) {
        blob b;
        b.s32(offset);
        for (int32_t i = 0; i < offset; ++i) b.bytes.push_back(0);
        b.s32(count);
        for (int i = 0; i < real_points; ++i) b.point(float(i), 0, 0, 0, 0, 0, 0, 0);
        return b;
    };
    blob seven;
    // Seven bytes is shorter than the offset and count words together. This is the only case
    // expected to give INVALID_PARAMETER rather than OPERATION_FAILED.
    seven.s32(0).bytes.insert(seven.bytes.end(), {0, 0, 0});
    blob offset_past_end;
    offset_past_end.s32(100).s32(0);
    blob offset_count_cut;  // the count's bytes run past the end
    // The offset of 2 places the count at bytes 6 to 9 of an 8-byte blob.
    offset_count_cut.s32(2).s32(0);
    blob huge_offset;
    // The test expects OPERATION_FAILED, so the bounds check must hold even for an offset at the
    // int32 maximum.
    huge_offset.s32(0x7fffffff).s32(0);
    const parse_case cases[] = {
        {"7 bytes", seven, KORVI_ERROR_INVALID_PARAMETER, 0},
        {"count -1", with_points(0, -1, 0), KORVI_ERROR_OPERATION_FAILED, 0},
        {"count 0", with_points(0, 0, 0), KORVI_ERROR_NO_ERROR, 0},
        {"negative offset", blob().s32(-4).s32(1), KORVI_ERROR_OPERATION_FAILED, 0},
        {"offset -1", blob().s32(-1).s32(0), KORVI_ERROR_OPERATION_FAILED, 0},
        {"offset past the end", offset_past_end, KORVI_ERROR_OPERATION_FAILED, 0},
        {"count cut by the end", offset_count_cut, KORVI_ERROR_OPERATION_FAILED, 0},
        {"largest offset", huge_offset, KORVI_ERROR_OPERATION_FAILED, 0},
        {"count one too large", with_points(4, 3, 2), KORVI_ERROR_OPERATION_FAILED, 0},
        {"count huge", with_points(0, 0x7fffffff, 1), KORVI_ERROR_OPERATION_FAILED, 0},
        {"exact fit", with_points(4, 3, 3), KORVI_ERROR_NO_ERROR, 3},
        {"exact fit, no offset", with_points(0, 1, 1), KORVI_ERROR_NO_ERROR, 1},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the line count below belongs to this case alone.
        log.lines.clear();
        // A copy of exactly the blob's size, so AddressSanitizer sees any read past it.
        std::vector<unsigned char> exact(c.data.bytes);
        // A vector's capacity can exceed its size, so the bytes go into an array allocated to the
        // exact length.
        std::unique_ptr<unsigned char[]> heap(new unsigned char[exact.size()]);
        memcpy(heap.get(), exact.data(), exact.size());
        parsed out;
        EXPECT_EQ(c.expected, korvi_calibration_parse(api, heap.get(), exact.size(), parsed::receive, &out));
        EXPECT_EQ(c.points, out.points.size());
        // Every failure logs exactly one line, and it names korvi_calibration_parse; a success
        // logs none.
        EXPECT_EQ(c.expected == KORVI_ERROR_NO_ERROR ? 0u : 1u, log.lines.size());
        if (!log.lines.empty()) {
            EXPECT_NE(std::string::npos, log.lines[0].find("korvi_calibration_parse"));
        }
    }
}

// A null api is refused without logging. A null blob or a null callback with a valid api each log
// one line.
TEST_F(ConfigurationUnits, ParseArgumentChecks) {
    const unsigned char zero[8] = {};
    parsed out;
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_calibration_parse(nullptr, zero, 8, parsed::receive, &out));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_calibration_parse(api, nullptr, 8, parsed::receive, &out));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_calibration_parse(api, zero, 8, nullptr, &out));
    EXPECT_EQ(2u, log.lines.size());
    // Eight zero bytes read as offset 0 and count 0, which parses successfully with no points.
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_parse(api, zero, 8, parsed::receive, &out));
}

// A 500 by 300 display with flat mounting puts the top-left corner at (-250, 300, 0), the
// top-right at (250, 300, 0) and the bottom-left at (-250, 0, 0).
TEST_F(ConfigurationUnits, DisplayAreaFromSizeAndMounting) {
    korvi_geometry_mounting_t flat = {};
    korvi_display_area_t area;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_calculate_display_area_basic(api, 500, 300, 0, &flat, &area));
    const float upright[9] = {-250, 300, 0, 250, 300, 0, -250, 0, 0};
    // Reading nine floats from &area.top_left_x relies on the struct holding the top-left,
    // top-right and bottom-left x, y and z consecutively, in that order.
    const float* got = &area.top_left_x;
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(upright[i], got[i]) << i;

    korvi_geometry_mounting_t tilted = {};
    tilted.angle_degrees = 90;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_calculate_display_area_basic(api, 500, 300, 0, &tilted, &area));
    EXPECT_FLOAT_EQ(-250, area.top_left_x);
    // A 90-degree tilt turns the top edge from y = 300 to z = 300. Float cosine of 90 degrees is
    // not exactly zero, hence EXPECT_NEAR.
    EXPECT_NEAR(0, area.top_left_y, 1e-4);
    EXPECT_FLOAT_EQ(300, area.top_left_z);
    EXPECT_NEAR(0, area.bottom_left_y, 1e-4);
    EXPECT_NEAR(0, area.bottom_left_z, 1e-4);

    // Offsets: a is taken away before the rotation, b added after it; the
    // sideways shift moves every corner left.
    korvi_geometry_mounting_t shifted = {};
    shifted.offset_a_x = 10;
    shifted.offset_a_y = 20;
    shifted.offset_a_z = 30;
    shifted.offset_b_x = 1;
    shifted.offset_b_y = 2;
    shifted.offset_b_z = 3;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_calculate_display_area_basic(api, 500, 300, 5, &shifted, &area));
    // -250 - 10 - 5 + 1 = -264: offset a's x is subtracted, the sideways 5 is subtracted, and
    // offset b's x is added.
    EXPECT_FLOAT_EQ(-250 - 10 - 5 + 1, area.top_left_x);
    EXPECT_FLOAT_EQ(300 - 20 + 2, area.top_left_y);
    EXPECT_FLOAT_EQ(-30 + 3, area.top_left_z);
    EXPECT_FLOAT_EQ(250 - 10 - 5 + 1, area.top_right_x);
    EXPECT_FLOAT_EQ(-20 + 2, area.bottom_left_y);
    EXPECT_TRUE(log.lines.empty());

    // As with parsing, a null api logs nothing, while a null mounting or a null output each log
    // one line.
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_calculate_display_area_basic(nullptr, 1, 1, 0, &flat, &area));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_calculate_display_area_basic(api, 1, 1, 0, nullptr, &area));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_calculate_display_area_basic(api, 1, 1, 0, &flat, nullptr));
    EXPECT_EQ(2u, log.lines.size());
}

// Values are truncated toward zero (60.5 gives 60) up to 4294967040, the largest float below 2^32.
// 2^32 and above, both infinities, NaN and any negative value are refused; -0.5 is refused rather
// than truncated to 0.
TEST(OutputFrequencyInteger, TruncatesOnlyRepresentableValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        bool ok;
        uint32_t out;
    } cases[] = {{60.5f, true, 60},         {0.0f, true, 0},   {120.0f, true, 120}, {4294967040.0f, true, 4294967040u},
                 {4294967296.0f, false, 0}, {1e20f, false, 0}, {inf, false, 0},     {-inf, false, 0},
                 {std::nanf(""), false, 0}, {-0.5f, false, 0}};
    for (const auto& c : cases) {
        // Preset to 12345 so a success must write `out`. On refusal `out` is not checked.
        uint32_t out = 12345;
        EXPECT_EQ(c.ok, frequency_to_device_integer(c.in, &out)) << c.in;
        if (c.ok) {
            EXPECT_EQ(c.out, out) << c.in;
        }
    }
}

}  // namespace
