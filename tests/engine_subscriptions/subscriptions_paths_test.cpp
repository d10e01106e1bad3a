// The subscription paths beyond the start results: shared gaze consumers,
// stops that follow how a stream was started, calls from inside a callback,
// and the streams whose source the device or the service decides.
#include "subscriptions_support.h"

#include <stdio.h>
#include <stdlib.h>

using namespace subscriptions_test;
using device_test::eventually;

namespace {

// Callbacks that do nothing, for tests that check only the subscription bookkeeping and not
// delivery.
void no_gaze_data(const korvi_gaze_data_t*, void*) {}
void no_gaze_point(const korvi_gaze_point_t*, void*) {}
void no_presence(korvi_user_presence_status_t, int64_t, void*) {}
void no_image(const korvi_image_t*, void*) {}
void no_head_pose(const korvi_head_pose_t*, void*) {}
void no_wearable(const korvi_wearable_data_t*, void*) {}
void no_notification(const korvi_notification_t*, void*) {}

class SubscriptionPathsTest : public subscription_fixture {};

// Gaze point and gaze data both need stream 1280. need_gaze counts its consumers. The tracker is
// asked to start only for the first consumer and to stop only when the last one leaves.
TEST_F(SubscriptionPathsTest, GazePointAndGazeDataShareOneStartAndOneStop) {
    start("127.0.10.60");
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_gaze_point_subscribe(device, no_gaze_point, nullptr));
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_gaze_data_subscribe(device, no_gaze_data, nullptr));
    EXPECT_EQ(2, device->need_gaze.load());
    EXPECT_EQ(1u, stream_requests(kStartOperation, 1280));

    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_gaze_point_unsubscribe(device));
    EXPECT_EQ(0u, stream_requests(kStopOperation)) << "gaze data still needs the gaze stream";
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_gaze_data_unsubscribe(device));
    EXPECT_EQ(1u, stream_requests(kStopOperation, 1280));
    EXPECT_EQ(0, device->need_gaze.load());

    // The service hears each entry point's own stream kind, even though the tracker saw one start
    // and one stop: a start report for each subscribe, then a stop report for each unsubscribe.
    const std::vector<report> expected = {{{FCSP_STREAM_GAZE_POINT}, {}},
                                          {{FCSP_STREAM_GAZE_DATA}, {}},
                                          {{}, {FCSP_STREAM_GAZE_POINT}},
                                          {{}, {FCSP_STREAM_GAZE_DATA}}};
    EXPECT_EQ(expected, reports());

    // A refused start leaves no consumer counted: the next one asks again.
    sim->set_rule(kStartOperation, answered_with(kStatusNotSupported));
    // The refused start must not leave need_gaze at 1; otherwise the next subscribe would send no
    // start request.
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_gaze_point_subscribe(device, no_gaze_point, nullptr));
    EXPECT_EQ(0, device->need_gaze.load());
    sim->clear_rule(kStartOperation);
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_gaze_point_subscribe(device, no_gaze_point, nullptr));
    // stream_requests counts over the whole test: the first start, the refused one and this one.
    EXPECT_EQ(3u, stream_requests(kStartOperation, 1280));
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_gaze_point_unsubscribe(device));
}

