// Benchmark of the research gaze stream against the simulated eye tracker
// over loopback: the device sends gaze as fast as it can, through the engine,
// the tracker's stream pump and the gaze registry into one research
// subscriber; beside it, in the same run, the engine-only path (a pump
// thread calling the engine directly into a gaze callback, as engine_bench
// does). Samples carry their sequence number as device time stamp, so gaps
// (lost samples) and reordering are counted from what arrives.
// Run it in a network namespace of its own (tests/in_netns.sh): the layer
// probes the engine service's fixed endpoint and 127.0.0.1.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "korvi.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_lifecycle.h"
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

    void take(int64_t sequence_time_stamp) {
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
    auto* device = new sim::device(o);
    sim::stream_plan plan;
    plan.rate_hz = 0;
    plan.limit = kSamples;
    plan.sequence_time_stamps = true;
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

bool research(const char* address, counter& c) {
    sim::device* device = make_device(address);
    if (device == nullptr) return false;
    bool ok = korvi_nyr_initialize() == KORVI_NYR_STATUS_OK;
    KorviNyrEyeTracker* eyetracker = nullptr;
    ok = ok && korvi_nyr_get_eyetracker(device->url().c_str(), &eyetracker) == KORVI_NYR_STATUS_OK &&
         korvi_nyr_subscribe_to_gaze_data(eyetracker, on_research_gaze, &c) == KORVI_NYR_STATUS_OK;
    if (ok) {
        ok = wait_until(c, *device, 120);
        korvi_nyr_unsubscribe_from_gaze_data(eyetracker, on_research_gaze);
    }
    korvi_nyr_terminate();
    delete device;
    return ok;
}

}  // namespace

int main() {
    counter engine;
    if (!engine_only("127.0.32.200", engine)) {
        fprintf(stderr, "engine-only run incomplete: %llu samples\n", (unsigned long long)engine.received.load());
        return 1;
    }
    counter layer;
    if (!research("127.0.32.201", layer)) {
        fprintf(stderr, "research run incomplete: %llu samples\n", (unsigned long long)layer.received.load());
        return 1;
    }
    printf("gaze throughput: research layer %.0f samples/s, engine only %.0f samples/s, ratio %.2f\n", layer.rate(),
           engine.rate(), engine.rate() > 0 ? layer.rate() / engine.rate() : 0.0);
    printf(
        "research layer: %llu of %llu received, %llu lost, %llu out of order; engine only: %llu received, "
        "%llu lost, %llu out of order\n",
        (unsigned long long)layer.received.load(), (unsigned long long)kSamples, (unsigned long long)layer.lost,
        (unsigned long long)layer.reordered, (unsigned long long)engine.received.load(),
        (unsigned long long)engine.lost, (unsigned long long)engine.reordered);
    return 0;
}
