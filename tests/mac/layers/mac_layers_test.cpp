// The research layer over the macOS bodies (the stand-in build): what it finds
// and how it keeps time where macOS differs from Linux. Device services are
// socket files found by listing the socket folder (each test's own working
// folder in this build), DNS-SD answers come through the run loop of the
// discovery thread, and the system time stamp is the time of day. Simulated
// eye trackers listen on 127.0.8.2x.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "eyetracker_browser.h"
#include "korvi_api.h"
#include "korvi_enumeration.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_lifecycle.h"
#include "sim_device.h"
#include "standin_cf.h"
#include "standin_mach.h"

namespace {

bool eventually(const std::function<bool()>& condition, int timeout_ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

std::string property(KorviNyrEyeTracker* eyetracker, int32_t index) {
    char buffer[KORVI_NYR_PROPERTY_BUFFER_SIZE] = {};
    EXPECT_EQ(korvi_nyr_get_property(eyetracker, index, buffer), KORVI_NYR_STATUS_OK);
    return buffer;
}

// Addresses of the trackers the layer lists as connected.
std::vector<std::string> connected_addresses() {
    KorviNyrEyeTracker* found[8] = {};
    int32_t count = 0;
    if (korvi_nyr_find_all_eyetrackers(found, 8, &count) != KORVI_NYR_STATUS_OK) return {};
    std::vector<std::string> addresses;
    for (int32_t i = 0; i < count && i < 8; ++i) addresses.push_back(property(found[i], KORVI_NYR_PROPERTY_ADDRESS));
    return addresses;
}

std::unique_ptr<sim::device> start_sim(sim::options options, const std::string& serial) {
    std::unique_ptr<sim::device> device(new sim::device(options));
    device->with_state([&](sim::device_state& state) { state.info[0] = serial; });
    if (!device->start()) return nullptr;
    return device;
}

// A socket file of the working folder: listening (the descriptor is kept) or
// left behind by a service that is gone.
int socket_file(const std::string& name, bool listening) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, name.data(), name.size());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && listen(fd, 4) != 0)) {
        if (fd >= 0) close(fd);
        return -1;
    }
    if (!listening) {
        close(fd);
        return 0;
    }
    return fd;
}

bool is_socket_file(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

class MacLayers : public ::testing::Test {
protected:
    void SetUp() override {
        standin_cf::reset();
        baseline_objects_ = standin_cf::counts().live_objects;
    }
    void TearDown() override {
        korvi_nyr_terminate();
        const standin_cf::counts_t counts = standin_cf::counts();
        EXPECT_EQ(counts.browsers_searching, 0) << "stopping discovery stops every search";
        EXPECT_EQ(counts.live_objects, baseline_objects_) << "the browser released everything it made";
        EXPECT_EQ(counts.blocking_resolves, 0);
        EXPECT_EQ(counts.nested_runs, 0);
        EXPECT_EQ(standin_mach::rights_held(), 0) << "every Mach port right taken was given back";
        EXPECT_EQ(standin_mach::bad_releases(), 0);
    }

    int baseline_objects_ = 0;
};

// Enumeration lists the listening "KORVI-" socket files of the folder; the
// layer connects to the one device service there over its socket file. A
// socket file nobody listens on, a plain file and a listener of another
// name are not devices.
TEST_F(MacLayers, ListeningSocketFilesAreFoundAndReached) {
    sim::options options;
    options.address = "127.0.8.20";
    options.local_name = "KORVI-mac-one";
    std::unique_ptr<sim::device> device = start_sim(options, "MAC-LOCAL");
    ASSERT_TRUE(device);
    ASSERT_TRUE(is_socket_file("KORVI-mac-one")) << "the device service is a socket file of the working folder";
    ASSERT_EQ(socket_file("KORVI-mac-stale", false), 0);
    std::ofstream("KORVI-mac-plain") << "not a socket\n";
    const int other = socket_file("other-service", true);
    ASSERT_GE(other, 0);

    // The engine's enumeration of local sockets lists the listening one only.
    korvi_api_t* api = nullptr;
    ASSERT_EQ(korvi_api_create(&api, nullptr, nullptr), KORVI_ERROR_NO_ERROR);
    std::vector<std::string> urls;
    EXPECT_EQ(
        korvi_enumerate_local_device_urls_ex(
            api, [](const char* url, void* seen) { static_cast<std::vector<std::string>*>(seen)->push_back(url); },
            &urls, 8),
        KORVI_ERROR_NO_ERROR);
    EXPECT_EQ(urls, std::vector<std::string>{"korvi-ktp://KORVI-mac-one"});
    korvi_api_destroy(api);

    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    ASSERT_TRUE(eventually([] { return connected_addresses().size() == 1; }));
    EXPECT_EQ(connected_addresses(), std::vector<std::string>{"korvi-ktp://KORVI-mac-one"});
    KorviNyrEyeTracker* eyetracker = nullptr;
    ASSERT_EQ(korvi_nyr_get_eyetracker("korvi-ktp://KORVI-mac-one", &eyetracker), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(property(eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER), "MAC-LOCAL");
    // Nothing else was taken for a device, however long discovery runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(connected_addresses().size(), 1u);
    close(other);
}

// A tracker announced on the network is resolved on the discovery thread's
// run loop and reached at its IPv4 address; a withdrawal does not drop a
// tracker that still answers.
TEST_F(MacLayers, AnnouncedTrackersAreFoundThroughTheRunLoopBrowser) {
    sim::options options;
    options.address = "127.0.8.21";
    std::unique_ptr<sim::device> device = start_sim(options, "MAC-DNSSD");
    ASSERT_TRUE(device);
    standin_cf::announce({zeroconf_service_types[0], "mac-tracker", {"fe80::21", "127.0.8.21"}, 1});

    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    ASSERT_TRUE(eventually([] { return connected_addresses().size() == 1; }));
    EXPECT_EQ(connected_addresses(), std::vector<std::string>{"vam-tcp://127.0.8.21"});
    const standin_cf::counts_t counts = standin_cf::counts();
    EXPECT_GE(counts.searches_started, ZEROCONF_SERVICE_TYPE_COUNT) << "one search per service type";
    EXPECT_GE(counts.resolves_started, 1);

    standin_cf::withdraw(zeroconf_service_types[0], "mac-tracker");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(connected_addresses(), std::vector<std::string>{"vam-tcp://127.0.8.21"});
}

// The system time stamp is the time of day on macOS (the monotonic clock on
// Linux): it lies within seconds of gettimeofday, and far from the time since
// boot.
TEST_F(MacLayers, SystemTimeStampIsTheTimeOfDay) {
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    int64_t stamp = 0;
    ASSERT_EQ(korvi_nyr_get_system_time_stamp(&stamp), KORVI_NYR_STATUS_OK);
    timeval day;
    gettimeofday(&day, nullptr);
    timespec boot;
    clock_gettime(CLOCK_MONOTONIC, &boot);
    const int64_t day_us = int64_t(day.tv_sec) * 1000000 + day.tv_usec;
    const int64_t boot_us = int64_t(boot.tv_sec) * 1000000 + boot.tv_nsec / 1000;
    EXPECT_LT(std::llabs(stamp - day_us), 5000000LL);
    EXPECT_GT(std::llabs(stamp - boot_us), 86400LL * 1000000) << "not the monotonic clock";
}

}  // namespace