// A reconnection may change where presence comes from; the unsubscribe stops
// the stream the way its subscribe started it, and the count never goes
// below zero.
TEST_F(SubscriptionPathsTest, StopFollowsHowTheStreamWasStarted) {
    struct row {
        const char* name;
        const char* address;
        bool listed;           // the tracker lists the presence stream: started by request
        int32_t source_later;  // the presence source when the unsubscribe comes
        size_t stops;          // presence stop requests the unsubscribe sends
        int32_t gaze_after;    // gaze consumers left (gaze data stays subscribed)
    };
    // Row one: presence is started by request, so gaze data is the only gaze consumer; the
    // unsubscribe then sends a presence stop although the source is now derived. Row two: presence
    // is derived from gaze, so there are two consumers; it sends no presence stop, only a
    // decrement of need_gaze.
    const row rows[] = {
        {"stream, then derived", "127.0.10.61", true, DEVICE_SOURCE_DERIVED, 1, 1},
        {"derived, then stream", "127.0.10.62", false, DEVICE_SOURCE_STREAM, 0, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets its own address and a device prepared before the connection: either it
        // lists the presence stream, or it is given a generation string in info[2] instead.
        restart(r.address, [&](sim::device& d) {
            if (r.listed)
                offer_stream(d, kPresenceStream);
            else
                d.with_state([](sim::device_state& s) { s.info[2] = "QK9 generation"; });
        });
        // A fatal assertion inside restart ends only restart, so the test stops here rather than
        // running on a device that never started.
        if (HasFatalFailure()) return;
        ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_gaze_data_subscribe(device, no_gaze_data, nullptr));
        ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_user_presence_subscribe(device, no_presence, nullptr));
        EXPECT_EQ(r.listed ? 1 : 2, device->need_gaze.load());
        // Changes the source after the subscribe, as a reconnection could. The unsubscribe must
        // still follow how the stream was started.
        device->presence_source = r.source_later;

        EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_user_presence_unsubscribe(device));
        EXPECT_EQ(r.stops, stream_requests(kStopOperation, kPresenceStream));
        EXPECT_EQ(r.gaze_after, device->need_gaze.load());
        // No stop for 1280, because gaze data is still subscribed and keeps need_gaze above zero.
        EXPECT_EQ(0u, stream_requests(kStopOperation, 1280)) << "gaze data keeps its stream";

        EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_gaze_data_unsubscribe(device));
        EXPECT_EQ(0, device->need_gaze.load());
        EXPECT_EQ(1u, stream_requests(kStopOperation, 1280));
    }
}

// What the callback below did, read by the test once `done` is set.
struct inside_calls {
    korvi_device_t* device = nullptr;
    std::atomic<bool> done{false};
    std::atomic<int> calls{0};
    korvi_error_t gaze_point_subscribe = KORVI_ERROR_NO_ERROR;
    korvi_error_t image_subscribe_null = KORVI_ERROR_NO_ERROR;
    korvi_error_t image_subscribe = KORVI_ERROR_NO_ERROR;
    korvi_error_t gaze_data_unsubscribe = KORVI_ERROR_NO_ERROR;
    korvi_error_t wearable_unsubscribe = KORVI_ERROR_NO_ERROR;
    // Starts as an error that the other thread's call is expected to replace with NO_ERROR.
    std::atomic<korvi_error_t> other_thread{KORVI_ERROR_INTERNAL};
    std::atomic<bool> other_thread_entered{false};
    std::thread other;
};

// Runs on the pump thread while a gaze data delivery holds the callback mutex. calls++ returns the
// earlier count, so only the first delivery makes the calls; later deliveries return at once.
void call_from_inside(const korvi_gaze_data_t*, void* user) {
    inside_calls* c = static_cast<inside_calls*>(user);
    if (c->calls++ != 0) return;
    c->gaze_point_subscribe = korvi_gaze_point_subscribe(c->device, no_gaze_point, nullptr);
    // A NULL callback must be refused as an invalid parameter before the callback-in-progress
    // test.
    c->image_subscribe_null = korvi_image_subscribe(c->device, nullptr, nullptr);
    c->image_subscribe = korvi_image_subscribe(c->device, no_image, nullptr);
    c->gaze_data_unsubscribe = korvi_gaze_data_unsubscribe(c->device);
    // Another thread's subscribe takes the API mutex and then waits for the
    // callback mutex this drain holds; an unsubscribe that took the API mutex
    // before testing the callback flag would wait for it forever.
    c->other = std::thread([c] {
        c->other_thread_entered = true;
        c->other_thread = korvi_notifications_subscribe(c->device, no_notification, nullptr);
    });
    while (!c->other_thread_entered) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets it reach the callback mutex
    // Must come back with CALLBACK_IN_PROGRESS while the other thread holds the API mutex. If it
    // waited, done would never be set and the test would abort.
    c->wearable_unsubscribe = korvi_wearable_data_unsubscribe(c->device);
    c->done = true;
}

