// Stream and notification decoding: rows and notifications sent by a
// simulated device, pumped through the tracker, and the records the receive
// callbacks get.

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tracker_test_support.h"

using namespace tracker_test;

namespace {

// A notification with id 1410 and no value, used as a marker. The tracker delivers it as
// TRACK_BOX_CHANGED, so its arrival shows that every packet sent before it on the connection has
// been processed.
std::vector<uint8_t> fence() { return sim::packet(sim::KIND_NOTIFICATION, 0, 1410, 0, sim::fields()); }

// Sends the packets and a fence notification behind them and pumps until the
// fence arrives. Returns the first failure process_data reported.
tracker_error_t send_and_pump(connected& k, const std::vector<std::vector<uint8_t>>& packets) {
    // The number of notifications already recorded, so that only a fence arriving after this call
    // ends the loop.
    size_t before;
    {
        std::lock_guard<std::mutex> lock(k.rec.mutex);
        before = k.rec.notifications.size();
    }
    for (const auto& p : packets) k.device.send_packet(p);
    k.device.send_packet(fence());
    tracker_error_t first = TRACKER_ERROR_NO_ERROR;
    // Ten seconds of wall time bound the loop, so a lost fence fails the test instead of hanging
    // it.
    const int64_t end = now_ms() + 10000;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(k.rec.mutex);
            const auto& n = k.rec.notifications;
            // Only a new last notification of the fence's type stops pumping; notifications the
            // test's own packets produce come before it.
            if (n.size() > before && n.back().type == TRACKER_NOTIFICATION_TYPE_TRACK_BOX_CHANGED) break;
        }
        if (now_ms() > end) {
            ADD_FAILURE() << "the fence did not arrive";
            break;
        }
        tracker_time_out_info_t info;
        // Waits up to 20000 microseconds (the bench passes 100000 for its 100 ms time-out), then
        // processes. The wait's result is ignored because the loop checks the fence again.
        tracker_wait_for_data(k.tracker, 20000, &info, nullptr);
        const tracker_error_t e = tracker_process_data(k.tracker);
        // Only the first error is kept, so later results cannot hide it. Pumping goes on after an
        // error until the fence is seen.
        if (e != TRACKER_ERROR_NO_ERROR && first == TRACKER_ERROR_NO_ERROR) first = e;
    }
    std::lock_guard<std::mutex> lock(k.rec.mutex);
    // The fence is removed, so callers see only the notifications their own packets produced.
    k.rec.notifications.pop_back();
    return first;
}

// Each test opens a fresh simulated device and connected tracker on a loopback address of its own,
// so tests share no connection.
struct decode_fixture : ::testing::Test {
    void open(const char* address) {
        k.reset(new connected(network(address)));
        ASSERT_TRUE(k->started);
        ASSERT_EQ(k->create(), TRACKER_ERROR_NO_ERROR);
    }
    std::unique_ptr<connected> k;
};

// Compares each coordinate within 1e-4, because values such as 10.007 have no exact float form.
void expect_point(const tracker_point3d_t& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-4);
    EXPECT_NEAR(p.y, y, 1e-4);
    EXPECT_NEAR(p.z, z, 1e-4);
}

using DecodeTest = decode_fixture;

