// The services client against the simulated engine service.

#include "services_test_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// The capability flags the simulator advertises. As the feature test shows, these seven give all
// seven features 0 to 6.
const std::vector<int> kAllFlags = {1, 2, 3, 8, 9, 10, 13};

// A device table with the address in field 0, serial and model in fields 1 and 2, a 200-character
// text in field 5, and readiness in field 8. The listing test expects the long text cut to 119
// characters and readiness above 7 reduced to 7.
wire_peer::table device(const std::string& address, int readiness) {
    wire_peer::table t;
    t.add_text(0, address).add_text(1, "serial").add_text(2, "model").add_text(5, std::string(200, 'f'));
    t.add_i32(8, readiness);
    return t;
}

void collect_device(const korvi_enumerated_device_t* d, void* user) {
    // Appends a copy of each listed device to the vector passed as user data.
    static_cast<std::vector<korvi_enumerated_device_t>*>(user)->push_back(*d);
}

using services_connected = services_fixture;

}  // namespace

TEST_F(services_fixture, ConnectsCommandsThenSubscriptionsAndInitialises) {
    connect(kAllFlags);
    const std::vector<sim_service::connection> connections = sim.connections();
    // Exactly two connections are made: mode 10001 for commands first, then mode 10002 for
    // subscriptions.
    ASSERT_EQ(2u, connections.size());
    EXPECT_EQ(10001, connections[0].mode) << "the command connection comes first";
    EXPECT_EQ(10002, connections[1].mode);
    EXPECT_EQ(sim_service::own_process_id(), connections[0].process_id);
    EXPECT_NE(connections[0].client_id, connections[1].client_id);

    const std::vector<sim_service::request> requests = sim.requests();
    // Connecting sends a single request, tag 2. It carries the client name and the subscription
    // connection's client id, and uses transaction id 1.
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(2, requests[0].tag);
    EXPECT_EQ(connections[0].id, requests[0].connection) << "requests go on the command connection";
    EXPECT_EQ("korvi-ktp://test-device", requests[0].client_name);
    EXPECT_EQ(connections[1].client_id, requests[0].client_id) << "the subscription connection's client id";
    EXPECT_EQ(1, requests[0].transaction_id);
    EXPECT_TRUE(services_is_connected(context));
}

