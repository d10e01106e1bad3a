#ifndef KORVI_FW_TRACKER_STANDIN_H
#define KORVI_FW_TRACKER_STANDIN_H

// A stand-in eye tracker object for the diagnostics and firmware tests: a
// task queue that connects before each connected call (and subscribes every
// stream again, as a new connection does), a connection check the status 12
// restarts, a serial number the test sets, and stream errors recorded in
// place of their delivery. The address is the simulated tracker's URL.

#include <atomic>
#include <mutex>
#include <string>

#include "korvi_api.h"
#include "korvi_device.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_tasks.h"

struct KorviNyrEyeTracker {
    korvi_tasks_context_t* queue = nullptr;
    std::string url;
    korvi_device_t* device = nullptr;  // task thread only
    std::mutex mutex;                  // guards serial_number and status
    std::string serial_number;
    KorviNyrStatus status = KORVI_NYR_STATUS_UNINITIALIZED;
    std::atomic<int> connections{0};  // engine devices made for calls and checks
    std::atomic<int> stream_errors{0};
};

namespace standin {

// Starts the task queue; the tracker stays never connected (status 12)
// until connect() or a connected call.
void create(KorviNyrEyeTracker* tracker, const std::string& url, const std::string& serial_number);
// Runs a connection check and waits for it.
KorviNyrStatus connect(KorviNyrEyeTracker* tracker);
// Takes the subscriptions and the device down on the task thread, then
// stops the queue.
void destroy(KorviNyrEyeTracker* tracker);

}  // namespace standin

#endif