TEST_F(DecodeTest, GazeRowWithEveryColumn) {
    open("127.0.1.50");
    // gaze_packet fills every gaze column. The values below are those the simulator writes, and
    // its second argument shows up as column 14.
    ASSERT_EQ(send_and_pump(*k, {sim::gaze_packet(123456789, 7)}), TRACKER_ERROR_NO_ERROR);
    std::lock_guard<std::mutex> lock(k->rec.mutex);
    ASSERT_EQ(k->rec.gaze.size(), 1u);
    const tracker_gaze_data_t& g = k->rec.gaze[0];
    EXPECT_EQ(g.timestamp_us, 123456789);
    expect_point(g.left.gaze_origin_ucs, -30.0f, 10.007f, 600.0f);
    expect_point(g.left.gaze_origin_trackbox, 0.4f, 0.5f, 0.5f);
    expect_point(g.right.gaze_origin_trackbox, 0.6f, 0.5f, 0.5f);
    expect_point(g.right.gaze_point_ucs, 30.007f, -50.0f, 0.0f);
    EXPECT_NEAR(g.left.gaze_point_display.x, 0.007, 1e-4);
    EXPECT_NEAR(g.left.gaze_point_display.y, 0.993, 1e-4);
    EXPECT_FLOAT_EQ(g.left.pupil_diameter, 3.0f);
    EXPECT_FLOAT_EQ(g.right.pupil_diameter, 4.0f);
    EXPECT_EQ(g.left.validity, 2u);
    EXPECT_EQ(g.right.validity, 3u);
    EXPECT_EQ(g.combined_gaze_point_validity, 1u);
    EXPECT_NEAR(g.combined_gaze_point_display.x, 0.007, 1e-4);
    const struct {
        const tracker_optional_u32_t& item;
        uint32_t value;
    } items[] = {{g.column_14, 7}, {g.column_17, 24}, {g.column_20, 27}, {g.column_21, 28}, {g.column_22, 29}};
    for (const auto& i : items) {
        EXPECT_EQ(i.item.presence, TRACKER_FIELD_PRESENCE_PRESENT);
        EXPECT_EQ(i.item.value, i.value);
    }
    EXPECT_EQ(g.column_23.presence, TRACKER_FIELD_PRESENCE_PRESENT);
    expect_point(g.column_23.value, 1, 2, 3);
    expect_point(g.column_24.value, 4, 5, 6);
    // The row has no column for these fields, so they stay marked absent.
    for (const tracker_optional_u32_t* extra : {&g.extra_1, &g.extra_2, &g.extra_3, &g.extra_4})
        EXPECT_EQ(extra->presence, TRACKER_FIELD_PRESENCE_ABSENT);
}

TEST_F(DecodeTest, PartialAndUnknownGazeColumns) {
    open("127.0.1.51");
    sim::fields validities;
    // A row of 3 columns: column 1 carries the device time stamp, and columns 7 and 13 become the
    // left and right validity, as the expected record shows.
    validities.row(3).column(1).s64(42).column(7).u32(4).column(13).u32(1);
    sim::fields unknown;  // the parser decodes some of these ids, skips the others
    // A row of 9 columns: time stamp 43 plus columns 100 to 107. Whether each is decoded or
    // skipped, the record must equal one with only the time stamp set.
    unknown.row(9).column(1).s64(43);
    unknown.column(100).point3d(1, 2, 3).column(101).u32(1).column(102).point3d(1, 2, 3).column(103).u32(9);
    unknown.column(104).point3d(1, 2, 3).column(105).s32(-1).column(106).point3d(1, 2, 3).column(107).u32(9);
    ASSERT_EQ(send_and_pump(*k, {sim::stream_packet(1, validities), sim::stream_packet(1, unknown)}),
              TRACKER_ERROR_NO_ERROR);
    std::lock_guard<std::mutex> lock(k->rec.mutex);
    ASSERT_EQ(k->rec.gaze.size(), 2u);
    // The whole record is compared byte by byte against a zeroed expectation, so every byte the
    // row does not set must be zero.
    tracker_gaze_data_t expected;
    memset(&expected, 0, sizeof expected);
    expected.timestamp_us = 42;
    expected.left.validity = 4;
    expected.right.validity = 1;
    EXPECT_EQ(memcmp(&k->rec.gaze[0], &expected, sizeof expected), 0);
    memset(&expected, 0, sizeof expected);
    expected.timestamp_us = 43;
    EXPECT_EQ(memcmp(&k->rec.gaze[1], &expected, sizeof expected), 0);
}