TEST_F(services_fixture, FeatureSetsGateTheRequests) {
    struct {
        std::vector<int> flags;
        std::vector<int> features;  // services_feature_t set
    } cases[] = {
        {{}, {}},
        {{1}, {SERVICES_FEATURE_HEAD_POSE}},
        {{4, 5, 6, 7, 11, 12}, {}},
        {{2, 9}, {SERVICES_FEATURE_DISPLAY_INFO, SERVICES_FEATURE_DEVICE_LIST_CHANGES}},
        {kAllFlags, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        // Each case starts from no client: the old one is torn down, the simulator drops its
        // connections, and the client reconnects with the case's flags.
        services_term(context);
        sim.close_all();
        // For example, flags {2, 9} give only display info and device list changes, while flags 4,
        // 5, 6, 7, 11 and 12 give no feature at all.
        connect(c.flags);
        for (int f = 0; f < SERVICES_FEATURE_COUNT; ++f) {
            const bool expected = std::find(c.features.begin(), c.features.end(), f) != c.features.end();
            EXPECT_EQ(expected, services_supports_feature(context, (services_feature_t)f)) << "feature " << f;
        }
        // Feature value 7 is unsupported in every case, even with all flags.
        EXPECT_FALSE(services_supports_feature(context, (services_feature_t)7));

        // Each request without its capability sends nothing.
        const size_t before = sim.requests().size();
        korvi_display_info_t info{};
        // A single started stream, used by the stream status request below.
        const int32_t started[] = {FCSP_STREAM_GAZE_DATA};
        struct {
            services_feature_t feature;
            std::function<services_error_t()> call;
        } requests[] = {
            {SERVICES_FEATURE_HEAD_POSE, [&] { return services_headpose_start(context); }},
            {SERVICES_FEATURE_DISPLAY_INFO, [&] { return services_get_display_info(context, &info); }},
            {SERVICES_FEATURE_STREAM_STATUS,
             [&] { return services_notify_stream_status(context, started, 1, nullptr, 0); }},
            {SERVICES_FEATURE_DEVICE_LISTING, [&] { return services_device_list_change_stop(context); }},
            {SERVICES_FEATURE_FW_UPGRADE, [&] { return services_set_fw_upgrade_allowed(context, true); }},
            {SERVICES_FEATURE_DEVICE_LIST_CHANGES, [&] { return services_device_list_change_start(context); }},
            {SERVICES_FEATURE_STATISTICS, [&] { return services_send_statistics(context, "a", "b"); }},
        };
        size_t refused = 0;
        for (const auto& r : requests) {
            // Only requests whose feature is missing are called, and each must answer
            // NOT_SUPPORTED.
            if (services_supports_feature(context, r.feature)) continue;
            EXPECT_EQ(SERVICES_ERROR_NOT_SUPPORTED, r.call()) << "feature " << r.feature;
            ++refused;
        }
        // An unchanged request count shows that no refused request reached the service.
        EXPECT_EQ(before, sim.requests().size());
        // A refused stream status notification logs nothing, so it is added back. With no flags,
        // all seven are refused: six logged lines plus one makes seven.
        EXPECT_EQ(refused, count_lines("SERVICES_ERROR_NOT_SUPPORTED") +
                               (services_supports_feature(context, SERVICES_FEATURE_STREAM_STATUS) ? 0 : 1))
            << "every refusal but the stream status notification is logged";
        // Clears the log so the next case counts only its own refusals.
        lines.clear();
    }
}

TEST_F(services_connected, EachRequestGetsItsReply) {
    // Readiness 9 on the second device tests the cap at 7.
    sim.set_devices({device("korvi-ktp://KORVI-one", 3), device("korvi-ktp://KORVI-two", 9)});
    connect(kAllFlags);

    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_headpose_start(context));
    // The subscribed flag follows a successful start and stop.
    EXPECT_EQ(1, context->head_pose_subscribed);
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_headpose_stop(context));
    EXPECT_EQ(0, context->head_pose_subscribed);
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_device_list_change_start(context));
    EXPECT_EQ(1, context->device_list_changes_subscribed);
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_device_list_change_stop(context));
    EXPECT_EQ(0, context->device_list_changes_subscribed);

    // Without the platform's display lookup the answer is not available and
    // the output stays as it was.
    korvi_display_info_t info;
    // Filling the output with 0x5a makes an untouched result recognisable: 0x5a in the first name
    // byte and 0x5a5a5a5a in `value_1`.
    std::memset(&info, 0x5a, sizeof info);
    EXPECT_EQ(SERVICES_ERROR_NOT_AVAILABLE, services_get_display_info(context, &info));
    EXPECT_EQ(0x5a, (unsigned char)info.name[0]);
    EXPECT_EQ(0x5a5a5a5a, info.value_1);

    std::vector<korvi_enumerated_device_t> listed;
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_list_devices(context, collect_device, &listed));
    ASSERT_EQ(2u, listed.size());
    EXPECT_STREQ("korvi-ktp://KORVI-one", listed[0].text_0);
    EXPECT_STREQ("serial", listed[0].text_1);
    // The 200-character field 5 comes back cut to 119 characters.
    EXPECT_EQ(std::string(119, 'f'), listed[0].text_5);
    EXPECT_EQ(3, listed[0].readiness);
    EXPECT_EQ(7, listed[1].readiness) << "readiness above 7 becomes 7";

    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_set_fw_upgrade_allowed(context, true));
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_send_statistics(context, "first", "second"));
    // 99 is a stream value the client has no wire value for.
    const int32_t started[] = {FCSP_STREAM_GAZE_DATA, 99};
    const int32_t stopped[] = {FCSP_STREAM_HEAD_POSE};
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_notify_stream_status(context, started, 2, stopped, 1));

    const std::vector<sim_service::request> r = sim.requests();
    // Ten requests in all, counting the initialisation. Their transaction ids run 1 to 10, one new
    // id per request.
    ASSERT_EQ(10u, r.size());
    const uint8_t tags[] = {2, 4, 6, 33, 35, 9, 16, 38, 50, 26};
    for (size_t i = 0; i < sizeof tags; ++i) {
        EXPECT_EQ(tags[i], r[i].tag) << i;
        EXPECT_EQ((int32_t)i + 1, r[i].transaction_id) << "one new transaction id per request";
    }
    // The last three requests are the firmware permission, the statistics and the stream status.
    EXPECT_EQ(1, r[7].allowed);
    EXPECT_EQ("first", r[8].text_1);
    EXPECT_EQ("second", r[8].text_2);
    // The expected wire lists are {4, 0} for the two started streams and {13} for the stopped one.
    EXPECT_EQ((std::vector<int32_t>{4, 0}), r[9].started);
    EXPECT_EQ((std::vector<int32_t>{13}), r[9].stopped);
    EXPECT_EQ(1u, count_lines("SERVICES_ERROR_NOT_AVAILABLE")) << "only the display information failed";
    // Every line the client logged uses SERVICES_LOG_LEVEL.
    for (int32_t level : levels) EXPECT_EQ(SERVICES_LOG_LEVEL, level);
}

