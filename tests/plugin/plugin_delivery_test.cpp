// Records from the library to the configuration's callbacks: layout, order,
// refusals, and waking the thread that waits for data.
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "plugin_abi.h"
#include "plugin_records.h"
#include "plugin_test_support.h"
#include "tracker_custom.h"

namespace plugin_test {
namespace {

// The library's view of the records and of the block, written from its own
// side, must match the tracker's declarations byte for byte.
#define SAME_SIZE(library, tracker) static_assert(sizeof(library) == sizeof(tracker), #library " differs in size")
SAME_SIZE(plug_gaze_t, tracker_gaze_data_t);
SAME_SIZE(plug_presence_t, tracker_presence_data_t);
SAME_SIZE(plug_wearable_t, tracker_wearable_data_t);
SAME_SIZE(plug_image_t, tracker_image_t);
SAME_SIZE(plug_clean_ir_t, tracker_clean_ir_t);
SAME_SIZE(plug_diagnostics_image_t, tracker_diagnostics_image_t);
SAME_SIZE(plug_head_pose_t, tracker_head_pose_data_t);
SAME_SIZE(plug_notification_t, tracker_notification_t);
SAME_SIZE(plug_timesync_t, tracker_timesync_t);
SAME_SIZE(plug_device_info_t, tracker_device_info_t);
SAME_SIZE(plug_display_area_t, tracker_display_area_t);
SAME_SIZE(plug_block_t, tracker_custom_block_t);
#undef SAME_SIZE
static_assert(offsetof(plug_block_t, gaze) == offsetof(tracker_custom_block_t, receive_gaze), "block order");
static_assert(offsetof(plug_block_t, timesync) == offsetof(tracker_custom_block_t, receive_timesync), "block order");
static_assert(offsetof(plug_block_t, head_pose) == offsetof(tracker_custom_block_t, receive_head_pose), "block order");

template <typename Record>
Record as(const receipt_t& receipt) {
    Record record;
    EXPECT_EQ(sizeof record, receipt.record.size());
    memcpy(&record, receipt.record.data(), sizeof record);
    return record;
}

// Every record of cycles first..last arrived once, cycle after cycle, in the
// library's receiver order, with every byte as the library sent it.
void expect_cycles(const std::vector<receipt_t>& receipts, uint32_t first, uint32_t last) {
    ASSERT_GE(receipts.size(), size_t(last - first + 1) * PLUGIN_RECEIVER_COUNT);
    size_t i = 0;
    for (uint32_t sequence = first; sequence <= last; ++sequence) {
        for (int receiver = 0; receiver < PLUGIN_RECEIVER_COUNT; ++receiver, ++i) {
            SCOPED_TRACE("cycle " + std::to_string(sequence) + ", receiver " + std::to_string(receiver));
            const receipt_t& r = receipts[i];
            ASSERT_EQ(receiver, r.receiver);
            EXPECT_EQ(expected_record(receiver, sequence), r.record);
            const std::vector<uint8_t> pixels = expected_pixels(receiver, sequence);
            EXPECT_EQ(!pixels.empty(), r.has_pixels);
            EXPECT_EQ(pixels, r.pixels);
        }
    }
}

using plugin_delivery = plugin_fixture;

TEST_F(plugin_delivery, every_receiver_delivers_in_order) {
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kFullLibrary));
    ASSERT_NE(nullptr, control().emit);
    for (uint32_t sequence = 1; sequence <= 2; ++sequence) EXPECT_EQ(0u, control().emit(sequence));
    const auto receipts = recorder_.receipts();
    ASSERT_EQ(size_t(2 * PLUGIN_RECEIVER_COUNT), receipts.size());
    expect_cycles(receipts, 1, 2);

    // A few fields by the tracker's own names, far into their records.
    const auto gaze = as<tracker_gaze_data_t>(receipts[PLUGIN_RECEIVER_GAZE]);
    EXPECT_EQ(1001, gaze.timestamp_us);
    EXPECT_EQ(1027u, gaze.right.validity);
    EXPECT_EQ(TRACKER_FIELD_PRESENCE_PRESENT, gaze.column_21.presence);
    EXPECT_FLOAT_EQ(1045.0f, gaze.column_24.value.z);
    const auto wearable = as<tracker_wearable_data_t>(receipts[PLUGIN_RECEIVER_WEARABLE]);
    EXPECT_EQ(1203u, wearable.column_14);
    EXPECT_FLOAT_EQ(1227.0f, wearable.right.pupil_position.y);
    const auto clean_ir = as<tracker_clean_ir_t>(receipts[PLUGIN_RECEIVER_CLEAN_IR]);
    EXPECT_EQ(6u, clean_ir.data_size);
    EXPECT_EQ(1u, clean_ir.column_6);
    const auto area = as<tracker_notification_t>(receipts[PLUGIN_RECEIVER_NOTIFICATION]);
    EXPECT_EQ(TRACKER_NOTIFICATION_TYPE_DISPLAY_AREA_CHANGED, area.type);
    EXPECT_FLOAT_EQ(1509.0f, area.value.display_area.bottom_left.z);
    const auto fault = as<tracker_notification_t>(receipts[PLUGIN_RECEIVER_COUNT + PLUGIN_RECEIVER_NOTIFICATION]);
    EXPECT_EQ(TRACKER_NOTIFICATION_VALUE_TYPE_TEXT, fault.value_type);
    EXPECT_STREQ("plug-in fault 2", fault.value.text);
    const auto pose = as<tracker_head_pose_data_t>(receipts[PLUGIN_RECEIVER_HEAD_POSE]);
    EXPECT_EQ(TRACKER_FIELD_PRESENCE_ABSENT, pose.rotation_validity[1]);
    EXPECT_FLOAT_EQ(1807.0f, pose.rotation.z);
}

