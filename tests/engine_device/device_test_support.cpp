/*
 * Helpers shared by the engine device tests: a polling wait, a log capture fed through the API's
 * custom log hook, and fixtures that create the API, a simulated tracker and a device in that
 * order and tear them down in reverse. Slot setters take the device's API mutex around each
 * change, a gaze collector records what callbacks deliver, and a pump thread loops
 * wait-then-process. The gaze setters pair each slot change with a raise or drop of the gaze need,
 * so every subscribe_gaze needs a matching unsubscribe_gaze.
 */
#include "device_test_support.h"

#include <string.h>

namespace device_test {

int64_t now_ms() {
    // The steady clock never jumps with wall-clock changes, so only differences between two
    // readings mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// done is called before every deadline check, so it returns true without sleeping when done
// already holds. With the default 20000 ms it polls at most about 4000 times, 5 ms apart.
bool eventually(const std::function<bool()>& done, int timeout_ms) {
    const int64_t give_up = now_ms() + timeout_ms;
    while (!done()) {
        if (now_ms() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The API receives this object as user data, so the capture must stay at this address for as long
// as the API can log.
korvi_custom_log_t log_capture::record() { return {this, sink}; }

void log_capture::sink(void* user, korvi_log_level_t, const char* text) {
    log_capture* self = static_cast<log_capture*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    // The text is copied into a std::string, so the line is kept after the API's buffer is gone.
    self->lines_.push_back(text);
}

std::vector<std::string> log_capture::lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

size_t log_capture::count_containing(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    // Lines are counted, not occurrences: a line holding the text twice adds one.
    for (const std::string& line : lines_) n += line.find(text) != std::string::npos;
    return n;
}

void log_capture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

void api_fixture::SetUp() {
    const korvi_custom_log_t record = log.record();
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_api_create(&api, nullptr, &record));
}

void api_fixture::TearDown() {
    // api stays null when creation failed, so a teardown after a failed SetUp skips the destroy.
    if (api) korvi_api_destroy(api);
}

sim::options on_address(const char* address) {
    sim::options o;
    o.address = address;
    return o;
}

void device_fixture::start(const char* address, const std::function<void(sim::device&)>& prepare) {
    sim.reset(new sim::device(on_address(address)));
    if (prepare) prepare(*sim);
    ASSERT_TRUE(sim->start());
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_device_create(api, sim->url().c_str(), &device));
    ASSERT_NE(nullptr, device);
}

// The device is destroyed before the simulator stops and before the API goes, the reverse of
// start. Resetting it to null keeps a later call from destroying it again.
void device_fixture::TearDown() {
    if (device) korvi_device_destroy(device);
    device = nullptr;
    if (sim) sim->stop();
    api_fixture::TearDown();
}

void subscribe(korvi_device_t* device, device_slot_t slot, device_any_callback_t callback, void* user) {
    // The slot changes under the same mutex that request code, such as a sif_scoped_lock on
    // api_mutex, holds, so the two never interleave.
    sif_mutex_lock(device->api_mutex);
    device_set_slot(device, slot, callback, user);
    sif_mutex_unlock(device->api_mutex);
}

void subscribe_gaze(korvi_device_t* device, device_slot_t slot, device_any_callback_t callback, void* user) {
    sif_mutex_lock(device->api_mutex);
    device_set_slot(device, slot, callback, user);
    // The gaze need is raised under the same lock as the slot change, so other code holding the
    // mutex sees both or neither.
    EXPECT_EQ(TRACKER_ERROR_NO_ERROR, increment_need_gaze(device));
    sif_mutex_unlock(device->api_mutex);
}

void unsubscribe_gaze(korvi_device_t* device, device_slot_t slot) {
    sif_mutex_lock(device->api_mutex);
    device_set_slot(device, slot, nullptr, nullptr);
    EXPECT_EQ(TRACKER_ERROR_NO_ERROR, decrement_need_gaze(device));
    sif_mutex_unlock(device->api_mutex);
}

void gaze_sink::on_gaze(const korvi_gaze_data_t* data, void* user) {
    gaze_sink* self = static_cast<gaze_sink*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    // The record is copied so the sink keeps it after the callback returns. arrival_ms grows in
    // step, one time per record.
    self->records.push_back(*data);
    self->arrival_ms.push_back(now_ms());
}

size_t gaze_sink::size() {
    std::lock_guard<std::mutex> lock(mutex);
    return records.size();
}

pump_thread::pump_thread(korvi_device_t* device) : device_(device) {
    // stop_ is checked only between passes, so stopping can take one wait plus one processing
    // pass. Any non-success result from processing counts as one failure.
    thread_ = std::thread([this] {
        while (!stop_) {
            korvi_device_t* devices[1] = {device_};
            korvi_wait_for_callbacks(nullptr, 1, devices);
            ++waits_;
            if (korvi_device_process_callbacks(device_) != KORVI_ERROR_NO_ERROR) ++failures_;
        }
    });
}

pump_thread::~pump_thread() { stop(); }

void pump_thread::stop() {
    stop_ = true;
    // After the first join the thread is no longer joinable, so a second stop, such as the
    // destructor's after an explicit stop, returns at once.
    if (thread_.joinable()) thread_.join();
}

}  // namespace device_test