TEST_F(services_connected, OperationErrorsBecomeServicesErrors) {
    connect(kAllFlags);
    struct {
        int32_t operation_error;
        services_error_t expected;
    } map[] = {
        {1, SERVICES_ERROR_UNKNOWN},           {2, SERVICES_ERROR_NOT_SUPPORTED},
        {3, SERVICES_ERROR_CONNECTION_FAILED}, {4, SERVICES_ERROR_ALREADY_SUBSCRIBED},
        {5, SERVICES_ERROR_NOT_SUBSCRIBED},    {6, SERVICES_ERROR_NOT_SUPPORTED},
        {7, SERVICES_ERROR_OPERATION_FAILED},  {9, SERVICES_ERROR_UNKNOWN},
    };
    for (const auto& m : map) {
        // The service answers every tag-4 request with this operation error.
        sim.set_error(4, m.operation_error);
        EXPECT_EQ(m.expected, services_headpose_start(context)) << m.operation_error;
        EXPECT_EQ(0, context->head_pose_subscribed) << "a refused start subscribes nothing";
        // The conversion function gives the same mapping as the request path.
        EXPECT_EQ(m.expected, services_error_from_fcsp_op_error(m.operation_error));
    }
    // Tag 38 is the firmware upgrade permission, answered with error 7.
    sim.set_error(38, 7);
    EXPECT_EQ(SERVICES_ERROR_OPERATION_FAILED, services_set_fw_upgrade_allowed(context, false));
    EXPECT_NE(0u, count_lines("SERVICES_ERROR_OPERATION_FAILED"));

    // A reply of kind invalid operation becomes NOT_SUPPORTED, and a reply of unknown kind becomes
    // UNEXPECTED_MESSAGE_TYPE.
    sim.queue(sim_service::reply::invalid_operation);
    EXPECT_EQ(SERVICES_ERROR_NOT_SUPPORTED, services_send_statistics(context, "a", "b"));
    sim.queue(sim_service::reply::unknown_kind);
    EXPECT_EQ(SERVICES_ERROR_UNEXPECTED_MESSAGE_TYPE, services_send_statistics(context, "a", "b"));
    EXPECT_TRUE(services_is_connected(context)) << "a refusal is no broken connection";
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_send_statistics(context, "a", "b"));

    // A failed initialisation is no service at all.
    services_term(context);
    // Error 3 on the initialisation request maps to CONNECTION_FAILED elsewhere, but a failing
    // `init` reports NOT_AVAILABLE.
    sim.set_error(2, 3);
    EXPECT_EQ(SERVICES_ERROR_NOT_AVAILABLE, init());
    // After a failed init, no feature is supported.
    EXPECT_FALSE(services_supports_feature(context, SERVICES_FEATURE_HEAD_POSE));
}

TEST_F(services_connected, ServiceThatNeverAnswersTimesOut) {
    connect(kAllFlags);
    struct {
        sim_service::reply how;
        const char* what;
    } cases[] = {
        {sim_service::reply::none, "no answer"},
        {sim_service::reply::wrong_id, "answer under another transaction id"},
    };
    for (const auto& c : cases) {
        // A missing reply and a reply under a foreign transaction id both end as a timeout.
        sim.queue(c.how);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SERVICES_ERROR_SERVICE_NO_RESPONSE, services_headpose_stop(context)) << c.what;
        // The client waits at least 2.9 seconds before giving up.
        EXPECT_GE(seconds_since(start), 2.9) << c.what;
        // A timeout does not count as a lost connection.
        EXPECT_TRUE(services_is_connected(context)) << c.what;
    }
    // Only the foreign-id case logs UNEXPECTED_TRANSACTION_ID.
    EXPECT_EQ(1u, count_lines("SERVICES_ERROR_UNEXPECTED_TRANSACTION_ID")) << "the foreign answer is noted";
    // After both timeouts, the next request gets its own reply rather than one left over.
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_headpose_stop(context)) << "later requests are not one behind";
}

