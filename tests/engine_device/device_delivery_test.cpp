// What the drain delivers: the order across all slots, the ring rules seen
// through a device, payload handling, and records from the simulated device.
#include "device_test_support.h"

#include <string.h>

#include "api_context.h"

using namespace device_test;

namespace {

class DeviceDeliveryTest : public device_fixture {};

std::vector<std::string>* g_order = nullptr;

void note(const char* what) { g_order->push_back(what); }

TEST_F(DeviceDeliveryTest, DrainsEverySlotInItsFixedOrder) {
    start("127.0.6.20");
    std::vector<std::string> order;
    g_order = &order;
    struct slot_row {
        device_slot_t slot;
        device_any_callback_t callback;
    };
    const slot_row rows[] = {
        {DEVICE_SLOT_NOTIFICATIONS, any(+[](const korvi_notification_t*, void*) { note("notification"); })},
        {DEVICE_SLOT_GAZE_POINT, any(+[](const korvi_gaze_point_t*, void*) { note("gaze point"); })},
        {DEVICE_SLOT_GAZE_ORIGIN, any(+[](const korvi_gaze_origin_t*, void*) { note("gaze origin"); })},
        {DEVICE_SLOT_EYE_POSITION_NORMALIZED,
         any(+[](const korvi_eye_position_normalized_t*, void*) { note("eye position"); })},
        {DEVICE_SLOT_USER_PRESENCE, any(+[](korvi_user_presence_status_t, int64_t, void*) { note("presence"); })},
        {DEVICE_SLOT_GAZE_DATA, any(+[](const korvi_gaze_data_t*, void*) { note("gaze data"); })},
        {DEVICE_SLOT_DIGITAL_SYNCPORT, any(+[](uint32_t, int64_t, int64_t, void*) { note("sync port"); })},
        {DEVICE_SLOT_WEARABLE_DATA, any(+[](const korvi_wearable_data_t*, void*) { note("wearable"); })},
        {DEVICE_SLOT_IMAGE, any(+[](const korvi_image_t*, void*) { note("image"); })},
        {DEVICE_SLOT_CLEAN_IR, any(+[](const korvi_clean_ir_image_t*, void*) { note("clean IR"); })},
        {DEVICE_SLOT_HEAD_POSE, any(+[](const korvi_head_pose_t*, void*) { note("head pose"); })},
        {DEVICE_SLOT_GAZE_RAW, any(+[](const korvi_gaze_raw_t*, void*) { note("gaze raw"); })},
        {DEVICE_SLOT_DIAGNOSTICS_IMAGE,
         any(+[](const korvi_diagnostics_image_t*, void*) { note("diagnostics image"); })},
        {DEVICE_SLOT_FOVEATED_GAZE_POINT,
         any(+[](const korvi_foveated_rendering_gaze_point_t*, void*) { note("foveated"); })},
        {DEVICE_SLOT_CUSTOM_STREAM, any(+[](const void*, uint64_t, void*) { note("custom"); })},
    };
    static_assert(sizeof rows / sizeof rows[0] == DEVICE_SLOT_COUNT, "every slot");
    for (const slot_row& row : rows) subscribe(device, row.slot, row.callback, nullptr);

    // Queued in an order unlike the delivery order.
    const unsigned char pixels[16] = {1, 2, 3};
    const uint8_t custom[3] = {7, 8, 9};
    receive_custom_binary(device, custom, sizeof custom);
    tracker_notification_t notification;
    memset(&notification, 0, sizeof notification);
    receive_notification(device, &notification);
    tracker_wearable_data_t wearable;
    memset(&wearable, 0, sizeof wearable);
    receive_wearable_data(device, &wearable);
    const tracker_clean_ir_t clean_ir = {1, 8, 4, 4, 16, 1};
    receive_clean_ir(device, &clean_ir, pixels);
    const tracker_digital_syncport_data_t syncport = {1, 5, 0};
    receive_digital_syncport_data(device, &syncport);
    const tracker_diagnostics_image_t diagnostics = {1, 8, 4, 4, 2, 3, 16};
    receive_diagnostics_image(device, &diagnostics, pixels);
    const tracker_image_t image = {1, 8, 4, 4, 16};
    receive_image(device, &image, pixels);
    const tracker_presence_data_t presence = {1, 2};
    receive_presence_data(device, &presence);
    const head_pose_data_t pose = {1, 1, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}};
    receive_head_pose_data(device, &pose);
    tracker_gaze_data_t gaze;
    memset(&gaze, 0, sizeof gaze);
    gaze.timestamp_us = 1000;
    receive_gaze_data(device, &gaze);

    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    const std::vector<std::string> expected = {
        "gaze data", "gaze raw",          "gaze point", "gaze origin", "eye position", "foveated",     "head pose",
        "presence",  // state 0 after the connection (last delivered: 1)
        "presence",  // state 2
        "image",     "diagnostics image", "sync port",  "clean IR",    "wearable",     "notification", "custom"};
    EXPECT_EQ(expected, order);
    order.clear();
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    EXPECT_TRUE(order.empty()) << "every ring was emptied";
    for (const slot_row& row : rows) subscribe(device, row.slot, nullptr, nullptr);
    g_order = nullptr;
}

