// Benchmark of the research gaze stream against the simulated eye tracker
// over loopback: the device sends gaze as fast as it can, through the engine,
// the tracker's stream pump and the gaze registry into one research
// subscriber; beside it, in the same run, the engine-only path (a pump
// thread calling the engine directly into a gaze callback, as engine_bench
// does). Samples carry their sequence number as device time stamp, so gaps
// (lost samples) and reordering are counted from what arrives. Samples the
// engine's ring drops are reported by its log lines, which are printed.
// Each run also prints the system calls the host's transports made per
// sample (bench_call_counts.h).
// Run it in a network namespace of its own (tests/in_netns.sh): the layer
// probes the engine service's fixed endpoint and 127.0.0.1.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench_call_counts.h"
#include "korvi.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_streams.h"
#include "sim_device.h"

namespace {

const uint64_t kSamples = 300000;

int64_t monotonic_us() { return sim::device::monotonic_us(); }

// Counts samples, gaps and reorderings from sequence-number time stamps.
struct counter {
    std::atomic<uint64_t> received{0};
    uint64_t lost = 0;
    uint64_t reordered = 0;
    int64_t last = 0;
    int64_t first_us = 0;
    int64_t last_us = 0;
    bench_call_counts calls;

    void take(int64_t time_stamp) {
        const int64_t sequence_time_stamp = time_stamp / 1000;
        const int64_t now = monotonic_us();
        if (received == 0) first_us = now;
        last_us = now;
        if (sequence_time_stamp <= last)
            ++reordered;
        else
            lost += uint64_t(sequence_time_stamp - last - 1);
        if (sequence_time_stamp > last) last = sequence_time_stamp;
        ++received;
    }
    double rate() const { return last_us > first_us ? double(received - 1) / (double(last_us - first_us) / 1e6) : 0; }
};

sim::device* make_device(const char* address) {
    sim::options o;
    o.address = address;
    // The device clock starts near 0, where the sequence-number time stamps are.
    o.clock_offset_us = -monotonic_us();
    auto* device = new sim::device(o);
    sim::stream_plan plan;
    plan.rate_hz = 0;
    plan.limit = kSamples;
    plan.sequence_time_stamps = true;
    plan.write_together = true;  // the device must outpace the host it measures
    device->set_stream(1, plan);
    if (!device->start()) {
        delete device;
        return nullptr;
    }
    return device;
}

void on_engine_gaze(const korvi_gaze_data_t* gaze, void* user) {
    static_cast<counter*>(user)->take(gaze->device_time_stamp);
}

bool wait_until(const counter& c, const sim::device& device, int seconds) {
    const int64_t give_up = monotonic_us() + int64_t(seconds) * 1000000;
    while (monotonic_us() < give_up) {
        if (c.received >= kSamples) return true;
        // Everything sent and nothing more arriving: what is missing is lost.
        if (device.samples_sent(1) >= kSamples && c.last >= int64_t(kSamples)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool engine_only(const char* address, counter& c) {
    sim::device* device = make_device(address);
    if (device == nullptr) return false;
    korvi_api_t* api = nullptr;
    korvi_device_t* engine_device = nullptr;
    bool ok = korvi_api_create(&api, nullptr, nullptr) == KORVI_ERROR_NO_ERROR &&
              korvi_device_create(api, device->url().c_str(), &engine_device) == KORVI_ERROR_NO_ERROR &&
              korvi_gaze_data_subscribe(engine_device, on_engine_gaze, &c) == KORVI_ERROR_NO_ERROR;
    if (ok) {
        std::atomic<bool> stop{false};
        std::thread pump([&] {
            korvi_device_t* devices[1] = {engine_device};
            while (!stop) {
                korvi_wait_for_callbacks(nullptr, 1, devices);
                korvi_device_process_callbacks(engine_device);
            }
        });
        ok = wait_until(c, *device, 120);
        c.calls.end();
        stop = true;
        pump.join();
        korvi_gaze_data_unsubscribe(engine_device);
    }
    if (engine_device) korvi_device_destroy(engine_device);
    if (api) korvi_api_destroy(api);
    delete device;
    return ok;
}

void on_research_gaze(KorviNyrGazeData* gaze, void* user) {
    static_cast<counter*>(user)->take(gaze->device_time_stamp);
}

// Records the engine's ring drops (its log lines), with when they happened,
// and the samples the layer's order check dropped: their system time stamps
// went back when the engine measured its clock offset again (a measurement
// may be off by half the longest round trip it accepts, 3 ms, and the
// samples here are 1 ms apart in device time).
std::atomic<uint64_t> ring_drops{0};
std::atomic<uint64_t> order_drops{0};
std::mutex drop_times_mutex;
std::vector<int64_t> drop_times_ms;

void on_log(int64_t time_stamp, KorviNyrLogSource, int32_t, const char* message) {
    unsigned count = 0;
    char stream[32];
    const char* order = strstr(message, "arrived in wrong order");
    const char* dropped = order != nullptr ? strstr(order, "Dropped: ") : nullptr;
    if (dropped != nullptr) order_drops += strtoull(dropped + 9, nullptr, 10);
    if (sscanf(message, "process_callbacks: %u %31s records dropped", &count, stream) == 2) {
        ring_drops += count;
        std::lock_guard<std::mutex> lock(drop_times_mutex);
        if (drop_times_ms.empty() || time_stamp / 1000 - drop_times_ms.back() > 500)
            drop_times_ms.push_back(time_stamp / 1000);
    }
}

bool research(const char* address, counter& c) {
    sim::device* device = make_device(address);
    if (device == nullptr) return false;
    korvi_nyr_logging_subscribe(on_log);
    bool ok = korvi_nyr_initialize() == KORVI_NYR_STATUS_OK;
    KorviNyrEyeTracker* eyetracker = nullptr;
    ok = ok && korvi_nyr_get_eyetracker(device->url().c_str(), &eyetracker) == KORVI_NYR_STATUS_OK &&
         korvi_nyr_subscribe_to_gaze_data(eyetracker, on_research_gaze, &c) == KORVI_NYR_STATUS_OK;
    if (ok) {
        ok = wait_until(c, *device, 120);
        c.calls.end();
        korvi_nyr_unsubscribe_from_gaze_data(eyetracker, on_research_gaze);
    }
    korvi_nyr_terminate();
    delete device;
    return ok;
}

}  // namespace

// One research-layer run and one engine-only run per round, alternating, so
// that a change in the machine's load touches both figures alike; the ratio
// is that of the medians.
const int kRounds = 3;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int main() {
    std::vector<double> engine_rates, layer_rates;
    uint64_t received[2] = {0, 0}, reordered[2] = {0, 0};
    for (int round = 0; round < kRounds; ++round) {
        // Fresh addresses each round: no connection of an earlier round lingers.
        const std::string engine_address = "127.0.32." + std::to_string(200 + 2 * round);
        const std::string layer_address = "127.0.32." + std::to_string(201 + 2 * round);
        counter engine;
        engine.calls.begin();
        if (!engine_only(engine_address.c_str(), engine)) {
            fprintf(stderr, "engine-only run incomplete: %llu samples\n", (unsigned long long)engine.received.load());
            return 1;
        }
        counter layer;
        layer.calls.begin();
        if (!research(layer_address.c_str(), layer)) {
            fprintf(stderr, "research run incomplete: %llu samples\n", (unsigned long long)layer.received.load());
            return 1;
        }
        printf("round %d: research layer %.0f samples/s, ", round + 1, layer.rate());
        layer.calls.print(layer.received);
        printf("; engine only %.0f samples/s, ", engine.rate());
        engine.calls.print(engine.received);
        printf("\n");
        engine_rates.push_back(engine.rate());
        layer_rates.push_back(layer.rate());
        received[0] += layer.received;
        received[1] += engine.received;
        reordered[0] += layer.reordered;
        reordered[1] += engine.reordered;
    }
    const double layer_rate = median(layer_rates), engine_rate = median(engine_rates);
    printf("gaze throughput (median of %d): research layer %.0f samples/s, engine only %.0f samples/s, ratio %.2f\n",
           kRounds, layer_rate, engine_rate, engine_rate > 0 ? layer_rate / engine_rate : 0.0);
    const char* names[2] = {"research layer", "engine only"};
    const unsigned long long sent = (unsigned long long)kSamples * kRounds;
    for (int i = 0; i < 2; ++i)
        printf("%s: %llu of %llu received, %llu lost, %llu out of order\n", names[i], (unsigned long long)received[i],
               sent, sent - (unsigned long long)received[i], (unsigned long long)reordered[i]);
    printf("research layer: %llu dropped by the order check, %llu by the engine's ring",
           (unsigned long long)order_drops.load(), (unsigned long long)ring_drops.load());
    std::lock_guard<std::mutex> lock(drop_times_mutex);
    for (size_t i = 0; i < drop_times_ms.size(); ++i)
        printf("%s%lld", i == 0 ? ", bursts at ms " : ", ", (long long)(drop_times_ms[i] - drop_times_ms[0]));
    printf("\n");
    return 0;
}