TEST_F(services_connected, LateReplyIsSkippedAndDoesNotPutLaterRequestsBehind) {
    connect(kAllFlags);
    // A reply delayed 3300 ms arrives after the client has already given up.
    sim.set_late_ms(3300);
    sim.queue(sim_service::reply::late);
    EXPECT_EQ(SERVICES_ERROR_SERVICE_NO_RESPONSE, services_headpose_start(context));
    ASSERT_TRUE(sim.wait_for_late_replies());

    // The late answer (success) now waits in front of the next one (failure).
    sim.set_error(4, 4);
    // ALREADY_SUBSCRIBED rather than success shows that the late success was skipped by its
    // transaction id.
    EXPECT_EQ(SERVICES_ERROR_ALREADY_SUBSCRIBED, services_headpose_start(context));
    sim.set_error(4, 0);
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_headpose_start(context));

    // A stale reply and the right one in one chunk.
    sim.queue(sim_service::reply::stale_then_right);
    // The stale reply is skipped and the right one, NOT_SUBSCRIBED, is taken from the same chunk.
    sim.set_error(6, 5);
    EXPECT_EQ(SERVICES_ERROR_NOT_SUBSCRIBED, services_headpose_stop(context));
}

TEST_F(services_connected, RepliesSplitOrMergedAcrossReads) {
    connect(kAllFlags);
    // A reply split across reads is assembled before its result is taken.
    sim.queue(sim_service::reply::split);
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_headpose_start(context));

    // The reply and the first bytes of another frame: done at once, with the
    // reply's result; the rest of the other frame is skipped later.
    sim.queue(sim_service::reply::with_next_partial);
    sim.set_error(6, 7);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SERVICES_ERROR_OPERATION_FAILED, services_headpose_stop(context));
    // Under 2.5 seconds shows that the request did not wait out the timeout.
    EXPECT_LT(seconds_since(start), 2.5);
    sim.set_error(6, 0);
    // Once the partial frame's remainder has arrived, the next stop still gets its own reply.
    ASSERT_TRUE(sim.wait_for_late_replies());
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_headpose_stop(context));
    EXPECT_TRUE(services_is_connected(context));
}

TEST_F(services_connected, GarbageFromTheServiceEndsTheConnectionUntilReconnected) {
    connect(kAllFlags);
    ASSERT_EQ(SERVICES_ERROR_NO_ERROR, services_headpose_start(context));
    // A frame with a bad magic ends in PROTOCOL and drops the connection.
    sim.queue(sim_service::reply::bad_magic);
    EXPECT_EQ(SERVICES_ERROR_PROTOCOL, services_send_statistics(context, "a", "b"));
    EXPECT_FALSE(services_is_connected(context));

    // No more waiting on a dead connection, and no more lines about it.
    const size_t lines_before = line_count();
    const size_t requests_before = sim.requests().size();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SERVICES_ERROR_CONNECTION_FAILED, services_send_statistics(context, "a", "b"));
    const int32_t started[] = {1};
    EXPECT_EQ(SERVICES_ERROR_CONNECTION_FAILED, services_notify_stream_status(context, started, 1, nullptr, 0));
    // Both requests fail in under a second, log nothing new and send nothing.
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_EQ(lines_before, line_count());
    EXPECT_EQ(requests_before, sim.requests().size());
    EXPECT_EQ(1u, count_lines("SERVICES_ERROR_CONNECTION_FAILED")) << "the loss is logged once";

    // Reconnection renews the head pose subscription by itself.
    ASSERT_EQ(SERVICES_ERROR_NO_ERROR, services_reconnect(context));
    EXPECT_TRUE(services_is_connected(context));
    EXPECT_EQ(1, context->head_pose_subscribed);
    const std::vector<sim_service::request> r = sim.requests();
    ASSERT_EQ(requests_before + 2, r.size());
    EXPECT_EQ(2, r[requests_before].tag);
    EXPECT_EQ(4, r[requests_before + 1].tag);
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_send_statistics(context, "a", "b"));
}

