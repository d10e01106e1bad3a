/*
 * Routes the tracker's receive callbacks and its log callback into mutex-guarded vectors on a
 * recorder or a log_capture, so tests can wait for what a tracker delivered and then inspect it.
 * recorder::config and log_capture::record put their own address in user_data, and the static
 * callbacks cast it back, so each object must outlive any tracker built from it. connected ties a
 * simulated device, a recorder, a log capture and aligned tracker memory together: construction
 * starts the device, create builds the tracker against the device's URL, pump_until drives it on
 * the calling thread, and destruction destroys the tracker before the device stops.
 */
#include "tracker_test_support.h"

#include "ktp_requests.h"

#include <cstdio>

namespace tracker_test {

namespace {

// Runs on whichever thread delivers the callback. The notify comes after the push, under the lock,
// so a wait() predicate that reads the vectors sees the new item when it wakes.
template <class T>
void keep(recorder* r, std::vector<T>& into, const T& item) {
    std::lock_guard<std::mutex> lock(r->mutex);
    into.push_back(item);
    r->calls++;
    r->changed.notify_all();
}

// Copies the callback's buffer into a vector the recorder keeps. A null pointer yields an empty
// vector whatever size says, so (nullptr, 16) gives 0 bytes.
std::vector<uint8_t> bytes_of(const void* data, uint64_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
}

int on_gaze(void* user, const tracker_gaze_data_t* d) {
    recorder* r = static_cast<recorder*>(user);
    // The sleep comes before any lock is taken, so a slow receiver holds up only the delivering
    // thread and not readers of the recorder.
    if (r->gaze_delay_us) std::this_thread::sleep_for(std::chrono::microseconds(r->gaze_delay_us));
    {
        std::lock_guard<std::mutex> lock(r->mutex);
        // The thread id and the sample are stored under two separate locks, so a waiter can
        // briefly see gaze_threads one entry longer than gaze.
        r->gaze_threads.push_back(std::this_thread::get_id());
    }
    keep(r, r->gaze, *d);
    // Every callback returns answer, so a test can choose what the receiver reports back to the
    // tracker.
    return r->answer;
}
int on_presence(void* user, const tracker_presence_data_t* d) {
    recorder* r = static_cast<recorder*>(user);
    keep(r, r->presence, *d);
    return r->answer;
}
int on_image(void* user, const tracker_image_t* d, const void* pixels) {
    recorder* r = static_cast<recorder*>(user);
    // Keeps the header paired with a copy of data_size pixel bytes. The clean IR and diagnostics
    // callbacks below follow the same pattern.
    keep(r, r->images, std::make_pair(*d, bytes_of(pixels, d->data_size)));
    return r->answer;
}
int on_clean_ir(void* user, const tracker_clean_ir_t* d, const void* pixels) {
    recorder* r = static_cast<recorder*>(user);
    keep(r, r->clean_ir, std::make_pair(*d, bytes_of(pixels, d->data_size)));
    return r->answer;
}
int on_wearable(void* user, const tracker_wearable_data_t* d) {
    recorder* r = static_cast<recorder*>(user);
    keep(r, r->wearable, *d);
    return r->answer;
}
int on_diagnostics_image(void* user, const tracker_diagnostics_image_t* d, const void* pixels) {
    recorder* r = static_cast<recorder*>(user);
    keep(r, r->diagnostics_images, std::make_pair(*d, bytes_of(pixels, d->data_size)));
    return r->answer;
}
int on_syncport(void* user, const tracker_digital_syncport_data_t* d) {
    recorder* r = static_cast<recorder*>(user);
    keep(r, r->syncport, *d);
    return r->answer;
}
int on_notification(void* user, const tracker_notification_t* d) {
    recorder* r = static_cast<recorder*>(user);
    keep(r, r->notifications, *d);
    return r->answer;
}
int on_timesync(void* user, tracker_timesync_t* d) {
    recorder* r = static_cast<recorder*>(user);
    keep(r, r->timesyncs, *d);
    return r->answer;
}
int on_custom(void* user, const void* data, uint64_t size) {
    recorder* r = static_cast<recorder*>(user);
    // The bool records whether a pointer was given at all. With size 0, a null pointer and a
    // non-null pointer both store no bytes, and only this flag tells them apart.
    keep(r, r->custom, std::make_pair(data != nullptr, bytes_of(data, size)));
    return r->answer;
}

void on_log(void* user, tracker_log_level_t level, const char* text) {
    log_capture* c = static_cast<log_capture*>(user);
    std::lock_guard<std::mutex> lock(c->mutex);
    // Line and level are pushed in one locked step, so lines[i] and levels[i] always belong to the
    // same call.
    c->lines.push_back(text);
    c->levels.push_back(int(level));
}

}  // namespace

tracker_config_t recorder::config(const std::string& url) {
    tracker_config_t c;
    // Zeroing the struct first leaves every callback or field not set below null or zero.
    memset(&c, 0, sizeof c);
    // snprintf cuts an over-long URL to fit c.url and always terminates it.
    snprintf(c.url, sizeof c.url, "%s", url.c_str());
    // The recorder holds a std::mutex, so it can be neither copied nor moved, and the address
    // stored here stays valid for the recorder's whole life.
    c.user_data = this;
    c.receive_gaze_data = on_gaze;
    c.receive_presence_data = on_presence;
    c.receive_image = on_image;
    c.receive_clean_ir_frame = on_clean_ir;
    c.receive_wearable_data = on_wearable;
    c.receive_diagnostics_image = on_diagnostics_image;
    c.receive_digital_syncport_data = on_syncport;
    c.receive_notification = on_notification;
    c.receive_timesync_data = on_timesync;
    c.receive_custom_stream = on_custom;
    return c;
}

bool recorder::wait(const std::function<bool()>& done, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate runs with the mutex held, before the first sleep and after each wake. It may
    // read the vectors directly, but it must not call gaze_count or anything else that takes this
    // mutex, or it deadlocks. On time-out the predicate's last value is returned.
    return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

// Takes the mutex itself, so it is for use outside a wait predicate.
size_t recorder::gaze_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return gaze.size();
}

tracker_custom_log_t log_capture::record() {
    tracker_custom_log_t r;
    r.user_data = this;
    r.log_func = on_log;
    return r;
}

size_t log_capture::count_containing(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    // Counts matching lines, not occurrences: a line that holds the text twice adds one.
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

size_t log_capture::size() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines.size();
}

// The members are initialised in the header's order, so the device exists before the body starts
// it. started stays false if the start fails, and tests assert it before they create a tracker.
connected::connected(sim::options o) : device(std::move(o)), memory(new tracker_memory) { started = device.start(); }

connected::~connected() {
    // The tracker goes first, while the device it talks to and rec, log and memory, which its
    // callbacks and storage point into, are all still alive. Members are destroyed only after this
    // body ends.
    if (tracker) tracker_destroy(tracker);
    device.stop();
}

tracker_error_t connected::create(tracker_on_connected_t on_connected, void* user) {
    // config and log_record are locals, but the pointers inside them lead to rec and log, which
    // live as long as this object.
    const tracker_config_t config = rec.config(device.url());
    const tracker_custom_log_t log_record = log.record();
    return tracker_create(&tracker, &config, nullptr, &log_record, memory->bytes, sizeof memory->bytes, on_connected,
                          user);
}

bool connected::pump_until(const std::function<bool()>& done, int timeout_ms, tracker_error_t* last_error) {
    const int64_t end = now_ms() + timeout_ms;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(rec.mutex);
            // done() runs under rec.mutex, so it may read the recorder's vectors, just as it may
            // in recorder::wait.
            if (done()) return true;
        }
        // The deadline is checked only between rounds, so a call can overrun timeout_ms by up to
        // one wait-and-process round.
        if (now_ms() > end) return false;
        tracker_time_out_info_t info;
        // Time-outs in these tests are in microseconds, as the 60 s wait in the requests tests
        // shows, so each round waits at most 20 ms. The wait's result is ignored because
        // processing runs either way.
        tracker_wait_for_data(tracker, 20000, &info, nullptr);
        const tracker_error_t e = tracker_process_data(tracker);
        // Only failures are written, so a later successful round leaves the last error in place.
        if (e != TRACKER_ERROR_NO_ERROR && last_error) *last_error = e;
    }
}

