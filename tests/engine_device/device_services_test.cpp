// The device with a simulated engine service in the program's namespace.
#include "device_test_support.h"

#include "service_protocol.h"
#include "sim_service.h"

using namespace device_test;

namespace {

// Adds a simulated engine service to the device fixture. SetUp creates the API context before the
// service starts, and TearDown destroys the device and the API before the service stops, so the
// service outlives every device created with start.
class DeviceServicesTest : public device_fixture {
protected:
    sim_service service;
    void SetUp() override {
        device_fixture::SetUp();
        // The capabilities are set before the service starts, so they are in place for the first
        // device that connects to it.
        service.set_capabilities({1, 2, 3});
        ASSERT_TRUE(service.start());
    }
    void TearDown() override {
        device_fixture::TearDown();
        service.stop();
    }
    // Keeps only the requests that name at least one started or stopped stream. Other requests the
    // device sends to the service are left out, so the indexes the tests check count status
    // reports alone.
    std::vector<sim_service::request> status_reports() {
        std::vector<sim_service::request> reports;
        for (const sim_service::request& r : service.requests())
            if (!r.started.empty() || !r.stopped.empty()) reports.push_back(r);
        return reports;
    }
};

// Expects three reports: the gaze stream started, stopped once across two failed reconnects, and
// started again when a reconnect succeeds.
TEST_F(DeviceServicesTest, ReconnectionReannouncesRunningStreamsAndReportsAFailureOnce) {
    start("127.0.6.40");
    ASSERT_TRUE(device->services_connected);
    gaze_sink sink;
    subscribe_gaze(device, DEVICE_SLOT_GAZE_DATA, any(&gaze_sink::on_gaze), &sink);
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, notify_stream_started(device, FCSP_STREAM_GAZE_DATA));
    // Connections are refused before the open ones close, so neither of the next two reconnects
    // can find a fresh connection.
    sim->set_refuse_connections(true);
    sim->close_connections();
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, korvi_device_reconnect(device));
    EXPECT_EQ(KORVI_ERROR_CONNECTION_FAILED, korvi_device_reconnect(device));
    sim->set_refuse_connections(false);
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_reconnect(device));
    // The test waits for at least three reports, then requires exactly three, so a second stopped
    // report from the repeated failure fails the count if it has arrived by then.
    ASSERT_TRUE(eventually([&] { return status_reports().size() >= 3; }));
    const std::vector<sim_service::request> reports = status_reports();
    ASSERT_EQ(3u, reports.size());
    EXPECT_EQ(std::vector<int32_t>{FCSP_STREAM_GAZE_DATA}, reports[0].started);
    EXPECT_EQ(std::vector<int32_t>{FCSP_STREAM_GAZE_DATA}, reports[1].stopped) << "once for two failures";
    EXPECT_EQ(std::vector<int32_t>{FCSP_STREAM_GAZE_DATA}, reports[2].started);
    unsubscribe_gaze(device, DEVICE_SLOT_GAZE_DATA);
}

TEST_F(DeviceServicesTest, ServiceClosingMidStreamIsReportedOnceAndGazeGoesOn) {
    start("127.0.6.41", [](sim::device& d) { d.set_stream(1, {true, 120, 0, false}); });
    ASSERT_TRUE(device->services_connected);
    gaze_sink sink;
    subscribe_gaze(device, DEVICE_SLOT_GAZE_DATA, any(&gaze_sink::on_gaze), &sink);
    pump_thread pump(device);
    ASSERT_TRUE(eventually([&] { return sink.size() >= 20; }));
    // The log is cleared here so the bound of six lines covers only what the service's loss
    // produces.
    log.clear();
    service.close_all();
    const size_t after_close = sink.size();
    // 120 more records after the close show that gaze delivery does not depend on the service.
    ASSERT_TRUE(eventually([&] { return sink.size() >= after_close + 120; }));
    pump.stop();
    EXPECT_LE(pump.failures(), 1u) << "the loss fails one pass at most";
    EXPECT_LE(log.lines().size(), 6u) << "a bounded number of lines, not two per pass";
    unsubscribe_gaze(device, DEVICE_SLOT_GAZE_DATA);
}

TEST_F(DeviceServicesTest, RunningStreamsAreListedInTheServiceOrder) {
    start("127.0.6.42");
    auto nothing = any(+[](const korvi_gaze_data_t*, void*) {});
    subscribe(device, DEVICE_SLOT_IMAGE, nothing, nullptr);
    subscribe(device, DEVICE_SLOT_HEAD_POSE, nothing, nullptr);
    subscribe(device, DEVICE_SLOT_GAZE_POINT, nothing, nullptr);  // no gaze consumer counted: not listed
    // The first call is checked for its started list and the second for its stopped list. Gaze
    // point appears only in the second, after subscribe_gaze has counted a gaze consumer.
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, notify_current_streams_status(device, true));
    subscribe_gaze(device, DEVICE_SLOT_GAZE_DATA, nothing, nullptr);
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, notify_current_streams_status(device, false));
    ASSERT_TRUE(eventually([&] { return status_reports().size() >= 2; }));
    const std::vector<sim_service::request> reports = status_reports();
    // The slots were set as image, head pose, gaze point, gaze data, yet the second list puts gaze
    // point and gaze data between image and head pose, so the order comes from the service, not
    // from subscription.
    EXPECT_EQ((std::vector<int32_t>{FCSP_STREAM_IMAGE, FCSP_STREAM_HEAD_POSE}), reports[0].started);
    EXPECT_EQ(
        (std::vector<int32_t>{FCSP_STREAM_IMAGE, FCSP_STREAM_GAZE_POINT, FCSP_STREAM_GAZE_DATA, FCSP_STREAM_HEAD_POSE}),
        reports[1].stopped);
    unsubscribe_gaze(device, DEVICE_SLOT_GAZE_DATA);
    // A null callback clears each remaining slot. The gaze slot was cleared by unsubscribe_gaze,
    // which also lowers the gaze count.
    for (device_slot_t slot : {DEVICE_SLOT_IMAGE, DEVICE_SLOT_HEAD_POSE, DEVICE_SLOT_GAZE_POINT})
        subscribe(device, slot, nullptr, nullptr);
}

}  // namespace