TEST_F(services_connected, ServiceGoingAwayIsNoticedAndLoggedOnce) {
    connect(kAllFlags);
    // Waits until the simulator sees the subscription connection, so each cause hits a live
    // subscriber.
    ASSERT_TRUE(sim.wait_for_subscribers(1));
    struct {
        const char* what;
        std::function<void()> cause;
        std::function<services_error_t()> notice;
    } cases[] = {
        {"closed while a request waits", [&] { sim.queue(sim_service::reply::close); },
         [&] { return services_headpose_start(context); }},
        {"closed between requests", [&] { sim.close_all(); }, [&] { return services_headpose_start(context); }},
        {"closed under the subscription reader", [&] { sim.close_all(); },
         [&] {
             services_receivers_t r = device_receivers();
             services_error_t e = SERVICES_ERROR_NO_ERROR;
             // Up to 200 wait-and-process passes, stopping at the first result other than
             // NO_ERROR.
             for (int i = 0; i < 200 && e == SERVICES_ERROR_NO_ERROR; ++i) {
                 bool timed_out = false;
                 services_wait_for_subscriptions(context, 10000, &timed_out);
                 e = services_process_subscriptions(context, &r);
             }
             return e;
         }},
    };
    for (const auto& c : cases) {
        lines.clear();
        c.cause();
        // Gives the close time to reach the client before it is noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(SERVICES_ERROR_CONNECTION_FAILED, c.notice()) << c.what;
        EXPECT_FALSE(services_is_connected(context)) << c.what;
        // Everything after the first notice is quiet.
        services_receivers_t r = device_receivers();
        EXPECT_EQ(SERVICES_ERROR_CONNECTION_FAILED, services_process_subscriptions(context, &r)) << c.what;
        EXPECT_EQ(SERVICES_ERROR_CONNECTION_FAILED, services_headpose_stop(context)) << c.what;
        // No transport is lent from a lost client.
        EXPECT_EQ(nullptr, services_acquire_subscription_transport(context)) << c.what;
        EXPECT_EQ(1u, count_lines("SERVICES_ERROR_CONNECTION_FAILED")) << c.what;
        // Reconnects and waits for the new subscriber before the next case.
        ASSERT_EQ(SERVICES_ERROR_NO_ERROR, services_reconnect(context)) << c.what;
        ASSERT_TRUE(sim.wait_for_subscribers(1));
    }
}

TEST_F(services_connected, HeadPosePushesReachTheDevice) {
    connect(kAllFlags);
    ASSERT_TRUE(sim.wait_for_subscribers(1));
    auto pose_frame = [](uint8_t tag, uint32_t high, uint32_t low, int32_t validity) {
        // Fields 0 and 1 hold the timestamp halves. The validity fields 8 and 10 are written only
        // when validity is not 1.
        wire_peer::table t;
        t.add_u32(0, high).add_u32(1, low).add_f32(2, 10.0f).add_f32(7, -1.0f);
        if (validity != 1) t.add_i32(8, validity).add_i32(10, validity);
        return wire_peer::frame_message(0, tag, t);
    };
    // Two frames, tags 8 and 49, in one buffer, so one write carries two poses.
    std::vector<uint8_t> merged = pose_frame(8, 0, 5, 1);
    const std::vector<uint8_t> second = pose_frame(49, 0, 6, 2);
    merged.insert(merged.end(), second.begin(), second.end());

    struct {
        const char* what;
        std::vector<uint8_t> bytes;
        sim_service::push_mode mode;
        size_t count;
    } cases[] = {
        {"one frame", pose_frame(8, 1, 2, 1), sim_service::push_mode::whole, 1},
        {"split byte by byte", pose_frame(8, 1, 2, 0), sim_service::push_mode::one_byte_at_a_time, 1},
        {"two frames in one write", merged, sim_service::push_mode::whole, 2},
        {"hand-written second generation", sim_service::hand_written_head_pose_v2(), sim_service::push_mode::whole, 1},
    };
    for (const auto& c : cases) {
        // The poses are cleared for each case, so `poses[0]` after the loop comes from the last,
        // hand-written frame.
        poses.clear();
        ASSERT_TRUE(sim.push(c.bytes, c.mode)) << c.what;
        // Pumps the subscription reader with the device's receivers until the case's pose count is
        // reached.
        EXPECT_TRUE(pump(device_receivers(), [&] { return poses.size() >= c.count; })) << c.what;
        ASSERT_EQ(c.count, poses.size()) << c.what;
    }
    // The hand-written frame: halves 1 and 2, position validity 0, z 0.
    EXPECT_EQ(4294967298LL, poses[0].timestamp_us);
    EXPECT_EQ(1.5f, poses[0].position[0]);
    EXPECT_EQ(0, poses[0].position_validity);
    EXPECT_EQ(1, poses[0].rotation_validity[0]);
    EXPECT_EQ(0, poses[0].rotation_validity[2]);
    EXPECT_EQ(0u, count_lines("SERVICES_ERROR_PROTOCOL")) << "a split frame is not a protocol error";
}

