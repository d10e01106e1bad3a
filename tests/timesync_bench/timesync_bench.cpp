// timesync_bench [seconds]: the research layer's time synchronisation against
// a simulated eye tracker whose clock runs with a large offset and 50 ppm
// drift, gaze at 1200 Hz. Prints, for the same samples, the rms and maximum
// error of the converted system time stamps against the simulator's true
// clock next to the error of the engine's own system time stamps (its offset
// estimate), and the samples the order check dropped. Default 60 s.
//
// The path is the layer's own: subscription list, stream pump, periodic
// synchronisation on the tracker's task thread, gaze order check and
// conversion, with a stand-in eye tracker object (no discovery, no
// connection check). Started as root it enters a network namespace of its
// own (engine devices open the engine service's fixed endpoint).

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvi_nyr_stream_pump.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_time_synchronization.h"
#include "sim_device.h"
#include "standin_tracker.h"
#include "test_stream_module.h"

namespace {

constexpr const char* kAddress = "127.0.31.200";
constexpr int64_t kOffsetUs = 987654321000LL;  // about 11 days ahead
constexpr double kDriftPpm = 50.0;
constexpr uint32_t kRateHz = 1200;
constexpr double kWarmUpSeconds = 2.0;  // samples before this are not counted

bool enter_own_network() {
    if (geteuid() != 0) return false;
    if (unshare(CLONE_NEWNET) != 0) return false;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

struct error_sum {
    double squares = 0;
    double worst = 0;
    double sum = 0;
    uint64_t count = 0;
    void add(double error) {
        squares += error * error;
        sum += error;
        worst = std::max(worst, std::fabs(error));
        ++count;
    }
    double rms() const { return count ? std::sqrt(squares / double(count)) : 0; }
    double mean() const { return count ? sum / double(count) : 0; }
};

struct collector {
    const sim::device* device = nullptr;
    int64_t counting_from_us = 0;  // monotonic
    std::mutex mutex;
    error_sum converted, engine;
    uint64_t samples = 0;
};

void on_sample(const void* record, void* user_data) {
    const auto* sample = static_cast<const test_stream::sample_t*>(record);
    collector* c = static_cast<collector*>(user_data);
    const int64_t truth = c->device->monotonic_at(sample->device_time_stamp);
    std::lock_guard<std::mutex> lock(c->mutex);
    ++c->samples;
    if (truth < c->counting_from_us) return;
    c->converted.add(double(sample->system_time_stamp - truth));
    c->engine.add(double(sample->engine_system_time_stamp - truth));
}

const sim::device* package_device = nullptr;
bool print_packages = false;

// With -v: each stored package, its round trip and how far its midpoint lies
// from the true time of its device time stamp.
void on_package(KorviNyrEyeTracker*, const KorviNyrTimeSynchronizationData* p) {
    if (!print_packages) return;
    const int64_t mid = (p->system_request_time_stamp + p->system_response_time_stamp) / 2;
    std::printf("package: round trip %lld us, midpoint - true %lld us\n",
                static_cast<long long>(p->system_response_time_stamp - p->system_request_time_stamp),
                static_cast<long long>(mid - package_device->monotonic_at(p->device_time_stamp)));
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "-v") == 0) {
        print_packages = true;
        ++arg;
    }
    const double seconds = arg < argc ? std::atof(argv[arg]) : 60.0;
    if (!(seconds > kWarmUpSeconds)) {
        std::fprintf(stderr, "usage: timesync_bench [-v] [seconds > %.0f]\n", kWarmUpSeconds);
        return 2;
    }
    if (!enter_own_network()) std::fprintf(stderr, "timesync_bench: staying in this network namespace\n");

    sim::options o;
    o.address = kAddress;
    o.clock_offset_us = kOffsetUs;
    o.clock_drift_ppm = kDriftPpm;
    sim::device device(o);
    device.set_stream(1, {true, kRateHz, 0, false});
    if (!device.start()) {
        std::fprintf(stderr, "timesync_bench: cannot listen on %s\n", kAddress);
        return 1;
    }
    korvi_api_t* api = nullptr;
    KorviNyrEyeTracker eyetracker;
    if (time_synchronization_initialize() != KORVI_NYR_STATUS_OK || stream_pump_initialize() != KORVI_NYR_STATUS_OK ||
        subscription_initialize() != KORVI_NYR_STATUS_OK || !test_stream::initialize() ||
        korvi_api_create(&api, nullptr, nullptr) != KORVI_ERROR_NO_ERROR ||
        (eyetracker.queue = korvi_tasks_context_create()) == nullptr) {
        std::fprintf(stderr, "timesync_bench: the research modules did not start\n");
        return 1;
    }
    eyetracker.api = api;
    package_device = &device;
    time_synchronization_set_package_sink(on_package);
    eyetracker.url = device.url();
    collector c;
    c.device = &device;
    c.counting_from_us = sim::device::monotonic_us() + int64_t(kWarmUpSeconds * 1e6);
    const uint64_t dropped_before = time_synchronization_gaze_time_stamps_dropped_total();
    const int trips_before = device.timesync_requests();
    if (test_stream::subscribe(test_stream::gaze, &eyetracker, on_sample, &c) != KORVI_NYR_STATUS_OK) {
        std::fprintf(stderr, "timesync_bench: cannot subscribe\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    test_stream::unsubscribe(test_stream::gaze, &eyetracker, on_sample);
    standin::lose_connection(&eyetracker);
    subscription_destroy(&eyetracker);
    korvi_tasks_context_destroy(eyetracker.queue);
    korvi_api_destroy(api);
    const uint64_t dropped = time_synchronization_gaze_time_stamps_dropped_total() - dropped_before;
    const int trips = device.timesync_requests() - trips_before;
    test_stream::terminate();
    subscription_terminate();
    stream_pump_terminate();
    time_synchronization_terminate();
    device.stop();

    std::lock_guard<std::mutex> lock(c.mutex);
    std::printf("timesync_bench: %.0f s, gaze %u Hz, device clock offset %lld us, drift %.0f ppm\n", seconds, kRateHz,
                static_cast<long long>(kOffsetUs), kDriftPpm);
    std::printf("samples delivered %llu, counted after %.0f s warm-up %llu, round trips %d\n",
                static_cast<unsigned long long>(c.samples), kWarmUpSeconds,
                static_cast<unsigned long long>(c.converted.count), trips);
    std::printf("%-34s %12s %12s %12s\n", "error against the true clock (us)", "rms", "max", "mean");
    std::printf("%-34s %12.1f %12.1f %12.1f\n", "research time synchronisation", c.converted.rms(), c.converted.worst,
                c.converted.mean());
    std::printf("%-34s %12.1f %12.1f %12.1f\n", "engine's own offset", c.engine.rms(), c.engine.worst, c.engine.mean());
    std::printf("rms ratio research / engine: %.3f\n", c.engine.rms() > 0 ? c.converted.rms() / c.engine.rms() : 0.0);
    std::printf("samples dropped by the order check: %llu\n", static_cast<unsigned long long>(dropped));
    size_t left_out = 0;
    for (const std::string& line : standin::log_lines())
        left_out += line.find("left out of the fit") != std::string::npos;
    std::printf("packages left out of the fit (round trip far above the recent ones): %zu\n", left_out);
    std::printf("goal rms <= 20 us: %s\n", c.converted.count && c.converted.rms() <= 20.0 ? "met" : "not met");
    return 0;
}
