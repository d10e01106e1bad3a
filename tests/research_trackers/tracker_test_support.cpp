/*
 * Records the research layer's log lines and its internal notifications in process-wide vectors
 * guarded by one mutex, and gives tests copies and counts of them. `ResearchLayer::SetUp` clears
 * both records, subscribes the recording logger and initialises the layer. `TearDown` terminates
 * the layer and then unsubscribes. `restart_layer` performs the same terminate-then-initialise
 * sequence mid-test and subscribes the logger again before initialising. `start_sim` starts a
 * simulated device whose serial is either given or derived from the address.
 */
#include "tracker_test_support.h"

#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_trackers_internal.h"

namespace {

// One mutex guards both vectors because the logger and the notification callback are called by the
// layer as well as read by tests.
std::mutex record_mutex;
std::vector<log_line_t> lines;
std::vector<seen_notification_t> notifications;

void recording_logger(int64_t, KorviNyrLogSource source, int32_t level, const char* text) {
    std::lock_guard<std::mutex> guard(record_mutex);
    lines.push_back({source, level, text});
}

void recording_notification(KorviNyrNotification* notification, void* user_data) {
    std::lock_guard<std::mutex> guard(record_mutex);
    notifications.push_back({static_cast<KorviNyrEyeTracker*>(user_data), notification->type});
}

}  // namespace

std::vector<log_line_t> logged_lines() {
    std::lock_guard<std::mutex> guard(record_mutex);
    // Returns a copy, so callers iterate without holding the lock.
    return lines;
}

size_t count_lines(const std::string& part) {
    size_t count = 0;
    for (const log_line_t& line : logged_lines())
        count += line.source == 1 && line.text.find(part) != std::string::npos;
    return count;
}

void record_notifications(KorviNyrEyeTracker* eyetracker) {
    // The tracker is also passed as user data, which lets `recording_notification` attribute each
    // notification to it.
    add_internal_notification_callback(eyetracker, eyetracker, recording_notification);
}

size_t count_notifications(KorviNyrEyeTracker* eyetracker, KorviNyrNotificationType type) {
    std::lock_guard<std::mutex> guard(record_mutex);
    size_t count = 0;
    for (const seen_notification_t& seen : notifications) count += seen.eyetracker == eyetracker && seen.type == type;
    return count;
}

void report_errors_and_notifications(KorviNyrEyeTracker* eyetracker, int count, KorviNyrStatus status,
                                     KorviNyrStreamErrorSource source, KorviNyrNotificationType type) {
    // Each pass reports one stream error followed by one notification, so the two kinds interleave
    // in the queue.
    for (int i = 0; i < count; ++i) {
        report_stream_error(eyetracker, status, source, "last words");
        KorviNyrNotification notification{};
        notification.type = type;
        report_notification(eyetracker, notification);
    }
}

std::unique_ptr<sim::device> start_sim(const std::string& address, const std::string& serial_number) {
    sim::options options;
    options.address = address;
    std::unique_ptr<sim::device> device(new sim::device(options));
    const std::string serial = serial_number.empty() ? "SIM-" + address.substr(address.rfind('.') + 1) : serial_number;
    // The serial is written before `start`, so the first check sees it.
    device->with_state([&](sim::device_state& state) { state.info[0] = serial; });
    // A device that fails to start gives nullptr, which tests assert against.
    if (!device->start()) return nullptr;
    return device;
}

std::string property(KorviNyrEyeTracker* eyetracker, int32_t index) {
    char buffer[KORVI_NYR_PROPERTY_BUFFER_SIZE];
    // The text is whatever the call left in the buffer.
    eyetracker_get_property(eyetracker, index, buffer);
    return buffer;
}

void restart_layer(const std::function<void()>& between) {
    // The optional `between` runs after termination and before the logger is subscribed and the
    // layer starts again.
    korvi_nyr_terminate();
    if (between) between();
    korvi_nyr_logging_subscribe(recording_logger);
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
}

void ResearchLayer::SetUp() {
    {
        // The records are cleared in their own scope so the lock is released before initialising.
        // The logger takes the same non-recursive mutex, so a line logged during initialisation
        // would otherwise block.
        std::lock_guard<std::mutex> guard(record_mutex);
        lines.clear();
        notifications.clear();
    }
    korvi_nyr_logging_subscribe(recording_logger);
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
}

void ResearchLayer::TearDown() {
    // The layer is terminated before the logger is unsubscribed, so lines logged during
    // termination are still recorded.
    korvi_nyr_terminate();
    korvi_nyr_logging_unsubscribe();
}