TEST_F(DecodeTest, RowsWithoutDeviceTimeStampAreDroppedAndCounted) {
    open("127.0.1.52");
    sim::fields no_time;
    no_time.row(2).column(7).u32(1).column(13).u32(1);
    sim::fields empty;
    empty.row(0);
    sim::fields presence_without_time;
    presence_without_time.row(1).column(2).s32(1);
    sim::fields image_without_time;
    std::vector<uint8_t> pixels(4, 9);
    image_without_time.row(4).column(2).u32(8).column(3).u32(2).column(4).u32(2).column(5).blob(pixels.data(), 4);
    // Four rows lack column 1: gaze with only validities, an empty row, presence on stream 5 and
    // an image on stream 2. Each is dropped and counted in dropped_rows, and only the final gaze
    // row, which has a time stamp, is delivered.
    ASSERT_EQ(send_and_pump(*k, {sim::stream_packet(1, no_time), sim::stream_packet(1, empty),
                                 sim::stream_packet(5, presence_without_time),
                                 sim::stream_packet(2, image_without_time), sim::gaze_packet(5, 0)}),
              TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(k->ktp()->dropped_rows.load(), 4u);
    std::lock_guard<std::mutex> lock(k->rec.mutex);
    ASSERT_EQ(k->rec.gaze.size(), 1u);
    EXPECT_EQ(k->rec.gaze[0].timestamp_us, 5);
    // The only presence and image rows were dropped, so those callbacks never ran.
    EXPECT_TRUE(k->rec.presence.empty());
    EXPECT_TRUE(k->rec.images.empty());
}

TEST_F(DecodeTest, ImagesAreDeliveredOnlyWithDataThatMatchesTheirSize) {
    open("127.0.1.53");
    std::vector<uint8_t> hundred(100, 1);
    // Image rows that must not be delivered: one with dimensions but no pixel blob, one with a
    // 100-byte blob where 64 x 48 pixels of 8 bits need 3072 bytes, and one whose 32-bit
    // dimensions overflow a 64-bit byte count.
    sim::fields no_data;
    no_data.row(4).column(1).s64(1).column(2).u32(8).column(3).u32(640).column(4).u32(480);
    sim::fields wrong_size;
    wrong_size.row(5).column(1).s64(2).column(2).u32(8).column(3).u32(64).column(4).u32(48);
    wrong_size.column(5).blob(hundred.data(), hundred.size());
    sim::fields huge_claim;  // dimensions whose byte count does not even fit in 64 bits
    huge_claim.row(5).column(1).s64(3).column(2).u32(0xFFFFFFFF).column(3).u32(0xFFFFFFFF).column(4).u32(0xFFFFFFFF);
    huge_claim.column(5).blob(hundred.data(), hundred.size());
    sim::fields clean_ir_with_6;
    std::vector<uint8_t> six(6, 6);
    // A clean IR row of 3 x 1 pixels of 16 bits, 6 bytes, with column 6 set to 77. The test
    // expects column_6 to read 1 for this row and 0 for the row from image_packet.
    clean_ir_with_6.row(6).column(1).s64(4).column(2).u32(16).column(3).u32(3).column(4).u32(1);
    clean_ir_with_6.column(5).blob(six.data(), 6).column(6).u32(77);
    sim::fields diagnostics_without_7;
    // A diagnostics row with neither column 7 nor pixels; it is not delivered.
    diagnostics_without_7.row(4).column(1).s64(5).column(2).u32(8).column(3).u32(1).column(4).u32(1);
    ASSERT_EQ(send_and_pump(*k, {sim::image_packet(2, 10, 640, 480, 8), sim::image_packet(2, 11, 3, 3, 10),
                                 sim::stream_packet(2, no_data), sim::stream_packet(2, wrong_size),
                                 sim::stream_packet(2, huge_claim), sim::image_packet(3, 12, 32, 24, 16),
                                 sim::stream_packet(3, clean_ir_with_6), sim::image_packet(9, 13, 16, 16, 8),
                                 sim::stream_packet(9, diagnostics_without_7)}),
              TRACKER_ERROR_NO_ERROR);
    // Only wrong_size and huge_claim count here. The two rows without a pixel blob go to
    // dropped_images_without_pixels, as DroppedRecordsAreCountedAndReported shows.
    EXPECT_EQ(k->ktp()->dropped_images.load(), 2u);
    std::lock_guard<std::mutex> lock(k->rec.mutex);
    ASSERT_EQ(k->rec.images.size(), 2u);
    const tracker_image_t& big = k->rec.images[0].first;
    EXPECT_EQ(big.timestamp_us, 10);
    EXPECT_EQ(big.width, 640u);
    EXPECT_EQ(big.height, 480u);
    EXPECT_EQ(big.bits_per_pixel, 8u);
    // 640 x 480 pixels of 8 bits make 307200 bytes.
    EXPECT_EQ(big.data_size, 307200u);
    ASSERT_EQ(k->rec.images[0].second.size(), 307200u);
    // Samples every 4099th byte against the simulator's pixel pattern, i * 7 + 3 cut to a byte.
    for (size_t i = 0; i < 307200; i += 4099) EXPECT_EQ(k->rec.images[0].second[i], uint8_t(i * 7 + 3));
    EXPECT_EQ(k->rec.images[1].first.data_size, 12u);  // 90 bits round up to 12 bytes

    ASSERT_EQ(k->rec.clean_ir.size(), 2u);
    EXPECT_EQ(k->rec.clean_ir[0].first.column_6, 0);
    // 32 x 24 pixels of 16 bits make 1536 bytes.
    EXPECT_EQ(k->rec.clean_ir[0].first.data_size, 32u * 24u * 2u);
    EXPECT_EQ(k->rec.clean_ir[1].first.column_6, 1);
    EXPECT_EQ(k->rec.clean_ir[1].second, six);

    ASSERT_EQ(k->rec.diagnostics_images.size(), 1u);
    const tracker_diagnostics_image_t& d = k->rec.diagnostics_images[0].first;
    EXPECT_EQ(d.column_5, 55u);
    EXPECT_EQ(d.column_6, 66u);
    // 16 x 16 pixels of 8 bits make 256 bytes.
    EXPECT_EQ(d.data_size, 256u);
}

// Pixels stored in wider words than their bits (8-bit pixels in 16-bit
// words) make a longer blob: delivered with all its bytes. Only a blob
// shorter than the pixels need is dropped.
TEST_F(DecodeTest, ImagesWithPaddedPixelsAreDeliveredAndShortOnesDropped) {
    open("127.0.1.58");
    std::vector<uint8_t> bytes(6, 5);
    sim::fields short_by_one;  // 4 x 1 pixels of 12 bits need 6 bytes
    short_by_one.row(5).column(1).s64(4).column(2).u32(12).column(3).u32(4).column(4).u32(1);
    short_by_one.column(5).blob(bytes.data(), 5);
    // The sixth image_packet argument gives the word width, 16 here. So 640 x 480 pixels of 8 bits
    // go out as 614400 bytes and are delivered whole, with data_size following the blob rather
    // than the bit depth.
    ASSERT_EQ(send_and_pump(*k, {sim::image_packet(9, 1, 640, 480, 8, 16), sim::image_packet(2, 2, 64, 48, 10, 16),
                                 sim::image_packet(3, 3, 3, 1, 12, 16), sim::stream_packet(2, short_by_one)}),
              TRACKER_ERROR_NO_ERROR);
    // Only the 5-byte blob for 4 x 1 pixels of 12 bits is dropped, since 48 bits need 6 bytes. The
    // 3 x 1 pixels of 12 bits need 36 bits, 5 bytes, so their 6-byte padded blob is kept.
    EXPECT_EQ(k->ktp()->dropped_images.load(), 1u);
    std::lock_guard<std::mutex> lock(k->rec.mutex);
    ASSERT_EQ(k->rec.diagnostics_images.size(), 1u);
    const tracker_diagnostics_image_t& d = k->rec.diagnostics_images[0].first;
    EXPECT_EQ(d.bits_per_pixel, 8u);
    EXPECT_EQ(d.data_size, 640u * 480u * 2u);
    ASSERT_EQ(k->rec.diagnostics_images[0].second.size(), 614400u);
    EXPECT_EQ(k->rec.diagnostics_images[0].second.back(), uint8_t(614399u * 7 + 3));
    ASSERT_EQ(k->rec.images.size(), 1u);
    // 64 x 48 pixels of 10 bits in 16-bit words make 6144 bytes, though 3840 would hold them.
    EXPECT_EQ(k->rec.images[0].first.data_size, 64u * 48u * 2u);
    ASSERT_EQ(k->rec.clean_ir.size(), 1u);
    EXPECT_EQ(k->rec.clean_ir[0].first.data_size, 6u);  // 5 bytes hold the pixels
}

// Sums the counts of the drop report lines of one stream and reason.
unsigned reported_drops(log_capture& log, const std::string& method, const std::string& reason) {
    std::lock_guard<std::mutex> lock(log.mutex);
    unsigned total = 0;
    const std::string tail = " records dropped (" + reason + ")";
    for (const std::string& line : log.lines) {
        const std::string head = method + ": ";
        const size_t at = line.find(head);
        if (at == std::string::npos || line.find(tail) == std::string::npos) continue;
        total += unsigned(std::stoul(line.substr(at + head.size())));
    }
    return total;
}

// Every record that is not delivered is counted, by stream and reason, and
// reported in one line per stream and reason for the call that dropped it,
// not one per record.
TEST_F(DecodeTest, DroppedRecordsAreCountedAndReported) {
    open("127.0.3.5");
    sim::fields no_time;
    no_time.row(2).column(7).u32(1).column(13).u32(1);
    std::vector<uint8_t> hundred(100, 1);
    sim::fields wrong_size;
    wrong_size.row(5).column(1).s64(2).column(2).u32(8).column(3).u32(64).column(4).u32(48);
    wrong_size.column(5).blob(hundred.data(), hundred.size());
    sim::fields image_without_pixels;
    image_without_pixels.row(4).column(1).s64(1).column(2).u32(8).column(3).u32(640).column(4).u32(480);
    sim::fields diagnostics_without_pixels;
    diagnostics_without_pixels.row(4).column(1).s64(5).column(2).u32(8).column(3).u32(1).column(4).u32(1);
    // Three rows without a time stamp, one wrongly sized image, two images and one diagnostics
    // image without pixels, then one good gaze row. Each drop lands in one counter by its reason.
    ASSERT_EQ(
        send_and_pump(*k, {sim::stream_packet(1, no_time), sim::stream_packet(1, no_time),
                           sim::stream_packet(1, no_time), sim::stream_packet(2, wrong_size),
                           sim::stream_packet(2, image_without_pixels), sim::stream_packet(2, image_without_pixels),
                           sim::stream_packet(9, diagnostics_without_pixels), sim::gaze_packet(1, 1)}),
        TRACKER_ERROR_NO_ERROR);
    // With answer 0 the two gaze rows below are refused, counted in refused_records and reported.
    // The send's result goes unchecked because a refusal makes process_data fail the batch.
    k->rec.answer = 0;  // the receiver refuses what comes now
    send_and_pump(*k, {sim::gaze_packet(2, 2), sim::gaze_packet(3, 3)});

    tracker_ktp_t* t = k->ktp();
    EXPECT_EQ(t->dropped_rows.load(), 3u);
    EXPECT_EQ(t->dropped_images.load(), 1u);
    // Rows that carry no pixels have a counter of their own: two images and one diagnostics image
    // make 3.
    EXPECT_EQ(t->dropped_images_without_pixels.load(), 3u);
    EXPECT_EQ(t->refused_records.load(), 2u);
    EXPECT_EQ(reported_drops(k->log, "process_gaze", "no device time stamp"), 3u);
    EXPECT_EQ(reported_drops(k->log, "process_image", "image size does not match its dimensions"), 1u);
    EXPECT_EQ(reported_drops(k->log, "process_image", "image without pixels"), 2u);
    EXPECT_EQ(reported_drops(k->log, "process_diagnostics_image", "image without pixels"), 1u);
    EXPECT_EQ(reported_drops(k->log, "process_gaze", "refused by the receive callback"), 2u);
    // One line per call, not one per record.
    EXPECT_LT(k->log.count_containing("(no device time stamp)"), 3u + 1u);
    EXPECT_GE(k->log.count_containing("(no device time stamp)"), 1u);
}

TEST_F(DecodeTest, PresenceWearableSyncportAndCustomStreams) {
    open("127.0.1.54");
    sim::fields custom_without_data;
    // A custom row with no data column; it is still delivered, as a record with no data.
    custom_without_data.row(0);
    ASSERT_EQ(
        send_and_pump(*k, {sim::presence_packet(20, -3), sim::wearable_packet(21, 9), sim::syncport_packet(22, 0xABCD),
                           sim::custom_packet({1, 2, 3}), sim::stream_packet(8, custom_without_data)}),
        TRACKER_ERROR_NO_ERROR);
    std::lock_guard<std::mutex> lock(k->rec.mutex);
    ASSERT_EQ(k->rec.presence.size(), 1u);
    EXPECT_EQ(k->rec.presence[0].timestamp_us, 20);
    EXPECT_EQ(k->rec.presence[0].presence, -3);

    ASSERT_EQ(k->rec.wearable.size(), 1u);
    const tracker_wearable_data_t& w = k->rec.wearable[0];
    EXPECT_EQ(w.timestamp_us, 21);
    EXPECT_EQ(w.column_15, 9u);
    EXPECT_EQ(w.column_14, 10u);
    expect_point(w.left.gaze_origin, -30, 1.5f, 2.5f);
    expect_point(w.right.gaze_origin, 30, 1.5f, 2.5f);
    expect_point(w.right.gaze_direction, 0, 0, 1);
    EXPECT_EQ(w.left.gaze_origin_validity, 1u);
    EXPECT_EQ(w.right.gaze_direction_validity, 1u);
    EXPECT_FLOAT_EQ(w.left.pupil_diameter, 3.5f);
    EXPECT_FLOAT_EQ(w.right.column_7, 0.25f);
    EXPECT_FLOAT_EQ(w.left.pupil_position.x, 0.25f);
    EXPECT_FLOAT_EQ(w.right.pupil_position.y, 0.5f);

    ASSERT_EQ(k->rec.syncport.size(), 1u);
    EXPECT_EQ(k->rec.syncport[0].timestamp_us, 22);
    EXPECT_EQ(k->rec.syncport[0].value, 0xABCDu);
    EXPECT_EQ(k->rec.syncport[0].column_2, 2u);

    ASSERT_EQ(k->rec.custom.size(), 2u);
    // The first member tells whether the record carried data: true for the three-byte custom
    // packet, false for the empty row.
    EXPECT_TRUE(k->rec.custom[0].first);
    EXPECT_EQ(k->rec.custom[0].second, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(k->rec.custom[1].first);  // no data and 0 bytes
    EXPECT_TRUE(k->rec.custom[1].second.empty());
}

TEST_F(DecodeTest, NotificationTable) {
    open("127.0.1.55");
    // 600 characters, longer than the notification's text; the expected delivery is the first 511.
    const std::string long_text(600, 'x');
    // Each case is one notification id with its value fields and the record expected. Id 3110 maps
    // value 0 to resumed and 1 to paused and delivers nothing for 2. Id 1680 delivers the second
    // number of its pair, 120, as a float. Id 3180 delivers 2 unchanged but 7 as 3. Ids 1240 and
    // 9999 deliver nothing.
    const struct {
        uint32_t id;
        sim::fields values;
        bool delivered;
        tracker_notification_type_t type;
        tracker_notification_value_type_t value_type;
        uint32_t number;  // state, u32 or enum
        float decimal;
        std::string text;
    } cases[] = {
        {1040, sim::fields(), true, TRACKER_NOTIFICATION_TYPE_CALIBRATION_MODE_ENTERED,
         TRACKER_NOTIFICATION_VALUE_TYPE_STATE, 1, 0, ""},
        {1050, sim::fields(), true, TRACKER_NOTIFICATION_TYPE_CALIBRATION_MODE_LEFT,
         TRACKER_NOTIFICATION_VALUE_TYPE_STATE, 0, 0, ""},
        {1271, sim::fields(), true, TRACKER_NOTIFICATION_TYPE_DEVICE_1271, TRACKER_NOTIFICATION_VALUE_TYPE_STATE, 1, 0,
         ""},
        {1272, sim::fields(), true, TRACKER_NOTIFICATION_TYPE_DEVICE_1272, TRACKER_NOTIFICATION_VALUE_TYPE_STATE, 0, 0,
         ""},
        {1640, sim::fields().f16(59.5), true, TRACKER_NOTIFICATION_TYPE_GAZE_OUTPUT_FREQUENCY_CHANGED,
         TRACKER_NOTIFICATION_VALUE_TYPE_FLOAT, 0, 59.5f, ""},
        {3020, sim::fields(), true, TRACKER_NOTIFICATION_TYPE_POWER_SAVE_ENTERED, TRACKER_NOTIFICATION_VALUE_TYPE_STATE,
         1, 0, ""},
        {3030, sim::fields(), true, TRACKER_NOTIFICATION_TYPE_POWER_SAVE_LEFT, TRACKER_NOTIFICATION_VALUE_TYPE_STATE, 0,
         0, ""},
        {3110, sim::fields().u32(0), true, TRACKER_NOTIFICATION_TYPE_DEVICE_RESUMED,
         TRACKER_NOTIFICATION_VALUE_TYPE_STATE, 0, 0, ""},
        {3110, sim::fields().u32(1), true, TRACKER_NOTIFICATION_TYPE_DEVICE_PAUSED,
         TRACKER_NOTIFICATION_VALUE_TYPE_STATE, 1, 0, ""},
        {3110, sim::fields().u32(2), false, {}, {}, 0, 0, ""},
        {1680, sim::fields().u32_pair(60, 120), true, TRACKER_NOTIFICATION_TYPE_GAZE_OUTPUT_FREQUENCY_CHANGED,
         TRACKER_NOTIFICATION_VALUE_TYPE_FLOAT, 0, 120.0f, ""},
        {3220, sim::fields().u32(5), true, TRACKER_NOTIFICATION_TYPE_CALIBRATION_CHANGED,
         TRACKER_NOTIFICATION_VALUE_TYPE_UINT32, 5, 0, ""},
        {3180, sim::fields().u32(2), true, TRACKER_NOTIFICATION_TYPE_COMBINED_GAZE_CHANGED,
         TRACKER_NOTIFICATION_VALUE_TYPE_ENUM, 2, 0, ""},
        {3180, sim::fields().u32(7), true, TRACKER_NOTIFICATION_TYPE_COMBINED_GAZE_CHANGED,
         TRACKER_NOTIFICATION_VALUE_TYPE_ENUM, 3, 0, ""},
        {3200, sim::fields().str(long_text), true, TRACKER_NOTIFICATION_TYPE_DEVICE_FAULTS,
         TRACKER_NOTIFICATION_VALUE_TYPE_TEXT, 0, 0, std::string(511, 'x')},
        {3210, sim::fields().str("fan"), true, TRACKER_NOTIFICATION_TYPE_DEVICE_WARNINGS,
         TRACKER_NOTIFICATION_VALUE_TYPE_TEXT, 0, 0, "fan"},
        {3330, sim::fields().str("human"), true, TRACKER_NOTIFICATION_TYPE_EYE_TRACKING_MODE_CHANGED,
         TRACKER_NOTIFICATION_VALUE_TYPE_TEXT, 0, 0, "human"},
        {1240, sim::fields(), false, {}, {}, 0, 0, ""},
        {9999, sim::fields(), false, {}, {}, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // Each case goes through its own send_and_pump, so the fence keeps one case's records
        // apart from the next.
        ASSERT_EQ(send_and_pump(*k, {sim::packet(sim::KIND_NOTIFICATION, 0, c.id, 0, c.values)}),
                  TRACKER_ERROR_NO_ERROR)
            << c.id;
        std::lock_guard<std::mutex> lock(k->rec.mutex);
        auto& received = k->rec.notifications;
        // Not delivered means no record at all arrived before the fence.
        if (!c.delivered) {
            EXPECT_TRUE(received.empty()) << c.id;
            received.clear();
            continue;
        }
        ASSERT_EQ(received.size(), 1u) << c.id;
        const tracker_notification_t& n = received[0];
        EXPECT_EQ(n.type, c.type) << c.id;
        EXPECT_EQ(n.value_type, c.value_type) << c.id;
        // Only the value member that value_type names is compared.
        switch (c.value_type) {
            case TRACKER_NOTIFICATION_VALUE_TYPE_STATE: EXPECT_EQ(n.value.state, c.number) << c.id; break;
            case TRACKER_NOTIFICATION_VALUE_TYPE_UINT32: EXPECT_EQ(n.value.uint32_value, c.number) << c.id; break;
            case TRACKER_NOTIFICATION_VALUE_TYPE_ENUM: EXPECT_EQ(n.value.enum_value, c.number) << c.id; break;
            case TRACKER_NOTIFICATION_VALUE_TYPE_FLOAT: EXPECT_FLOAT_EQ(n.value.float_value, c.decimal) << c.id; break;
            case TRACKER_NOTIFICATION_VALUE_TYPE_TEXT: EXPECT_EQ(std::string(n.value.text), c.text) << c.id; break;
            default: break;
        }
        received.clear();
    }
}

TEST_F(DecodeTest, DisplayAreaNotification) {
    open("127.0.1.56");
    sim::fields corners;
    // Three corners sent in the order top left, top right, bottom left, as the delivered display
    // area shows. The 20.5 checks that the third coordinate survives.
    corners.point3d(-250, 150, 0).point3d(250, 150, 0).point3d(-250, -150, 20.5);
    ASSERT_EQ(send_and_pump(*k, {sim::packet(sim::KIND_NOTIFICATION, 0, 1450, 0, corners)}), TRACKER_ERROR_NO_ERROR);
    std::lock_guard<std::mutex> lock(k->rec.mutex);
    ASSERT_EQ(k->rec.notifications.size(), 1u);
    const tracker_notification_t& n = k->rec.notifications[0];
    EXPECT_EQ(n.type, TRACKER_NOTIFICATION_TYPE_DISPLAY_AREA_CHANGED);
    EXPECT_EQ(n.value_type, TRACKER_NOTIFICATION_VALUE_TYPE_DISPLAY_AREA);
    expect_point(n.value.display_area.top_left, -250, 150, 0);
    expect_point(n.value.display_area.top_right, 250, 150, 0);
    expect_point(n.value.display_area.bottom_left, -250, -150, 20.5f);
}

TEST_F(DecodeTest, RefusedRecordFailsTheBatchButStillRaisesDataReady) {
    open("127.0.1.57");
    // The transports are lent only to copy out the data_ready handle, which the test then waits on
    // after releasing them.
    tracker_transports_t lent;
    ASSERT_EQ(tracker_acquire_transports(k->tracker, &lent), TRACKER_ERROR_NO_ERROR);
    transport_t* data_ready = lent.data_ready;
    ASSERT_EQ(tracker_release_transports(k->tracker), TRACKER_ERROR_NO_ERROR);
    // Drain what earlier packages raised.
    while (transport_wait(&data_ready, 1, 1000, nullptr) == TRANSPORT_ERROR_NO_ERROR) {
    }
    // With the record refused, process_data reports TRACKER_ERROR_OPERATION_FAILED, yet data_ready
    // must still be raised for the batch.
    k->rec.answer = 0;
    k->device.send_packet(sim::gaze_packet(1, 1));
    tracker_error_t result = TRACKER_ERROR_NO_ERROR;
    EXPECT_TRUE(k->pump_until([&] { return k->rec.gaze.size() == 1; }, 10000, &result));
    EXPECT_EQ(result, TRACKER_ERROR_OPERATION_FAILED);
    EXPECT_EQ(transport_wait(&data_ready, 1, 1000, nullptr), TRANSPORT_ERROR_NO_ERROR);
    // A missing callback counts as a refusal.
    k->rec.answer = 1;
    result = TRACKER_ERROR_NO_ERROR;
    // The callback is cleared in the tracker's own config. The presence record is refused while
    // the gaze row behind it is delivered, and that gaze row serves as the point to stop pumping.
    k->ktp()->config.receive_presence_data = nullptr;
    k->device.send_packet(sim::presence_packet(2, 1));
    k->device.send_packet(sim::gaze_packet(3, 2));
    EXPECT_TRUE(k->pump_until([&] { return k->rec.gaze.size() == 2; }, 10000, &result));
    EXPECT_EQ(result, TRACKER_ERROR_OPERATION_FAILED);
}

// Packages the parser would never produce, handed to the decoder directly.
TEST(DecodeDirect, MalformedPackagesAreRefused) {
    std::unique_ptr<tracker_memory> memory(new tracker_memory);
    // Builds the tracker object in place in aligned tracker memory without connecting, so
    // hand-made packages can be fed to process_package.
    tracker_ktp_t* t = new (memory->bytes) tracker_ktp_t();
    recorder rec;
    log_capture log;
    // The URL only fills the config; no connection is made.
    t->config = rec.config("vam-tcp://127.0.1.250");
    t->logger = log.record();
    t->has_logger = true;

    ktp_column_t columns[2];
    memset(columns, 0, sizeof columns);
    columns[0].column_id = 1;
    columns[0].value.type = KTP_VALUE_TYPE_S64;
    columns[0].value.data.s64 = 99;
    columns[1].column_id = 2;
    columns[1].value.type = KTP_VALUE_TYPE_U32;  // a 3-D point belongs here
    ktp_value_t values[2];
    memset(values, 0, sizeof values);
    values[0].type = KTP_VALUE_TYPE_ROW;
    values[0].data.row.count = 2;
    values[0].data.row.columns = columns;
    values[1].type = KTP_VALUE_TYPE_U32;
    ktp_package_t p;
    memset(&p, 0, sizeof p);
    p.kind = KTP_PACKAGE_KIND_STREAM;
    p.stream = KTP_STREAM_GAZE;
    p.values = values;

    // The same package is varied in place: one row with a wrongly typed column, then two values,
    // then a single value that is no row. Each returns TRACKER_ERROR_INTERNAL and logs once from
    // process_gaze.
    p.value_count = 1;
    EXPECT_EQ(t->process_package(&p), TRACKER_ERROR_INTERNAL);  // wrong column type
    p.value_count = 2;
    EXPECT_EQ(t->process_package(&p), TRACKER_ERROR_INTERNAL);  // not a single row
    p.value_count = 1;
    values[0].type = KTP_VALUE_TYPE_U32;
    EXPECT_EQ(t->process_package(&p), TRACKER_ERROR_INTERNAL);  // not a row at all
    EXPECT_EQ(log.count_containing("in function \"process_gaze\""), 3u);
    EXPECT_TRUE(rec.gaze.empty());

    // Streams the tracker does not decode and responses are passed over.
    p.stream = KTP_STREAM_1283;
    EXPECT_EQ(t->process_package(&p), TRACKER_ERROR_NO_ERROR);
    p.kind = KTP_PACKAGE_KIND_RESPONSE;
    p.stream = KTP_STREAM_GAZE;
    EXPECT_EQ(t->process_package(&p), TRACKER_ERROR_NO_ERROR);
    // A notification whose value is missing is refused, not read.
    memset(&p, 0, sizeof p);
    p.kind = KTP_PACKAGE_KIND_NOTIFICATION;
    // After the memset the values are null and value_count is 0, so notification 12 arrives with
    // no value at all.
    p.notification = 12;
    EXPECT_EQ(t->process_package(&p), TRACKER_ERROR_INTERNAL);
    EXPECT_TRUE(rec.notifications.empty());
    // The explicit destructor call pairs with the placement new; the unique_ptr frees only the raw
    // memory.
    t->~tracker_ktp_t();
}

}  // namespace
