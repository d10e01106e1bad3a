// Benchmark of the engine device against the simulated eye tracker over
// loopback, with a pump thread written like the research layer's (wait for
// callbacks, then process them) and a gaze-data callback:
//  - throughput: gaze samples per second while the device sends as fast as
//    it can, beside the tracker-only figure (tracker_process_data into a
//    receive callback) measured in the same run, as a ratio; ring drops;
//  - latency from the device's send to the callback at 1200 Hz, alone and
//    while another thread makes a device request every 10 ms;
//  - the pump thread's CPU time per second while no data flows, for a
//    wire-protocol device and for a plug-in device.
// Run it in a network namespace of its own (tests/in_netns.sh): the
// device looks for the engine service at its fixed endpoint.

#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_call_counts.h"
#include "device.h"
#include "korvi.h"
#include "plugin_control.h"
#include "sim_device.h"

namespace {

plugin_control_t g_control;

}  // namespace

extern "C" plugin_control_t* plugin_test_control(void) { return &g_control; }

namespace {

// Samples are stamped with the simulator's own clock, so sink::take can subtract a sample's device
// time stamp from it directly; device_options sets the simulator's clock offset to 0.
int64_t monotonic_us() { return sim::device::monotonic_us(); }

// Measures only the CPU time used by the calling thread, in microseconds. For example, 2 s plus
// 500000 ns gives 2000500. It must be called on the pumping thread itself to measure that thread.
int64_t thread_cpu_us() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Collects arrival times for one run. first_us and last_us bound the span that rate_of divides by,
// and latencies are kept only when keep_latency is set.
struct sink {
    bench_call_counts calls;
    std::atomic<uint64_t> count{0};
    int64_t first_us = 0;
    int64_t last_us = 0;
    std::vector<int64_t> latencies;
    bool keep_latency = false;

    void take(int64_t device_time) {
        const int64_t now = monotonic_us();
        // The first sample starts the call counting. The runners call calls.end() after their
        // loops, so the counted span runs from when data starts flowing, not from setup.
        if (!count) {
            first_us = now;
            calls.begin();
        }
        last_us = now;
        if (keep_latency) latencies.push_back(now - device_time);
        ++count;
    }
};

// The engine's gaze callback: user is the sink that subscribe registered, and latency is measured
// against the device time stamp.
void on_engine_gaze(const korvi_gaze_data_t* gaze, void* user) {
    static_cast<sink*>(user)->take(gaze->device_time_stamp);
}

// The tracker-only callback feeds the same sink with the tracker's own time stamp, and it returns
// 1 every time.
int on_tracker_gaze(void* user, const tracker_gaze_data_t* gaze) {
    static_cast<sink*>(user)->take(gaze->timestamp_us);
    return 1;
}

/* Sums the records the device reports dropped. */
struct drop_log {
    std::mutex mutex;
    uint64_t dropped = 0;
    // Only log lines that match the pattern, with both a count and a stream name, add to the
    // total; all other text is ignored. For example, "process_callbacks: 12 gaze records dropped"
    // adds 12. %31s keeps the name within stream's 32 bytes.
    static void sink(void* user, korvi_log_level_t, const char* text) {
        drop_log* self = static_cast<drop_log*>(user);
        unsigned count = 0;
        char stream[32];
        if (sscanf(text, "process_callbacks: %u %31s records dropped", &count, stream) == 2) {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->dropped += count;
        }
    }
};

// Every run gets its own simulator at a separate loopback address, given by main.
sim::options device_options(const char* address) {
    sim::options o;
    o.address = address;
    o.clock_offset_us = 0;
    return o;
}

// Owns one API handle and one device handle. The destructor frees whichever of them is non-null,
// the device first.
struct engine {
    drop_log drops;
    korvi_api_t* api = nullptr;
    korvi_device_t* device = nullptr;

