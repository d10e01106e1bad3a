// Benchmark of the wire-protocol tracker against the simulated device over
// loopback:
//  - throughput: gaze samples per second through tracker_process_data while
//    the device sends as fast as the connection takes them;
//  - the system calls per sample of the pump at 20 kHz;
//  - latency: time from the device's send to the receive callback at 1200 Hz
//    (median, 99th percentile, maximum and samples later than 20 ms), alone
//    and while another thread makes a device request every 300 ms, as a
//    script does while a stream runs.
// The device clock runs on the same monotonic clock as the host here, so the
// sample's own time stamp is its send time.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_call_counts.h"
#include "sim_device.h"
#include "tracker.h"

namespace {

int64_t monotonic_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct sink {
    bench_call_counts calls;
    std::atomic<uint64_t> count{0};
    int64_t first_us = 0;
    int64_t last_us = 0;
    std::vector<int64_t> latencies;
    bool keep_latency = false;
};

int on_gaze(void* user, const tracker_gaze_data_t* gaze) {
    sink* s = static_cast<sink*>(user);
    const int64_t now = monotonic_us();
    if (!s->count) {
        s->first_us = now;
        s->calls.begin();
    }
    s->last_us = now;
    ++s->count;
    if (s->keep_latency) s->latencies.push_back(now - gaze->timestamp_us);
    return 1;
}

struct alignas(TRACKER_MEMORY_ALIGNMENT) tracker_memory {
    unsigned char bytes[TRACKER_MEMORY_SIZE];
};

// Makes a device request every `period` on a thread of its own until stopped.
class requester {
public:
    requester(tracker_t* tracker, std::chrono::milliseconds period) {
        thread_ = std::thread([this, tracker, period] {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!changed_.wait_for(lock, period, [this] { return stop_; })) {
                lock.unlock();
                tracker_device_info_t info;
                if (tracker_get_device_info(tracker, &info) != TRACKER_ERROR_NO_ERROR) ++failed;
                ++made;
                lock.lock();
            }
        });
    }
    ~requester() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    std::atomic<int> made{0};
    std::atomic<int> failed{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::thread thread_;
};

// Streams `samples` gaze samples at `rate` (0: as fast as possible) and pumps
// them the way the engine does, with the engine's 100 ms pump time-out; with
// `request_every_ms` above 0 another thread makes a device request that
// often. False when the run did not complete.
bool run(uint32_t rate, uint64_t samples, sink& s, int request_every_ms = 0) {
    sim::options o;
    o.address = "127.0.1.90";
    o.clock_offset_us = 0;
    sim::device device(o);
    sim::stream_plan plan{true, rate, samples, true};
    plan.write_together = rate == 0;  // a flood: the device must outpace the host
    device.set_stream(1, plan);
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
    {
        std::unique_ptr<requester> requests;
        if (request_every_ms > 0) requests.reset(new requester(tracker, std::chrono::milliseconds(request_every_ms)));
        while (s.count < samples && monotonic_us() < give_up) {
            tracker_time_out_info_t info;
            tracker_wait_for_data(tracker, 100000, &info, nullptr);
            tracker_process_data(tracker);
        }
        s.calls.end();
        if (requests) {
            printf("  %d requests made, %d failed\n", requests->made.load(), requests->failed.load());
        }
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

int main(int argc, char** argv) {
    // "throughput": only the throughput figure.
    const bool throughput_only = argc > 1 && strcmp(argv[1], "throughput") == 0;
    const uint64_t throughput_samples = 300000;
    sink fast;
    if (!run(0, throughput_samples, fast)) {
        fprintf(stderr, "throughput run incomplete: %llu samples\n", (unsigned long long)fast.count);
        return 1;
    }
    const double seconds = double(fast.last_us - fast.first_us) / 1e6;
    printf("throughput: %llu gaze samples in %.3f s = %.0f samples/s, ", (unsigned long long)fast.count, seconds,
           double(fast.count) / seconds);
    fast.calls.print(fast.count);
    printf("\n");
    if (throughput_only) return 0;

    // Paced at 20 kHz, where each wake of the pump finds a sample or a few.
    sink paced_fast;
    const uint64_t paced_fast_samples = 60000;  // 3 s at 20 kHz
    if (!run(20000, paced_fast_samples, paced_fast)) {
        fprintf(stderr, "20 kHz run incomplete: %llu samples\n", (unsigned long long)paced_fast.count);
        return 1;
    }
    printf("at 20 kHz over %llu samples: ", (unsigned long long)paced_fast.count);
    paced_fast.calls.print(paced_fast.count);
    printf("\n");

    const uint64_t latency_samples = 6000;  // 5 s at 1200 Hz
    for (const int request_every_ms : {0, 300}) {
        sink paced;
        paced.keep_latency = true;
        paced.latencies.reserve(latency_samples);
        if (request_every_ms) printf("with a device request every %d ms on another thread:\n", request_every_ms);
        if (!run(1200, latency_samples, paced, request_every_ms)) {
            fprintf(stderr, "latency run incomplete: %llu samples\n", (unsigned long long)paced.count);
            return 1;
        }
        const size_t late = size_t(
            std::count_if(paced.latencies.begin(), paced.latencies.end(), [](int64_t us) { return us > 20000; }));
        printf(
            "latency at 1200 Hz over %zu samples: median %lld us, 99th percentile %lld us, max %lld us, "
            "%zu later than 20 ms; ",
            paced.latencies.size(), (long long)percentile(paced.latencies, 0.5),
            (long long)percentile(paced.latencies, 0.99), (long long)percentile(paced.latencies, 1.0), late);
        paced.calls.print(paced.count);
        printf("\n");
    }
    return 0;
}