TEST_F(SubscriptionPathsTest, CallsFromInsideACallbackAreRefused) {
    start("127.0.10.63", [](sim::device& d) { d.set_stream(1, {true, 120, 0, false}); });
    inside_calls calls;
    calls.device = device;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_gaze_data_subscribe(device, call_from_inside, &calls));
    {
        // The pump is scoped, so it is stopped before the other thread is joined.
        device_test::pump_thread pump(device);
        if (!eventually([&] { return calls.done.load(); }, 60000)) {
            // A deadlock leaves the pump stuck in the callback: stop here
            // rather than hang at the join.
            fprintf(stderr, "calls from inside a callback did not return\n");
            abort();
        }
        pump.stop();
    }
    // The other thread's subscribe can finish only after the callback returned and released the
    // callback mutex. Joining here also makes other_thread final.
    calls.other.join();
    EXPECT_EQ(KORVI_ERROR_CALLBACK_IN_PROGRESS, calls.gaze_point_subscribe);
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, calls.image_subscribe_null) << "the NULL callback is tested first";
    EXPECT_EQ(KORVI_ERROR_CALLBACK_IN_PROGRESS, calls.image_subscribe);
    EXPECT_EQ(KORVI_ERROR_CALLBACK_IN_PROGRESS, calls.gaze_data_unsubscribe);
    EXPECT_EQ(KORVI_ERROR_CALLBACK_IN_PROGRESS, calls.wearable_unsubscribe);
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, calls.other_thread.load()) << "the other thread's subscribe completed";
    EXPECT_TRUE(slot_set(DEVICE_SLOT_GAZE_DATA)) << "nothing changed from inside";
    EXPECT_FALSE(slot_set(DEVICE_SLOT_GAZE_POINT));
    EXPECT_FALSE(slot_set(DEVICE_SLOT_IMAGE));
    // Still 1: the refused gaze point subscribe counted nothing, and the refused gaze data
    // unsubscribe removed nothing.
    EXPECT_EQ(1, device->need_gaze.load());
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_gaze_data_unsubscribe(device));
    // The other thread's notifications subscribe succeeded, so it is undone here as well.
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_notifications_unsubscribe(device));
}

TEST_F(SubscriptionPathsTest, UserPresenceFollowsTheDevicesSource) {
    start("127.0.10.64");  // neither a presence stream nor a derivable generation
    log.clear();
    // A device with no presence source returns NOT_SUPPORTED without a log line. The wearable and
    // head pose refusals below are logged.
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_user_presence_subscribe(device, no_presence, nullptr));
    EXPECT_TRUE(log.lines().empty()) << "a device without presence is not a failure";
    EXPECT_FALSE(slot_set(DEVICE_SLOT_USER_PRESENCE));

    // Giving the device this generation string in info[2] makes presence derivable from gaze data.
    restart("127.0.10.65", [](sim::device& d) { d.with_state([](sim::device_state& s) { s.info[2] = "QK9 gen"; }); });
    const size_t before = reports().size();
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_user_presence_subscribe(device, no_presence, nullptr));
    EXPECT_EQ(1, device->need_gaze.load()) << "derived from gaze data";
    EXPECT_EQ(1u, stream_requests(kStartOperation, 1280));
    {
        sif_scoped_lock buffer(device->buffer_mutex);
        // Both start at -1 under buffer_mutex, so the first derived state always differs from the
        // last one and is delivered.
        EXPECT_EQ(-1, device->last_presence_state) << "the next presence is delivered whatever it is";
        EXPECT_EQ(-1, device->presence.state);
    }
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_user_presence_unsubscribe(device));
    EXPECT_EQ(0, device->need_gaze.load());
    std::vector<report> after = reports();
    // Cuts the reports sent before the subscribe. std::min keeps the erase in range if fewer
    // reports exist than were counted.
    after.erase(after.begin(), after.begin() + std::min(before, after.size()));
    // Presence derived from gaze is still reported to the service as the user presence stream, not
    // as gaze.
    const std::vector<report> expected = {{{FCSP_STREAM_USER_PRESENCE}, {}}, {{}, {FCSP_STREAM_USER_PRESENCE}}};
    EXPECT_EQ(expected, after);
}

TEST_F(SubscriptionPathsTest, WearableDataNeedsItsStreamListed) {
    start("127.0.10.66");
    log.clear();
    // The tracker does not list the wearable stream, so the subscribe is refused before any start
    // request.
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_wearable_data_subscribe(device, no_wearable, nullptr));
    EXPECT_EQ(1u, log.count_containing("korvi_wearable_data_subscribe"));
    EXPECT_FALSE(slot_set(DEVICE_SLOT_WEARABLE_DATA));
    EXPECT_EQ(0u, stream_requests(kStartOperation));
}