TEST_F(DeviceDeliveryTest, FullGazeRingLosesTheFirstRecordAndSaysSo) {
    start("127.0.6.21");
    gaze_sink sink;
    subscribe(device, DEVICE_SLOT_GAZE_DATA, any(&gaze_sink::on_gaze), &sink);
    for (int i = 0; i < 256; ++i) {
        tracker_gaze_data_t gaze;
        memset(&gaze, 0, sizeof gaze);
        gaze.timestamp_us = 1000 + i;
        receive_gaze_data(device, &gaze);
    }
    log.clear();
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    ASSERT_EQ(255u, sink.size());
    EXPECT_EQ(1001, sink.records.front().device_time_stamp) << "the first record appended was lost";
    EXPECT_EQ(1255, sink.records.back().device_time_stamp);
    EXPECT_EQ(1u, log.count_containing("1 gaze records dropped"));
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    EXPECT_EQ(1u, log.count_containing("dropped")) << "reported once, for the drain that lost it";
    subscribe(device, DEVICE_SLOT_GAZE_DATA, nullptr, nullptr);
}

TEST_F(DeviceDeliveryTest, ImageOfAnotherSizeReplacesTheQueuedOnes) {
    start("127.0.6.22");
    std::vector<std::pair<korvi_image_t, std::vector<uint8_t>>> images;
    auto on_image = [](const korvi_image_t* image, void* user) {
        auto* out = static_cast<std::vector<std::pair<korvi_image_t, std::vector<uint8_t>>>*>(user);
        const uint8_t* bytes = static_cast<const uint8_t*>(image->data);
        out->push_back({*image, std::vector<uint8_t>(bytes, bytes + 4000)});
    };
    subscribe(device, DEVICE_SLOT_IMAGE, any(+on_image), &images);
    std::vector<uint8_t> small(3000, 0x11), large(4000, 0x22);
    const tracker_image_t first = {10, 8, 60, 50, 3000};
    const tracker_image_t second = {20, 8, 80, 50, 4000};
    EXPECT_EQ(1, receive_image(device, &first, small.data()));
    EXPECT_EQ(1, receive_image(device, &second, large.data()));
    EXPECT_EQ(4000u, device->image_ring.slot_size);
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    ASSERT_EQ(1u, images.size());
    EXPECT_EQ(80, images[0].first.width);
    EXPECT_EQ(large, images[0].second);
    subscribe(device, DEVICE_SLOT_IMAGE, nullptr, nullptr);
}

