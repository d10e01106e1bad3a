#ifndef KORVI_TRACKER_TEST_SUPPORT_H
#define KORVI_TRACKER_TEST_SUPPORT_H

// Helpers shared by the tracker tests: a recorder behind the receive
// callbacks, a log capture, tracker memory and a tracker connected to a
// simulated device.
//
// Loopback addresses: every test that uses the network has its own address,
// so that the tests run in parallel. 127.0.1.1 and 127.0.1.2 belong to the
// simulated device's own tests; the tracker tests use 127.0.1.10 and up, each address
// written once, at the test that owns it.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim_device.h"
#include "tracker.h"
#include "tracker_ktp.h"

namespace tracker_test {

// Collects what the receive callbacks deliver. Thread-safe.
struct recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<tracker_gaze_data_t> gaze;
    std::vector<std::thread::id> gaze_threads;
    std::vector<tracker_presence_data_t> presence;
    std::vector<std::pair<tracker_image_t, std::vector<uint8_t>>> images;
    std::vector<std::pair<tracker_clean_ir_t, std::vector<uint8_t>>> clean_ir;
    std::vector<std::pair<tracker_diagnostics_image_t, std::vector<uint8_t>>> diagnostics_images;
    std::vector<tracker_wearable_data_t> wearable;
    std::vector<tracker_digital_syncport_data_t> syncport;
    std::vector<std::pair<bool, std::vector<uint8_t>>> custom;  // (data pointer given, bytes)
    std::vector<tracker_notification_t> notifications;
    std::vector<tracker_timesync_t> timesyncs;
    std::atomic<int> answer{1};         // what every callback returns
    std::atomic<int> gaze_delay_us{0};  // a slow receiver: each gaze record takes this long
    std::atomic<int> calls{0};

    tracker_config_t config(const std::string& url);

    // Waits until `done` holds (checked under the mutex) or the time passes.
    bool wait(const std::function<bool()>& done, int timeout_ms = 10000);
    size_t gaze_count();
};

// Captures the lines a tracker logs.
struct log_capture {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<int> levels;
    tracker_custom_log_t record();
    size_t count_containing(const std::string& text);
    size_t size();
};

// 64 KB of suitably aligned memory for one tracker.
struct tracker_memory {
    alignas(TRACKER_MEMORY_ALIGNMENT) unsigned char bytes[TRACKER_MEMORY_SIZE];
};

// A simulated device and a tracker connected to it.
struct connected {
    explicit connected(sim::options o);
    ~connected();
    // Creates the tracker; the result of tracker_create.
    tracker_error_t create(tracker_on_connected_t on_connected = nullptr, void* user = nullptr);
    tracker_ktp_t* ktp() { return static_cast<tracker_ktp_t*>(tracker); }
    // Pumps the tracker on the calling thread until `done` holds or the time
    // passes; the last non-zero process_data result goes to *last_error.
    bool pump_until(const std::function<bool()>& done, int timeout_ms = 10000, tracker_error_t* last_error = nullptr);

    sim::device device;
    recorder rec;
    log_capture log;
    std::unique_ptr<tracker_memory> memory;
    tracker_t* tracker = nullptr;
    bool started = false;
};

// Sends a name request with this time-out on the calling thread the way
// every request does (lock, build, send, wait for the response) and answers
// its result; with `text`, the name the response carried.
tracker_error_t name_request(tracker_ktp_t* tracker, uint64_t timeout_us, std::string* text = nullptr);

sim::options network(const char* address);
sim::options local(const std::string& test_name);

inline int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace tracker_test

#endif