tracker_error_t name_request(tracker_ktp_t* t, uint64_t timeout_us, std::string* text) {
    // The lock is held from building the packet in the shared send_buffer until the response is
    // in.
    tracker_ktp_request_lock lock(t);
    // ktp_name_get writes the request into send_buffer and answers its length in bytes.
    const uint32_t length =
        ktp_name_get(t->next_transaction_id(), t->send_buffer, uint32_t(t->send_buffer_capacity), nullptr);
    ktp_package_t response;
    const tracker_error_t result = t->send_and_retrieve_response(t->send_buffer, length, &response, timeout_us);
    // Without text, the transport result is answered as is and the response's type is never
    // checked.
    if (result != TRACKER_ERROR_NO_ERROR || !text) return result;
    const tracker_error_t valid = t->validate_package(&response, KTP_VALUE_TYPE_STRING);
    // text is assigned only when the response validates as a string; on any failure it is left as
    // it was.
    if (valid == TRACKER_ERROR_NO_ERROR) *text = response.values[0].data.text;
    return valid;
}

sim::options network(const char* address) {
    sim::options o;
    o.address = address;
    return o;
}

sim::options local(const std::string& test_name) {
    sim::options o;
    // The process id keeps apart the channel names of the same test running in separate processes
    // at once.
    o.local_name = "korvi-tracker-test-" + test_name + "-" + std::to_string(getpid());
    return o;
}

}  // namespace tracker_test