TEST_F(services_connected, PushValuesAndWhoReceivesThem) {
    connect(kAllFlags);
    ASSERT_TRUE(sim.wait_for_subscribers(1));
    wire_peer::table pose;
    // Wire field 8 is set to 2 and field 9 to 0.
    pose.add_u32(0, 1).add_u32(1, 2).add_i32(8, 2).add_i32(9, 0);
    ASSERT_TRUE(sim.push(wire_peer::frame_message(0, 8, pose)));
    ASSERT_TRUE(pump(device_receivers(), [&] { return !poses.empty(); }));
    EXPECT_EQ(4294967298LL, poses[0].timestamp_us);
    EXPECT_EQ(0, poses[0].position_validity) << "only the wire value 1 is valid";
    EXPECT_EQ(0, poses[0].rotation_validity[0]);
    EXPECT_EQ(1, poses[0].rotation_validity[1]);

    // A device list change reaches an engine object; for a device it is dropped.
    wire_peer::table change;
    // Value 9, a 300-character address, change 1 and readiness 12. The client cuts the address to
    // 255 characters and reduces readiness to 7.
    change.add_u32(1, 9).add_text(2, std::string(300, 'a')).add_i32(3, 1).add_i32(4, 12);
    ASSERT_TRUE(sim.push(wire_peer::frame_message(0, 37, change)));
    poses.clear();
    // The pose pushed after the change arrives only after the change has been read, so an empty
    // change list here shows that the device receivers dropped it.
    ASSERT_TRUE(sim.push(wire_peer::frame_message(0, 8, pose)));
    ASSERT_TRUE(pump(device_receivers(), [&] { return !poses.empty(); }));
    EXPECT_TRUE(changes.empty());
    ASSERT_TRUE(sim.push(wire_peer::frame_message(0, 37, change)));
    // The same change reaches the engine's receivers.
    ASSERT_TRUE(pump(engine_receivers(), [&] { return !changes.empty(); }));
    EXPECT_EQ(9, changes[0].value);
    EXPECT_EQ(std::string(255, 'a'), changes[0].address);
    EXPECT_EQ(1, changes[0].change);
    EXPECT_EQ(7, changes[0].readiness);

    // What is no subscription message is refused.
    struct {
        uint8_t tag;
        services_error_t expected;
    } refused[] = {{1, SERVICES_ERROR_NOT_SUPPORTED}, {5, SERVICES_ERROR_UNEXPECTED_MESSAGE_TYPE}};
    for (const auto& r : refused) {
        ASSERT_TRUE(sim.push(wire_peer::frame_message(0, r.tag, wire_peer::table())));
        services_receivers_t receivers = device_receivers();
        services_error_t result = SERVICES_ERROR_NO_ERROR;
        // Passes continue until the pushed frame is read and refused, up to 500 times.
        for (int i = 0; i < 500 && result == SERVICES_ERROR_NO_ERROR; ++i) {
            bool timed_out = false;
            services_wait_for_subscriptions(context, 20000, &timed_out);
            result = services_process_subscriptions(context, &receivers);
        }
        EXPECT_EQ(r.expected, result) << (int)r.tag;
    }
}

TEST_F(services_connected, LentTransportKeepsTheReaderOut) {
    connect(kAllFlags);
    ASSERT_TRUE(sim.wait_for_subscribers(1));
    transport_t* lent = services_acquire_subscription_transport(context);
    ASSERT_NE(nullptr, lent);
    // The transport lent is the context's own subscription transport.
    EXPECT_EQ(context->subscription_transport, lent);
    EXPECT_EQ(nullptr, services_acquire_subscription_transport(context)) << "lent once at a time";

    ASSERT_TRUE(sim.push(sim_service::hand_written_head_pose_v2()));
    // The device's wait sees the data on the lent transport...
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(&lent, 1, 5000000, nullptr));
    // ...while the reader stays out and leaves it there.
    services_receivers_t receivers = device_receivers();
    // While the transport is lent, processing reports NO_ERROR and reads nothing.
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_process_subscriptions(context, &receivers));
    EXPECT_TRUE(poses.empty());
    services_release_subscription_transport(context);
    services_release_subscription_transport(context);  // a second release changes nothing
    // After release, the pose left on the transport is read.
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_process_subscriptions(context, &receivers));
    EXPECT_EQ(1u, poses.size());
}