TEST_F(SubscriptionPathsTest, SlotsRefuseDoublesAndNotificationsSendNothing) {
    start("127.0.10.67");
    int first = 1, second = 2;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_gaze_data_subscribe(device, no_gaze_data, &first));
    EXPECT_EQ(KORVI_ERROR_ALREADY_SUBSCRIBED, korvi_gaze_data_subscribe(device, no_gaze_data, &second));
    {
        sif_scoped_lock callbacks(device->callback_mutex);
        // The refused second subscribe leaves the first registration's user data in the slot.
        EXPECT_EQ(&first, device->slots[DEVICE_SLOT_GAZE_DATA].user_data) << "the first stays";
    }
    EXPECT_EQ(1, device->need_gaze.load());
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_gaze_data_unsubscribe(device));
    EXPECT_EQ(KORVI_ERROR_NOT_SUBSCRIBED, korvi_gaze_data_unsubscribe(device));
    EXPECT_EQ(0, device->need_gaze.load());
    // Only the first unsubscribe sent a stop. The second found the slot empty and sent nothing.
    EXPECT_EQ(1u, stream_requests(kStopOperation)) << "an empty slot stops nothing";
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_gaze_data_subscribe(device, nullptr, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_gaze_data_subscribe(nullptr, no_gaze_data, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_gaze_data_unsubscribe(nullptr));

    // Notifications need no stream: neither the tracker nor the service hears of them.
    const size_t requests = sim->requests().size();
    const size_t before = reports().size();
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_notifications_subscribe(device, no_notification, nullptr));
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_notifications_unsubscribe(device));
    EXPECT_EQ(requests, sim->requests().size());
    EXPECT_EQ(before, reports().size());
}

// Head pose without a device stream goes through the engine service.
class HeadPoseWithoutServiceTest : public subscription_fixture {
protected:
    void SetUp() override {
        // Set before the fixture's own SetUp runs, so the setting is in place for it.
        with_service = false;
        subscription_fixture::SetUp();
    }
};

TEST_F(HeadPoseWithoutServiceTest, NeitherDeviceStreamNorServiceIsNotAvailable) {
    start("127.0.10.68");
    ASSERT_FALSE(device->services_connected);
    log.clear();
    // There is no device stream and no connected service, so head pose is NOT_AVAILABLE, and the
    // refusal is logged under its entry point.
    EXPECT_EQ(KORVI_ERROR_NOT_AVAILABLE, korvi_head_pose_subscribe(device, no_head_pose, nullptr));
    EXPECT_EQ(1u, log.count_containing("korvi_head_pose_subscribe"));
    EXPECT_FALSE(slot_set(DEVICE_SLOT_HEAD_POSE));
}

class HeadPoseWithoutFeatureTest : public subscription_fixture {
protected:
    void SetUp() override {
        // The service here connects with the capability list {2, 3}, which the test below expects
        // to lack head pose.
        service_capabilities = {2, 3};
        subscription_fixture::SetUp();
    }
};

TEST_F(HeadPoseWithoutFeatureTest, AServiceWithoutHeadPoseIsNotSupported) {
    start("127.0.10.69");
    ASSERT_TRUE(device->services_connected);
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_head_pose_subscribe(device, no_head_pose, nullptr));
    EXPECT_FALSE(slot_set(DEVICE_SLOT_HEAD_POSE));
}

TEST_F(SubscriptionPathsTest, HeadPoseThroughTheServiceIsReportedAsStream13) {
    start("127.0.10.70");
    ASSERT_TRUE(device->services_connected);
    const size_t before = reports().size();
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_head_pose_subscribe(device, no_head_pose, nullptr));
    EXPECT_TRUE(slot_set(DEVICE_SLOT_HEAD_POSE));
    // Head pose through the service sends the tracker no start, yet the service still hears a
    // start and a stop for head pose.
    EXPECT_EQ(0u, stream_requests(kStartOperation)) << "nothing asked of the tracker";
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_head_pose_unsubscribe(device));
    EXPECT_FALSE(slot_set(DEVICE_SLOT_HEAD_POSE));
    std::vector<report> after = reports();
    after.erase(after.begin(), after.begin() + std::min(before, after.size()));
    const std::vector<report> expected = {{{FCSP_STREAM_HEAD_POSE}, {}}, {{}, {FCSP_STREAM_HEAD_POSE}}};
    EXPECT_EQ(expected, after);
}

}  // namespace