// A device that stores 8-bit pixels in 16-bit words sends twice the bytes
// the pixels take: the images reach the subscriber, with 8 bits of padding
// per pixel and every stored byte readable.
TEST_F(DeviceDeliveryTest, ImagesStoredInWiderWordsArriveWithTheirPadding) {
    start("127.0.6.28", [](sim::device& d) {
        sim::stream_plan plan;
        plan.rate_hz = 30;
        plan.image_width = 640;
        plan.image_height = 480;
        plan.image_bits = 8;
        plan.image_stored_bits = 16;
        d.set_stream(9, plan);
    });
    struct seen_t {
        std::mutex mutex;
        std::vector<korvi_diagnostics_image_t> images;
        std::vector<uint8_t> first_bytes;
    } seen;
    auto on_image = [](const korvi_diagnostics_image_t* image, void* user) {
        seen_t* s = static_cast<seen_t*>(user);
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->images.empty()) {
            const uint8_t* bytes = static_cast<const uint8_t*>(image->data);
            s->first_bytes.assign(bytes, bytes + 640 * 480 * 2);
        }
        s->images.push_back(*image);
    };
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_diagnostics_image_subscribe(device, on_image, &seen));
    {
        pump_thread pump(device);
        EXPECT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> lock(seen.mutex);
            return seen.images.size() >= 2;
        }));
    }
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_diagnostics_image_unsubscribe(device));
    std::lock_guard<std::mutex> lock(seen.mutex);
    ASSERT_FALSE(seen.images.empty());
    const korvi_diagnostics_image_t& first = seen.images[0];
    EXPECT_EQ(640, first.width);
    EXPECT_EQ(480, first.height);
    EXPECT_EQ(8, first.bits_per_pixel);
    EXPECT_EQ(8, first.padding_per_pixel);
    // The simulator's pixel pattern, to the last stored byte.
    for (size_t i = 0; i < seen.first_bytes.size(); i += 1021) EXPECT_EQ(uint8_t(i * 7 + 3), seen.first_bytes[i]) << i;
    EXPECT_EQ(uint8_t((614399u * 7 + 3) & 0xFF), seen.first_bytes.back());
}

TEST_F(DeviceDeliveryTest, CustomPayloadsAreFreedWhetherDeliveredOrNot) {
    // Leaks show up under AddressSanitizer.
    start("127.0.6.23");
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(1, receive_custom_binary(device, bytes, sizeof bytes));
    EXPECT_EQ(1, receive_custom_binary(device, nullptr, 0)) << "an empty record is queued without allocating";
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    std::vector<uint64_t> sizes;
    auto on_custom = [](const void* data, uint64_t size, void* user) {
        static_cast<std::vector<uint64_t>*>(user)->push_back(data ? size : 1000 + size);
    };
    subscribe(device, DEVICE_SLOT_CUSTOM_STREAM, any(+on_custom), &sizes);
    receive_custom_binary(device, bytes, sizeof bytes);
    receive_custom_binary(device, nullptr, 0);
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    EXPECT_EQ((std::vector<uint64_t>{5, 1000}), sizes);
    // Left queued at destruction: freed by it.
    receive_custom_binary(device, bytes, sizeof bytes);
    subscribe(device, DEVICE_SLOT_CUSTOM_STREAM, nullptr, nullptr);
}

TEST_F(DeviceDeliveryTest, GazeFromTheDeviceCarriesTheTimeOffset) {
    start("127.0.6.24", [](sim::device& d) { d.set_stream(1, {true, 120, 0, false}); });
    gaze_sink sink;
    std::vector<korvi_user_presence_status_t> presence;
    subscribe_gaze(device, DEVICE_SLOT_GAZE_DATA, any(&gaze_sink::on_gaze), &sink);
    auto offset_now = [&] {
        sif_scoped_lock buffer(device->buffer_mutex);
        return device->time.offset;
    };
    {
        pump_thread pump(device);
        // The offset is 0 until the engine accepts an exchange (a round trip
        // within TIMESYNC_MAX_ROUND_TRIP_US). On a loaded machine the
        // connection's four exchanges may all take longer, and the pump tries
        // again only once per DEVICE_TIMESYNC_INTERVAL_US: exchange until one
        // is accepted, then take samples drained after it.
        ASSERT_TRUE(eventually(
            [&] {
                if (offset_now() != 0) return true;
                korvi_update_timesync(device);
                return false;
            },
            120000));
        const size_t synchronised = sink.size();
        ASSERT_TRUE(eventually([&] { return sink.size() >= synchronised + 30; }));
    }
    const int64_t offset = offset_now();
    EXPECT_NE(0, offset) << "the simulated device clock runs far from the system clock";
    unsubscribe_gaze(device, DEVICE_SLOT_GAZE_DATA);
    std::lock_guard<std::mutex> lock(sink.mutex);
    for (size_t i = 1; i < sink.records.size(); ++i) {
        EXPECT_LT(sink.records[i - 1].device_time_stamp, sink.records[i].device_time_stamp);
    }
    // The last sample's offset may have been held above the engine's (a step
    // back slewed in), and an exchange accepted after it may have moved the
    // offset: accepted offsets lie within a round trip of each other.
    const korvi_gaze_data_t& last = sink.records.back();
    EXPECT_NEAR(double(last.device_time_stamp + offset), double(last.system_time_stamp),
                double(STREAM_CLOCK_SLEW_LIMIT_US + TIMESYNC_MAX_ROUND_TRIP_US + 1000));
}