// A service that keeps sending cannot hold the pump thread: every pose read
// makes the service send the next at once, yet one pass ends after
// SERVICES_PROCESS_BATCH reads and the passes after it read on.
TEST_F(services_connected, ChattyServiceCannotHoldThePass) {
    connect(kAllFlags);
    ASSERT_TRUE(sim.wait_for_subscribers(1));
    struct chatty_t {
        sim_service* sim;
        size_t received;
    } chatty = {&sim, 0};
    const size_t kSent = 1000;
    services_receivers_t receivers = {&chatty,
                                      [](void* user, const head_pose_data_t*) {
                                          chatty_t* c = static_cast<chatty_t*>(user);
                                          // Each received pose makes the service send another,
                                          // until 1000 have been received.
                                          if (++c->received < 1000)
                                              c->sim->push(sim_service::hand_written_head_pose_v2());
                                      },
                                      nullptr, nullptr};
    ASSERT_TRUE(sim.push(sim_service::hand_written_head_pose_v2()));
    bool timed_out = false;
    // Waits until the first pose is readable before the single pass.
    ASSERT_EQ(SERVICES_ERROR_NO_ERROR, services_wait_for_subscriptions(context, 5000000, &timed_out));
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_process_subscriptions(context, &receivers));
    EXPECT_GE(chatty.received, 1u);
    EXPECT_LE(chatty.received, size_t(SERVICES_PROCESS_BATCH)) << "one pass read on while data kept coming";
    // Later passes read on until all 1000 poses have been received.
    EXPECT_TRUE(pump(receivers, [&] { return chatty.received >= kSent; }));
    EXPECT_EQ(kSent, chatty.received);
}

TEST_F(services_connected, WaitingForSubscriptions) {
    connect(kAllFlags);
    ASSERT_TRUE(sim.wait_for_subscribers(1));
    bool timed_out = false;
    // With no data, the wait still returns NO_ERROR. `timed_out` is its only sign.
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_wait_for_subscriptions(context, 20000, &timed_out));
    EXPECT_TRUE(timed_out);
    ASSERT_TRUE(sim.push(sim_service::hand_written_head_pose_v2()));
    timed_out = false;
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_wait_for_subscriptions(context, 5000000, &timed_out));
    EXPECT_FALSE(timed_out);
}

TEST_F(services_connected, ReconnectionRenewsActiveSubscriptions) {
    connect(kAllFlags);
    ASSERT_EQ(SERVICES_ERROR_NO_ERROR, services_headpose_start(context));
    ASSERT_EQ(SERVICES_ERROR_NO_ERROR, services_device_list_change_start(context));
    sim.close_all();
    // The new connection advertises only flags 1 and 9.
    sim.set_capabilities({1, 9});
    const size_t before = sim.requests().size();
    ASSERT_EQ(SERVICES_ERROR_NO_ERROR, services_reconnect(context));
    const std::vector<sim_service::request> r = sim.requests();
    // Three requests: initialisation, the head pose start (4) and the device list change start
    // (33), both renewed because both subscriptions were wanted.
    ASSERT_EQ(before + 3, r.size());
    EXPECT_EQ(2, r[before].tag);
    EXPECT_EQ(4, r[before + 1].tag);
    EXPECT_EQ(33, r[before + 2].tag);
    EXPECT_EQ(1, context->head_pose_subscribed);
    EXPECT_EQ(1, context->device_list_changes_subscribed);
    EXPECT_FALSE(services_supports_feature(context, SERVICES_FEATURE_STATISTICS)) << "capabilities are replaced";
    const std::vector<sim_service::connection> c = sim.connections();
    // Four connections, two for each connect. `c[3]` is the new subscription connection.
    ASSERT_EQ(4u, c.size());
    EXPECT_EQ(c[3].client_id, r[before].client_id) << "the new subscription connection's id";

    // A renewal that fails fails the reconnection.
    sim.set_error(33, 7);
    // Error 7 on tag 33 fails the renewal, and with it the whole reconnection.
    EXPECT_EQ(SERVICES_ERROR_CONNECTION_FAILED, services_reconnect(context));
    EXPECT_NE(0u, count_lines("device_list_change_start"));
}

// A failed renewal leaves the client lost with its subscriptions still
// wanted, so that the next reconnection renews them instead of the
// subscription staying silently dead behind a client that looks connected.
TEST_F(services_connected, FailedRenewalIsRetriedByTheNextReconnection) {
    connect(kAllFlags);
    ASSERT_EQ(SERVICES_ERROR_NO_ERROR, services_headpose_start(context));
    // The head pose start is refused during the renewal, so the reconnection fails.
    sim.set_error(4, 7);
    EXPECT_EQ(SERVICES_ERROR_CONNECTION_FAILED, services_reconnect(context));
    EXPECT_FALSE(services_is_connected(context)) << "the head-pose subscription is dead";
    EXPECT_EQ(1, context->head_pose_subscribed) << "still wanted";

    sim.set_error(4, 0);
    const size_t before = sim.requests().size();
    // With the error removed, the next reconnection renews the still-wanted subscription.
    ASSERT_EQ(SERVICES_ERROR_NO_ERROR, services_reconnect(context));
    EXPECT_TRUE(services_is_connected(context));
    const std::vector<sim_service::request> r = sim.requests();
    ASSERT_EQ(before + 2, r.size());
    EXPECT_EQ(2, r[before].tag) << "initialisation";
    EXPECT_EQ(4, r[before + 1].tag) << "the head-pose subscription renewed";
}