    // The custom log routes the device's messages into drops. The device is created only if the
    // API was created first, because && stops at the first failure.
    bool create(const std::string& url) {
        const korvi_custom_log_t log = {&drops, drop_log::sink};
        return korvi_api_create(&api, nullptr, &log) == KORVI_ERROR_NO_ERROR &&
               korvi_device_create(api, url.c_str(), &device) == KORVI_ERROR_NO_ERROR;
    }
    ~engine() {
        if (device) korvi_device_destroy(device);
        if (api) korvi_api_destroy(api);
    }
    // Registers on_engine_gaze with the sink and raises the gaze demand, under the device's
    // api_mutex. create must have succeeded first, since device is dereferenced.
    void subscribe(sink* s) {
        sif_mutex_lock(device->api_mutex);
        device_set_slot(device, DEVICE_SLOT_GAZE_DATA, reinterpret_cast<device_any_callback_t>(on_engine_gaze), s);
        increment_need_gaze(device);
        sif_mutex_unlock(device->api_mutex);
    }
};

/* The research layer's pump until `done` or the give-up time. */
template <typename Done>
void pump(korvi_device_t* device, Done done, int64_t seconds) {
    // Each pass waits for callbacks on this one device and then processes them. done is checked
    // before each wait, and the loop stops at the deadline even if done never becomes true.
    const int64_t give_up = monotonic_us() + seconds * 1000000;
    korvi_device_t* devices[1] = {device};
    while (!done() && monotonic_us() < give_up) {
        korvi_wait_for_callbacks(nullptr, 1, devices);
        korvi_device_process_callbacks(device);
    }
}

// rate 0 means a flood. The order is: start the simulator, create the engine, start the optional
// requester, subscribe, then pump on its own thread for up to 120 s.
bool engine_run(const char* address, uint32_t rate, uint64_t samples, sink& s, uint64_t* dropped,
                bool requests_beside) {
    sim::device device(device_options(address));
    sim::stream_plan plan{true, rate, samples, true};
    plan.write_together = rate == 0;  // a flood: the device must outpace the host
    device.set_stream(1, plan);
    if (!device.start()) return false;
    engine e;
    if (!e.create(device.url())) return false;
    std::atomic<bool> stop{false};
    std::thread requester;
    if (requests_beside) {
        // Every 10 ms, takes the same api_mutex that subscribe uses and reads the device info, so
        // the pump runs while lock traffic competes with it.
        requester = std::thread([&] {
            while (!stop) {
                sif_mutex_lock(e.device->api_mutex);
                tracker_device_info_t info;
                tracker_get_device_info(e.device->tracker, &info);
                sif_mutex_unlock(e.device->api_mutex);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    e.subscribe(&s);
    std::thread pumping([&] {
        pump(
            e.device, [&] { return s.count >= samples; }, 120);
    });
    pumping.join();
    // Call counting stops as soon as pumping ends, before the requester is stopped and joined.
    s.calls.end();
    stop = true;
    if (requester.joinable()) requester.join();
    std::lock_guard<std::mutex> lock(e.drops.mutex);
    *dropped = e.drops.dropped;
    // Reported drops count toward completion. For example, 299000 delivered plus 1000 dropped out
    // of 300000 still returns true.
    return s.count + e.drops.dropped >= samples;
}

// A buffer with the size and alignment the tracker asks for, passed to tracker_create as its
// working memory.
struct alignas(TRACKER_MEMORY_ALIGNMENT) tracker_memory {
    unsigned char bytes[TRACKER_MEMORY_SIZE];
};

// The baseline run: the same flood stream read straight through the tracker API, with no engine
// involved. It succeeds only if exactly `samples` arrive, since nothing counts drops here.
bool tracker_run(const char* address, uint64_t samples, sink& s) {
    sim::device device(device_options(address));
    sim::stream_plan plan{true, 0, samples, true};
    plan.write_together = true;
    device.set_stream(1, plan);
    if (!device.start()) return false;
    tracker_config_t config;
    memset(&config, 0, sizeof config);
    // snprintf copies the URL truncated to config.url and always terminates it.
    snprintf(config.url, sizeof config.url, "%s", device.url().c_str());
    config.user_data = &s;
    config.receive_gaze_data = on_tracker_gaze;
    std::unique_ptr<tracker_memory> memory(new tracker_memory);
    tracker_t* tracker = nullptr;
    if (tracker_create(&tracker, &config, nullptr, nullptr, memory->bytes, sizeof memory->bytes, nullptr, nullptr) !=
            TRACKER_ERROR_NO_ERROR ||
        tracker_gaze_start(tracker) != TRACKER_ERROR_NO_ERROR)
        return false;
    const int64_t give_up = monotonic_us() + 120 * 1000000LL;
    while (s.count < samples && monotonic_us() < give_up) {
        tracker_time_out_info_t info;
        // Each wait lasts at most 100000 us (100 ms) before the data is processed and the loop
        // conditions are checked again.
        tracker_wait_for_data(tracker, 100000, &info, nullptr);
        tracker_process_data(tracker);
    }
    s.calls.end();
    // The tracker is destroyed before memory's unique_ptr releases the buffer it worked in.
    tracker_destroy(tracker);
    return s.count == samples;
}

/* CPU time per second of a pump thread over an idle device. */
double idle_pump_cpu_percent(const std::string& url) {
    // No slot is subscribed and done never becomes true, so the pump idles for the full 3 s.
    // Returns -1 if creation fails or no wall time passed. For example, 15000 us of CPU over
    // 3000000 us of wall time gives 0.5.
    engine e;
    if (!e.create(url)) return -1;
    int64_t cpu = 0, wall = 0;
    std::thread pumping([&] {
        const int64_t cpu_start = thread_cpu_us();
        const int64_t start = monotonic_us();
        pump(
            e.device, [] { return false; }, 3);
        cpu = thread_cpu_us() - cpu_start;
        wall = monotonic_us() - start;
    });
    pumping.join();
    return wall > 0 ? 100.0 * double(cpu) / double(wall) : -1;
}

int64_t percentile(std::vector<int64_t> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Arrivals per second over the span from the first to the last arrival. For example, 300000
// samples over 2.5 s gives 120000.
double rate_of(const sink& s) { return double(s.count) / (double(s.last_us - s.first_us) / 1e6); }

bool latency(const char* address, bool requests_beside, const char* label) {
    const uint64_t samples = 6000;  // 5 s at 1200 Hz
    sink paced;
    paced.keep_latency = true;
    // Reserving the space up front keeps take() from reallocating the vector inside the callback
    // while latencies are being timed.
    paced.latencies.reserve(samples);
    uint64_t dropped = 0;
    if (!engine_run(address, 1200, samples, paced, &dropped, requests_beside) || paced.latencies.empty()) {
        fprintf(stderr, "latency run incomplete: %llu samples\n", (unsigned long long)paced.count);
        return false;
    }
    // The printed sample count is the number of latencies actually kept, which can be below 6000
    // when records were dropped.
    printf("latency at 1200 Hz %s over %zu samples: p50 %lld us, p99 %lld us, max %lld us, drops %llu; ", label,
           paced.latencies.size(), (long long)percentile(paced.latencies, 0.5),
           (long long)percentile(paced.latencies, 0.99), (long long)percentile(paced.latencies, 1.0),
           (unsigned long long)dropped);
    paced.calls.print(paced.count);
    printf("\n");
    return true;
}

}  // namespace

// The runs are the tracker-only baseline (skipped for "engine"), then the engine flood, then the
// latency runs and idle CPU, each of the last two only with no argument.
int main(int argc, char** argv) {
    // "throughput": only the throughput figures; "engine": only the engine's.
    const std::string part = argc > 1 ? argv[1] : "";
    const uint64_t throughput_samples = 300000;
    sink tracker_only;
    if (part != "engine" && !tracker_run("127.0.6.90", throughput_samples, tracker_only)) {
        fprintf(stderr, "tracker-only run incomplete\n");
        return 1;
    }
    sink through_engine;
    uint64_t dropped = 0;
    if (!engine_run("127.0.6.91", 0, throughput_samples, through_engine, &dropped, false)) {
        fprintf(stderr, "engine run incomplete: %llu samples\n", (unsigned long long)through_engine.count);
        return 1;
    }
    const double engine_rate = rate_of(through_engine);
    if (part == "engine") {
        printf("throughput: engine %.0f samples/s; ring drops %llu of %llu\n", engine_rate, (unsigned long long)dropped,
               (unsigned long long)throughput_samples);
        printf("engine: ");
        through_engine.calls.print(through_engine.count);
        printf("\n");
        return 0;
    }
    const double tracker_rate = rate_of(tracker_only);
    printf("throughput: engine %.0f samples/s, tracker only %.0f samples/s, ratio %.2f; ring drops %llu of %llu\n",
           engine_rate, tracker_rate, engine_rate / tracker_rate, (unsigned long long)dropped,
           (unsigned long long)throughput_samples);
    printf("engine: ");
    through_engine.calls.print(through_engine.count);
    printf("; tracker only: ");
    tracker_only.calls.print(tracker_only.count);
    printf("\n");
    if (part == "throughput") return 0;

    if (!latency("127.0.6.92", false, "alone")) return 1;
    if (!latency("127.0.6.93", true, "with a request every 10 ms")) return 1;

    sim::device idle(device_options("127.0.6.94"));
    if (!idle.start()) return 1;
    printf("idle pump CPU: wire-protocol device %.3f %%", idle_pump_cpu_percent(idle.url()));
    // g_control is cleared before the plug-in device is created for its idle measurement.
    memset(&g_control, 0, sizeof g_control);
    printf(", plug-in device %.3f %%\n", idle_pump_cpu_percent(std::string("korvi-custom://") + PLUGIN_FULL_PATH));
    // The idle simulator is stopped only after both idle figures have been printed.
    idle.stop();
    return 0;
}
