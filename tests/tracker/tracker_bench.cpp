// Benchmark of the wire-protocol tracker against the simulated device over
// loopback:
//  - throughput: gaze samples per second through tracker_process_data while
//    the device sends as fast as the connection takes them;
//  - latency: time from the device's send to the receive callback at 1200 Hz
//    (median and 99th percentile).
// The device clock runs on the same monotonic clock as the host here, so the
// sample's own time stamp is its send time.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "sim_device.h"
#include "tracker.h"

namespace {

int64_t monotonic_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct sink {
    uint64_t count = 0;
    int64_t first_us = 0;
    int64_t last_us = 0;
    std::vector<int64_t> latencies;
    bool keep_latency = false;
};

int on_gaze(void* user, const tracker_gaze_data_t* gaze) {
    sink* s = static_cast<sink*>(user);
    const int64_t now = monotonic_us();
    if (!s->count) s->first_us = now;
    s->last_us = now;
    ++s->count;
    if (s->keep_latency) s->latencies.push_back(now - gaze->timestamp_us);
    return 1;
}

struct alignas(TRACKER_MEMORY_ALIGNMENT) tracker_memory {
    unsigned char bytes[TRACKER_MEMORY_SIZE];
};

// Streams `samples` gaze samples at `rate` (0: as fast as possible) and pumps
// them the way the engine does. False when the run did not complete.
bool run(uint32_t rate, uint64_t samples, sink& s) {
    sim::options o;
    o.address = "127.0.1.90";
    o.clock_offset_us = 0;
    sim::device device(o);
    device.set_stream(1, {true, rate, samples, true});
    if (!device.start()) return false;
    tracker_config_t config;
    memset(&config, 0, sizeof config);
    snprintf(config.url, sizeof config.url, "%s", device.url().c_str());
    config.user_data = &s;
    config.receive_gaze_data = on_gaze;
    std::unique_ptr<tracker_memory> memory(new tracker_memory);
    tracker_t* tracker = nullptr;
    if (tracker_create(&tracker, &config, nullptr, nullptr, memory->bytes, sizeof memory->bytes, nullptr, nullptr) !=
            TRACKER_ERROR_NO_ERROR ||
        tracker_gaze_start(tracker) != TRACKER_ERROR_NO_ERROR)
        return false;
    const int64_t give_up = monotonic_us() + 120 * 1000000LL;
    while (s.count < samples && monotonic_us() < give_up) {
        tracker_time_out_info_t info;
        tracker_wait_for_data(tracker, 100000, &info, nullptr);
        tracker_process_data(tracker);
    }
    tracker_destroy(tracker);
    device.stop();
    return s.count == samples;
}

int64_t percentile(std::vector<int64_t> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main() {
    const uint64_t throughput_samples = 300000;
    sink fast;
    if (!run(0, throughput_samples, fast)) {
        fprintf(stderr, "throughput run incomplete: %llu samples\n", (unsigned long long)fast.count);
        return 1;
    }
    const double seconds = double(fast.last_us - fast.first_us) / 1e6;
    printf("throughput: %llu gaze samples in %.3f s = %.0f samples/s\n", (unsigned long long)fast.count, seconds,
           double(fast.count) / seconds);

    const uint64_t latency_samples = 6000;  // 5 s at 1200 Hz
    sink paced;
    paced.keep_latency = true;
    paced.latencies.reserve(latency_samples);
    if (!run(1200, latency_samples, paced)) {
        fprintf(stderr, "latency run incomplete: %llu samples\n", (unsigned long long)paced.count);
        return 1;
    }
    printf("latency at 1200 Hz over %zu samples: median %lld us, 99th percentile %lld us, max %lld us\n",
           paced.latencies.size(), (long long)percentile(paced.latencies, 0.5),
           (long long)percentile(paced.latencies, 0.99), (long long)percentile(paced.latencies, 1.0));
    return 0;
}