TEST_F(services_fixture, WithoutAServiceTheClientIsTornDown) {
    sim.stop();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SERVICES_ERROR_NOT_AVAILABLE, init());
    // Init gives up in under five seconds when no service answers.
    EXPECT_LT(seconds_since(start), 5.0);
    EXPECT_NE(0u, count_lines("SERVICES_ERROR_NOT_AVAILABLE"));
    // A failed init leaves no command transport and no mutex behind.
    EXPECT_EQ(nullptr, context->command_transport);
    EXPECT_EQ(nullptr, context->command_mutex);
    EXPECT_FALSE(services_is_connected(context));
    // With no client, requests are NOT_SUPPORTED, unlike the CONNECTION_FAILED returned after a
    // lost connection.
    EXPECT_EQ(SERVICES_ERROR_NOT_SUPPORTED, services_headpose_start(context));
    const int32_t started[] = {1};
    EXPECT_EQ(SERVICES_ERROR_NOT_SUPPORTED, services_notify_stream_status(context, started, 1, nullptr, 0));
    services_receivers_t receivers = device_receivers();
    // Processing subscriptions without a client reports NO_ERROR.
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_process_subscriptions(context, &receivers));
    EXPECT_EQ(nullptr, services_acquire_subscription_transport(context));
    EXPECT_EQ(SERVICES_ERROR_CONNECTION_FAILED, services_reconnect(context));
    EXPECT_EQ(SERVICES_ERROR_NOT_AVAILABLE, services_clear_callback_buffers(context));
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_term(context));
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_term(context)) << "teardown twice is harmless";
}

TEST_F(services_connected, ClearCallbackBuffersIsNeverAvailable) {
    connect(kAllFlags);
    EXPECT_EQ(SERVICES_ERROR_NOT_AVAILABLE, services_clear_callback_buffers(context));
    // The call is logged exactly once.
    EXPECT_EQ(1u, count_lines("services_clear_callback_buffers"));
}

TEST(services_errors, NamesAndUnknownValues) {
    EXPECT_STREQ("SERVICES_ERROR_NO_ERROR", string_from_services_error(SERVICES_ERROR_NO_ERROR));
    EXPECT_STREQ("SERVICES_ERROR_INTERNAL", string_from_services_error(SERVICES_ERROR_INTERNAL));
    // An unknown value prints in hexadecimal: 13 becomes 0xd.
    EXPECT_STREQ("Undefined services error (0xd).", string_from_services_error((services_error_t)13));
}

// Requests, the subscription reader with its lending, and reconnections run
// at once from three threads, as the engine's task and pump threads do: no
// deadlock, and no data race for the sanitizers to find.
TEST_F(services_connected, RequestsPumpAndReconnectionRunTogether) {
    connect(kAllFlags);
    ASSERT_TRUE(sim.wait_for_subscribers(1));
    std::atomic<bool> done{false};
    // Like the engine's pump thread, it borrows the transport, waits on it for up to 2000,
    // releases it, then processes subscriptions.
    std::thread pump_thread([&] {
        services_receivers_t receivers = device_receivers();
        while (!done) {
            if (transport_t* lent = services_acquire_subscription_transport(context)) {
                transport_wait(&lent, 1, 2000, nullptr);
                services_release_subscription_transport(context);
            }
            services_process_subscriptions(context, &receivers);
        }
    });
    std::thread pusher([&] {
        // Fifty pushes, 2 ms apart, to keep the reader busy.
        for (int i = 0; i < 50 && !done; ++i) {
            sim.push(sim_service::hand_written_head_pose_v2());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Twenty head pose starts with a reconnection after every fifth, at i = 4, 9, 14 and 19, all
    // on the test thread.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_headpose_start(context)) << i;
        if (i % 5 == 4) {
            EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_reconnect(context)) << i;
        }
    }
    done = true;
    // Both threads are joined before teardown.
    pusher.join();
    pump_thread.join();
    services_term(context);  // takes both mutexes while nothing else runs
}
