#ifndef KORVI_TEST_TRACKER_SUPPORT_H
#define KORVI_TEST_TRACKER_SUPPORT_H

// The research layer started for a test, with its log lines and layer-made
// notifications recorded, and simulated eye trackers on 127.0.30.x.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_records.h"
#include "sim_device.h"
#include "test_gate.h"

struct log_line_t {
    int32_t source;
    int32_t level;
    std::string text;
};

// Everything the layer's logger received. Thread-safe.
std::vector<log_line_t> logged_lines();
// Lines of the layer itself (source 1) containing `part`.
size_t count_lines(const std::string& part);

// A notification that reached an internal notification callback.
struct seen_notification_t {
    KorviNyrEyeTracker* eyetracker;
    KorviNyrNotificationType type;
};
// Registers the recording internal notification callback for a tracker.
void record_notifications(KorviNyrEyeTracker* eyetracker);
size_t count_notifications(KorviNyrEyeTracker* eyetracker, KorviNyrNotificationType type);

// Queues `count` stream errors (the status and source given) and as many
// layer-made notifications of `type` for the tracker.
void report_errors_and_notifications(KorviNyrEyeTracker* eyetracker, int count, KorviNyrStatus status,
                                     KorviNyrStreamErrorSource source, KorviNyrNotificationType type);

// "SIM-<last address byte>" unless given.
std::unique_ptr<sim::device> start_sim(const std::string& address, const std::string& serial_number = "");

std::string property(KorviNyrEyeTracker* eyetracker, int32_t index);

// Starts the layer again (termination forgets the logger: it is registered
// again). `between` runs while the layer is stopped.
void restart_layer(const std::function<void()>& between = nullptr);

class ResearchLayer : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

#endif