// The offset steps back by 3 ms, sixty times the 50 us between samples at
// 20 kHz, while gaze flows: every sample arrives, and no system time stamp
// falls while the device time stamps rise (the research layer's order check
// would drop any that did). The change is slewed in over the samples after it.
TEST_F(DeviceDeliveryTest, OffsetSteppingBackKeepsTwentyKilohertzGazeInOrder) {
    const uint64_t samples = 100000;  // 5 s at 20 kHz
    const int64_t shift_us = 3000;
    // Time stamps from the schedule, 50 us apart even when the sender falls
    // behind on a loaded machine (its clock would leave gaps that need no slew).
    start("127.0.6.28", [&](sim::device& d) { d.set_stream(1, {true, 20000, samples, false}); });
    auto offset_now = [&] {
        sif_scoped_lock buffer(device->buffer_mutex);
        return device->time.offset;
    };
    gaze_sink sink;
    subscribe_gaze(device, DEVICE_SLOT_GAZE_DATA, any(&gaze_sink::on_gaze), &sink);
    size_t delivered_at_step = 0;
    int64_t target = 0;
    {
        pump_thread pump(device);
        ASSERT_TRUE(eventually([&] { return sink.size() >= 1000; }));
        // An exchange without any round trip whose device time reads 3 ms
        // late: the best of the ring, it becomes the offset at once. (Real
        // exchanges on a loaded machine exceed the accepted round trip while
        // the device streams at 20 kHz.)
        // No real exchange after this one: a later offset would end the slew
        // before the samples below could show it.
        sim->set_timesync({true});
        const int64_t before = offset_now();
        target = before - shift_us;
        int64_t now = 0;
        internal_system_clock(device->api, &now);
        tracker_timesync_t late = {now, now, now - (before - shift_us)};
        receive_timesync_data(device, &late);
        ASSERT_EQ(before - shift_us, offset_now());
        delivered_at_step = sink.size();
        ASSERT_TRUE(eventually([&] { return sink.size() >= samples; }, 120000));
    }
    unsubscribe_gaze(device, DEVICE_SLOT_GAZE_DATA);
    const int64_t after = offset_now();
    std::lock_guard<std::mutex> lock(sink.mutex);
    ASSERT_EQ(samples, sink.records.size()) << "every sample the device sent";
    ASSERT_LT(delivered_at_step + 1000, sink.records.size()) << "the step came while gaze still flowed";
    size_t slewed = 0;
    for (size_t i = 1; i < sink.records.size(); ++i) {
        const korvi_gaze_data_t& a = sink.records[i - 1];
        const korvi_gaze_data_t& b = sink.records[i];
        ASSERT_LT(a.device_time_stamp, b.device_time_stamp) << "sample " << i;
        ASSERT_LE(a.system_time_stamp, b.system_time_stamp) << "sample " << i;
        const int64_t used = b.system_time_stamp - b.device_time_stamp;
        if (used < a.system_time_stamp - a.device_time_stamp && used > target) ++slewed;
    }
    EXPECT_GT(slewed, 0u) << "the step was brought in over several samples";
    const korvi_gaze_data_t& last = sink.records.back();
    EXPECT_EQ(target, after) << "no exchange after the step";
    EXPECT_EQ(after, last.system_time_stamp - last.device_time_stamp) << "caught up with the offset in the end";
}

