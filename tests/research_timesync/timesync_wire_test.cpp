// Time synchronisation through the whole layer against a simulated eye tracker
// on 127.0.39.x whose time synchronisation replies come late for a while, as
// they do on a host so busy that the threads sending and receiving them wait
// for a core.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_streams.h"
#include "sim_device.h"
#include "test_wait.h"
#include "timesync_packages.h"

namespace {

const uint32_t kGazeStream = 1;
// A reply this late or later was delayed by the test.
const int64_t kLateUs = 50000;

struct gaze_t {
    int64_t device_time_stamp;
    int64_t system_time_stamp;
};

// What the subscribers were handed, copied on the layer's threads.
struct delivered_t {
    std::mutex mutex;
    std::vector<gaze_t> gaze;
    std::vector<KorviNyrTimeSynchronizationData> packages;
    std::vector<std::string> lines;
};
delivered_t delivered;

void on_gaze(KorviNyrGazeData* data, void*) {
    std::lock_guard<std::mutex> lock(delivered.mutex);
    delivered.gaze.push_back({data->device_time_stamp, data->system_time_stamp});
}

void on_package(KorviNyrTimeSynchronizationData* package, void*) {
    std::lock_guard<std::mutex> lock(delivered.mutex);
    delivered.packages.push_back(*package);
}

void on_log(int64_t, KorviNyrLogSource, int32_t, const char* message) {
    std::lock_guard<std::mutex> lock(delivered.mutex);
    delivered.lines.push_back(message);
}

int64_t round_trip(const KorviNyrTimeSynchronizationData& p) {
    return p.system_response_time_stamp - p.system_request_time_stamp;
}

class TimesyncWire : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(delivered.mutex);
            delivered.gaze.clear();
            delivered.packages.clear();
            delivered.lines.clear();
        }
        korvi_nyr_logging_subscribe(on_log);
    }
    void TearDown() override {
        if (initialized) {
            EXPECT_EQ(korvi_nyr_terminate(), 0);
        }
        korvi_nyr_logging_unsubscribe();
        device.reset();
    }

    size_t package_count() {
        std::lock_guard<std::mutex> lock(delivered.mutex);
        return delivered.packages.size();
    }
    size_t gaze_count() {
        std::lock_guard<std::mutex> lock(delivered.mutex);
        return delivered.gaze.size();
    }

    std::unique_ptr<sim::device> device;
    bool initialized = false;
};

// While gaze streams at 1200 Hz, the replies of a stretch of exchanges come
// 50 to 400 ms late. Such packages are handed to the time synchronisation
// subscribers as they came, but they must not move the fit: converted time
// stamps stay within the round-trip noise of the packages of ordinary round
// trip (their midpoints are off by at most half a round trip) of the device
// clock's true mapping, and never fall.
TEST_F(TimesyncWire, LateRepliesStayOutOfTheFit) {
    sim::options o;
    o.address = "127.0.39.1";
    device = std::make_unique<sim::device>(o);
    sim::stream_plan gaze;
    gaze.rate_hz = 1200;
    device->set_stream(kGazeStream, gaze);
    ASSERT_TRUE(device->start());
    ASSERT_EQ(korvi_nyr_initialize(), 0);
    initialized = true;
    KorviNyrEyeTracker* tracker = nullptr;
    ASSERT_EQ(korvi_nyr_get_eyetracker(device->url().c_str(), &tracker), 0);
    ASSERT_EQ(korvi_nyr_subscribe_to_time_synchronization_data(tracker, on_package, nullptr), 0);
    ASSERT_EQ(korvi_nyr_subscribe_to_gaze_data(tracker, on_gaze, nullptr), 0);

    // A model of a few packages, and gaze converted through it.
    ASSERT_TRUE(wait_until([&] { return package_count() >= 4 && gaze_count() >= 100; }, 60000));
    size_t first_checked;
    {
        std::lock_guard<std::mutex> lock(delivered.mutex);
        first_checked = delivered.gaze.size();
    }

    // Five synchronisations' worth of late replies, then ordinary ones until
    // five more packages came.
    const size_t before_stretch = package_count();
    sim::timesync_faults late;
    late.late_replies = 15;
    late.late_ms = {50, 400, 120, 300, 80, 250, 200};
    device->set_timesync(late);
    ASSERT_TRUE(wait_until(
        [&] {
            std::lock_guard<std::mutex> lock(delivered.mutex);
            size_t late_packages = 0, after = 0;
            for (size_t i = before_stretch; i < delivered.packages.size(); ++i) {
                if (round_trip(delivered.packages[i]) >= kLateUs)
                    ++late_packages, after = 0;
                else if (late_packages > 0)
                    ++after;
            }
            return late_packages >= 3 && after >= 5;
        },
        120000));

    std::vector<gaze_t> samples;
    std::vector<KorviNyrTimeSynchronizationData> packages;
    {
        std::lock_guard<std::mutex> lock(delivered.mutex);
        samples.assign(delivered.gaze.begin() + long(first_checked), delivered.gaze.end());
        packages = delivered.packages;
    }
    ASSERT_GE(samples.size(), 100u);
    int64_t ordinary = 0;  // the longest ordinary round trip
    for (const KorviNyrTimeSynchronizationData& p : packages)
        if (round_trip(p) < kLateUs) ordinary = std::max(ordinary, round_trip(p));
    // Half the longest ordinary round trip bounds a midpoint's error, and the
    // fit carried forward past its newest package at most five times that
    // (timesync_packages.h); the late packages must add nothing to it.
    const double bound = converted_time_stamp_bound_us(ordinary);
    double worst = 0;
    size_t fell = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const gaze_t& s = samples[i];
        worst = std::max(worst, std::fabs(double(s.system_time_stamp - device->monotonic_at(s.device_time_stamp))));
        if (i > 0 && s.device_time_stamp >= samples[i - 1].device_time_stamp &&
            s.system_time_stamp < samples[i - 1].system_time_stamp)
            ++fell;
    }
    EXPECT_LT(worst, bound) << "longest ordinary round trip " << ordinary << " us, " << packages.size() << " packages, "
                            << samples.size() << " samples";
    EXPECT_EQ(fell, 0u);
    std::lock_guard<std::mutex> lock(delivered.mutex);
    size_t left_out = 0;
    for (const std::string& line : delivered.lines) left_out += line.find("left out of the fit") != std::string::npos;
    EXPECT_GE(left_out, 3u);
}

}  // namespace