// A callback that refuses, or none at all, makes that receiver answer
// TRACKER_ERROR_OPERATION_FAILED to the library; the others still accept.
TEST_F(plugin_delivery, refused_records_are_reported_to_the_library) {
    const struct {
        const char* name;
        int receiver;
        int answer;     // what the callback answers
        bool callback;  // false: the configuration has none for it
    } cases[] = {
        {"gaze answers 0", PLUGIN_RECEIVER_GAZE, 0, true},
        {"image answers 2", PLUGIN_RECEIVER_IMAGE, 2, true},
        {"time synchronisation answers -1", PLUGIN_RECEIVER_TIMESYNC, -1, true},
        {"no head pose callback", PLUGIN_RECEIVER_HEAD_POSE, 1, false},
        {"no notification callback", PLUGIN_RECEIVER_NOTIFICATION, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stop();
        reset_control();
        recorder_.set_answer(c.receiver, c.answer);
        ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kFullLibrary, nullptr, nullptr, c.callback ? -1 : c.receiver));
        EXPECT_EQ(1u, control().emit(1));
        for (int receiver = 0; receiver < PLUGIN_RECEIVER_COUNT; ++receiver)
            EXPECT_EQ(receiver == c.receiver ? TRACKER_ERROR_OPERATION_FAILED : TRACKER_ERROR_NO_ERROR,
                      control().last_answers[receiver])
                << "receiver " << receiver;
        recorder_.set_answer(c.receiver, 1);
    }
}

// The library's own thread delivers while this thread waits for data.
TEST_F(plugin_delivery, library_thread_delivers_and_wakes_the_wait) {
    control().period_us = 2000;
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kFullLibrary));
    const size_t wanted = 5 * PLUGIN_RECEIVER_COUNT;
    for (int waits = 0; recorder_.receipts().size() < wanted; ++waits) {
        ASSERT_LT(waits, 1000);
        tracker_time_out_info_t info = {7};
        ASSERT_EQ(TRACKER_ERROR_NO_ERROR, tracker_wait_for_data(tracker_, 30000000, &info, nullptr));
        EXPECT_EQ(0u, info.timed_out);
    }
    stop();
    const auto receipts = recorder_.receipts();
    expect_cycles(receipts, 1, uint32_t(receipts.size() / PLUGIN_RECEIVER_COUNT));
    EXPECT_EQ(0u, receipts.size() % PLUGIN_RECEIVER_COUNT);
    EXPECT_EQ(0u, load(control().refusals));
}

// Records nobody takes still wake the waiting thread.
TEST_F(plugin_delivery, refused_records_still_wake_the_wait) {
    control().period_us = 2000;
    // Only gaze keeps a callback, and it refuses: nothing is accepted.
    recorder_.set_answer(PLUGIN_RECEIVER_GAZE, 0);
    const tracker_config_t config = recorder_.config(url_of(kFullLibrary));
    tracker_config_t bare;
    memset(&bare, 0, sizeof bare);
    memcpy(bare.url, config.url, sizeof bare.url);
    bare.user_data = config.user_data;
    bare.receive_gaze_data = config.receive_gaze_data;
    const tracker_custom_log_t log = log_.record();
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR,
              tracker_create(&tracker_, &bare, nullptr, &log, memory_->bytes, sizeof memory_->bytes, nullptr, nullptr));

    tracker_time_out_info_t info = {7};
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, tracker_wait_for_data(tracker_, 30000000, &info, nullptr));
    EXPECT_EQ(0u, info.timed_out);
    stop();
    EXPECT_GE(load(control().refusals), 1u);
    EXPECT_EQ(load(control().refusals), load(control().cycles_emitted) * PLUGIN_RECEIVER_COUNT);
}

TEST_F(plugin_delivery, wait_without_records_times_out) {
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kMinimalLibrary));
    tracker_time_out_info_t info = {7};
    EXPECT_EQ(TRACKER_ERROR_NO_ERROR, tracker_wait_for_data(tracker_, 1000, &info, nullptr));
    EXPECT_EQ(1u, info.timed_out);
    info.timed_out = 7;
    EXPECT_EQ(TRACKER_ERROR_NO_ERROR, tracker_wait_for_data(tracker_, 0, &info, nullptr));
    EXPECT_EQ(1u, info.timed_out);
    EXPECT_TRUE(log_.lines().empty());
}

// Records delivered before the wait began do not end it.
TEST_F(plugin_delivery, records_before_the_wait_do_not_end_it) {
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kFullLibrary));
    control().emit(1);
    tracker_time_out_info_t info = {7};
    EXPECT_EQ(TRACKER_ERROR_NO_ERROR, tracker_wait_for_data(tracker_, 1000, &info, nullptr));
    EXPECT_EQ(1u, info.timed_out);
}

// A time-out beyond 32 bits of microseconds is cut to the longest wait, not
// wrapped round: 2^32 + 1000 must not turn into 1000 microseconds. The
// library's first record comes a whole period after it starts, so only a
// wait that lasts that long sees it.
TEST_F(plugin_delivery, long_timeouts_are_clamped_not_wrapped) {
    control().period_us = 200000;
    ASSERT_EQ(TRACKER_ERROR_NO_ERROR, start(kFullLibrary));
    tracker_time_out_info_t info = {7};
    EXPECT_EQ(TRACKER_ERROR_NO_ERROR, tracker_wait_for_data(tracker_, (uint64_t(1) << 32) + 1000, &info, nullptr));
    EXPECT_EQ(0u, info.timed_out);
    // Woken by a record, which reached its callback before the wake-up.
    EXPECT_FALSE(recorder_.receipts().empty());
}

}  // namespace
}  // namespace plugin_test
