#ifndef KORVI_TEST_STANDIN_TRACKER_H
#define KORVI_TEST_STANDIN_TRACKER_H

// A stand-in eye tracker object for the subscription list's tests and the
// time synchronisation benchmark: a task queue that connects before each
// connected call (and then subscribes everything again, as a new connection
// does), periodic calls on the same queue, a status the test sets, fixed
// properties, and stream errors and log lines recorded in place of their
// delivery.

#include <atomic>
#include <string>
#include <vector>

#include "korvi_api.h"
#include "korvi_device.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_records.h"
#include "korvi_tasks.h"

struct KorviNyrEyeTracker {
    korvi_tasks_context_t* queue = nullptr;
    korvi_api_t* api = nullptr;
    std::string url;
    korvi_device_t* device = nullptr;  // task thread only
    std::atomic<KorviNyrStatus> status{KORVI_NYR_STATUS_OK};
    std::atomic<bool> refuse_connected_calls{false};  // eyetracker_call fails to queue
};

namespace standin {

struct reported_t {
    KorviNyrStatus status;
    KorviNyrStreamErrorSource source;
    std::string message;
};

void clear_records();
std::vector<reported_t> reports();
std::vector<std::string> log_lines();

// As the tracker's destruction does on its task thread: every subscription
// is unsubscribed, the pump stopped, the device destroyed (waits).
void lose_connection(KorviNyrEyeTracker* eyetracker);

}  // namespace standin

#endif
