// Streams whose source the device decides: the digital sync port from its
// own stream, derived from gaze data, or not at all; and head pose from a
// device stream rather than the engine service.
#include "subscriptions_support.h"

#include <atomic>

using namespace subscriptions_test;
using device_test::eventually;

namespace {

constexpr uint32_t kGazeStream = 1280;
constexpr uint32_t kSyncportStream = 1287;

std::atomic<int> syncport_deliveries{0};
void count_syncport(uint32_t, int64_t, int64_t, void*) { ++syncport_deliveries; }
void no_device_head_pose(const korvi_head_pose_t*, void*) {}

class SubscriptionSourcesTest : public subscription_fixture {};

// One row per source: what the subscribe asks of the tracker, what the
// service hears, and how the unsubscribe stops it again.
TEST_F(SubscriptionSourcesTest, SyncPortFollowsItsSource) {
    const struct {
        const char* name;
        const char* address;
        std::function<void(sim::device&)> prepare;
        korvi_error_t expected;
        uint32_t started_stream;  // the stream the start and stop requests name; 0: none
        int32_t gaze_consumers;
        bool delivers;  // values arrive from the device's own stream
    } cases[] = {
        {"own stream", "127.0.37.20", [](sim::device& d) { offer_stream(d, kSyncportStream); }, KORVI_ERROR_NO_ERROR,
         kSyncportStream, 0, true},
        {"derived from gaze", "127.0.37.21",
         [](sim::device& d) { d.with_state([](sim::device_state& s) { s.info[0] = "QM7C4-0001"; }); },
         KORVI_ERROR_NO_ERROR, kGazeStream, 1, false},
        {"no source", "127.0.37.22", nullptr, KORVI_ERROR_NOT_SUPPORTED, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart(c.address, c.prepare);
        if (HasFatalFailure()) return;
        const size_t reports_before = reports().size();
        log.clear();
        syncport_deliveries = 0;

        EXPECT_EQ(c.expected, korvi_digital_syncport_subscribe(device, count_syncport, nullptr));
        EXPECT_EQ(c.expected == KORVI_ERROR_NO_ERROR, slot_set(DEVICE_SLOT_DIGITAL_SYNCPORT));
        EXPECT_EQ(c.gaze_consumers, device->need_gaze.load());
        EXPECT_EQ(c.started_stream ? 1u : 0u, stream_requests(kStartOperation));
        if (c.started_stream) {
            EXPECT_EQ(1u, stream_requests(kStartOperation, c.started_stream));
        }
        EXPECT_EQ(c.expected == KORVI_ERROR_NO_ERROR ? 0u : 1u,
                  log.count_containing("korvi_digital_syncport_subscribe"));
        if (c.delivers) {
            device_test::pump_thread pump(device);
            EXPECT_TRUE(eventually([] { return syncport_deliveries.load() >= 3; }));
        }
        if (c.expected != KORVI_ERROR_NO_ERROR) {
            EXPECT_EQ(KORVI_ERROR_NOT_SUBSCRIBED, korvi_digital_syncport_unsubscribe(device));
            EXPECT_EQ(0u, stream_requests(kStopOperation));
            EXPECT_EQ(reports_before, reports().size()) << "nothing reported";
            continue;
        }
        EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_digital_syncport_unsubscribe(device));
        EXPECT_FALSE(slot_set(DEVICE_SLOT_DIGITAL_SYNCPORT));
        EXPECT_EQ(0, device->need_gaze.load());
        EXPECT_EQ(1u, stream_requests(kStopOperation, c.started_stream));
        std::vector<report> after = reports();
        after.erase(after.begin(), after.begin() + std::min(reports_before, after.size()));
        const std::vector<report> expected = {{{FCSP_STREAM_DIGITAL_SYNCPORT}, {}},
                                              {{}, {FCSP_STREAM_DIGITAL_SYNCPORT}}};
        EXPECT_EQ(expected, after);
    }
}

// A device that lists a head pose stream is asked for it instead of the
// service. The wire protocol has no head pose stream, so this tracker refuses
// the start: the subscription rolls back, and the service is neither asked
// nor told.
TEST_F(SubscriptionSourcesTest, HeadPoseFromADeviceStreamIsAskedOfTheTracker) {
    start("127.0.37.23");
    ASSERT_TRUE(device->services_connected);
    {
        sif_scoped_lock state(device->state_mutex);
        ASSERT_LT(device->stream_type_count, DEVICE_STREAM_TYPES_SIZE);
        device->stream_types[device->stream_type_count].stream_id = TRACKER_STREAM_ID_HEAD_POSE;
        ++device->stream_type_count;
    }
    const size_t reports_before = reports().size();
    const size_t service_requests = service.requests().size();
    log.clear();
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_head_pose_subscribe(device, no_device_head_pose, nullptr));
    EXPECT_FALSE(slot_set(DEVICE_SLOT_HEAD_POSE));
    EXPECT_EQ(1u, log.count_containing("korvi_head_pose_subscribe"));
    EXPECT_EQ(service_requests, service.requests().size()) << "the service is not asked";
    EXPECT_EQ(reports_before, reports().size());
    EXPECT_EQ(KORVI_ERROR_NOT_SUBSCRIBED, korvi_head_pose_unsubscribe(device));
}

}  // namespace
