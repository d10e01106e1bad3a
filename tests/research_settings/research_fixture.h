#ifndef KORVI_TEST_RESEARCH_FIXTURE_H
#define KORVI_TEST_RESEARCH_FIXTURE_H

// A running research layer and simulated eye trackers on addresses of their
// own, looked up through the layer as a caller would.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "sim_device.h"

class ResearchDevices : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK); }
    void TearDown() override {
        for (void* user : recorders_) remove_internal_notification_callback(user);
        korvi_nyr_terminate();
        devices_.clear();
    }

    // A simulated tracker on 127.0.34.<host> with the serial number
    // "SIM-<host>", its state set by `setup`,
    // speaking at most `max_version` of the protocol when given, and the
    // layer's object for it.
    KorviNyrEyeTracker* tracker(int host, const std::function<void(sim::device_state&)>& setup = nullptr,
                                uint32_t max_version = 0) {
        sim::options o;
        o.address = "127.0.34." + std::to_string(host);
        if (max_version != 0) o.max_version = max_version;
        devices_.emplace_back(new sim::device(o));
        sim::device& d = *devices_.back();
        // The layer keeps one object per device, known by its serial number.
        d.with_state([host](sim::device_state& s) { s.info[0] = "SIM-" + std::to_string(host); });
        if (setup) d.with_state(setup);
        EXPECT_TRUE(d.start());
        KorviNyrEyeTracker* t = nullptr;
        EXPECT_EQ(korvi_nyr_get_eyetracker(d.url().c_str(), &t), KORVI_NYR_STATUS_OK);
        return t;
    }
    sim::device& device() { return *devices_.back(); }

    // Notifications the layer made for a tracker, in order, once delivered.
    struct recorder_t {
        std::mutex mutex;
        std::vector<KorviNyrNotification> seen;
    };
    std::shared_ptr<recorder_t> record_notifications(KorviNyrEyeTracker* t) {
        auto r = std::make_shared<recorder_t>();
        recorder_keep_.push_back(r);
        recorders_.push_back(r.get());
        add_internal_notification_callback(r.get(), t, [](KorviNyrNotification* n, void* user) {
            recorder_t* self = static_cast<recorder_t*>(user);
            std::lock_guard<std::mutex> lock(self->mutex);
            self->seen.push_back(*n);
        });
        return r;
    }
    static std::vector<KorviNyrNotification> delivered(recorder_t& r) {
        korvi_nyr_internal_flush();
        std::lock_guard<std::mutex> lock(r.mutex);
        return r.seen;
    }

private:
    std::vector<std::unique_ptr<sim::device>> devices_;
    std::vector<std::shared_ptr<recorder_t>> recorder_keep_;
    std::vector<void*> recorders_;
};

#endif