TEST_F(DeviceDeliveryTest, ProcessingAfterConnectionLossDeliversWhatWasQueued) {
    start("127.0.6.25");
    gaze_sink sink;
    subscribe(device, DEVICE_SLOT_GAZE_DATA, any(&gaze_sink::on_gaze), &sink);
    for (int i = 0; i < 10; ++i) {
        tracker_gaze_data_t gaze;
        memset(&gaze, 0, sizeof gaze);
        gaze.timestamp_us = 500 + i;
        receive_gaze_data(device, &gaze);
    }
    sim->close_connections();
    korvi_error_t result = KORVI_ERROR_NO_ERROR;
    ASSERT_TRUE(eventually([&] {
        result = korvi_device_process_callbacks(device);
        return result != KORVI_ERROR_NO_ERROR;
    }));
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, result);
    EXPECT_EQ(10u, sink.size());
    subscribe(device, DEVICE_SLOT_GAZE_DATA, nullptr, nullptr);
}

TEST_F(DeviceDeliveryTest, ClearingEmptiesTheRingsButKeepsTheTimeOffset) {
    start("127.0.6.26");
    gaze_sink sink;
    subscribe(device, DEVICE_SLOT_GAZE_DATA, any(&gaze_sink::on_gaze), &sink);
    tracker_gaze_data_t gaze;
    memset(&gaze, 0, sizeof gaze);
    receive_gaze_data(device, &gaze);
    const uint8_t bytes[2] = {1, 2};
    receive_custom_binary(device, bytes, sizeof bytes);
    int64_t offset_before = 0;
    {
        sif_scoped_lock buffer(device->buffer_mutex);
        offset_before = device->time.offset;
    }
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_clear_callback_buffers(device));
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    EXPECT_EQ(0u, sink.size());
    sif_scoped_lock buffer(device->buffer_mutex);
    EXPECT_EQ(offset_before, device->time.offset);
    EXPECT_TRUE(device->custom_ring.empty());
}

TEST_F(DeviceDeliveryTest, FirstPresenceAfterAConnectionIsUnknownThenOnlyChangesArrive) {
    start("127.0.6.27");
    std::vector<std::pair<korvi_user_presence_status_t, int64_t>> seen;
    auto on_presence = [](korvi_user_presence_status_t status, int64_t time_stamp, void* user) {
        static_cast<std::vector<std::pair<korvi_user_presence_status_t, int64_t>>*>(user)->push_back(
            {status, time_stamp});
    };
    subscribe(device, DEVICE_SLOT_USER_PRESENCE, any(+on_presence), &seen);
    const tracker_presence_data_t entries[] = {{100, 2}, {200, 2}, {300, 1}, {400, 7}, {500, 0}};
    for (const tracker_presence_data_t& entry : entries) receive_presence_data(device, &entry);
    int64_t offset = 0;
    {
        sif_scoped_lock buffer(device->buffer_mutex);
        offset = device->time.offset;
    }
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_process_callbacks(device));
    subscribe(device, DEVICE_SLOT_USER_PRESENCE, nullptr, nullptr);
    const std::vector<std::pair<korvi_user_presence_status_t, int64_t>> expected = {
        {KORVI_USER_PRESENCE_STATUS_UNKNOWN, 1 + offset},
        {KORVI_USER_PRESENCE_STATUS_PRESENT, 100 + offset},
        {KORVI_USER_PRESENCE_STATUS_AWAY, 300 + offset},
        {KORVI_USER_PRESENCE_STATUS_UNKNOWN, 400 + offset},  // state 7 reads as unknown
        {KORVI_USER_PRESENCE_STATUS_UNKNOWN, 500 + offset},  // state 0 differs from 7
    };
    EXPECT_EQ(expected, seen);
}

}  // namespace
