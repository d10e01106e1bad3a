#ifndef KORVI_SUBSCRIPTIONS_SUPPORT_H
#define KORVI_SUBSCRIPTIONS_SUPPORT_H

// A simulated tracker, an engine device for it and, when wanted, the
// simulated engine service, with what the tests read back: the slots, the
// gaze-consumer count, the stream requests the tracker received and the
// stream reports the service received.
//
// Addresses: each test uses its own 127.0.10.x addresses, written at the test.

#include <string>
#include <vector>

#include "device_test_support.h"
#include "service_protocol.h"
#include "sim_service.h"

namespace subscriptions_test {

// Operations of the tracker's stream requests.
constexpr uint32_t kStartOperation = 1220;
constexpr uint32_t kStopOperation = 1230;

// Device stream ids the simulated tracker lists to offer a stream.
constexpr uint32_t kPresenceStream = 1284;
constexpr uint32_t kWearableStream = 1285;

// Device statuses and their tracker errors.
constexpr uint32_t kStatusNotSupported = 0x20000501;
constexpr uint32_t kStatusInternal = 0x20000507;
constexpr uint32_t kStatusUnauthorized = 0x20000505;
constexpr uint32_t kStatusTooManySubscribers = 0x20000516;

// Reply rules for the tracker's start or stop requests.
sim::reply_rule answered_with(uint32_t status);
sim::reply_rule closing();
sim::reply_rule silent();

// Adds a stream type to the simulated tracker's list.
void offer_stream(sim::device& d, uint32_t device_stream_id);

struct report {
    std::vector<int32_t> started, stopped;
    bool operator==(const report& o) const { return started == o.started && stopped == o.stopped; }
};

class subscription_fixture : public device_test::device_fixture {
protected:
    sim_service service;
    bool with_service = true;
    std::vector<int> service_capabilities{1, 2, 3};

    void SetUp() override;
    void TearDown() override;

    // The stream reports the service has received, in order.
    // Replaces the simulated tracker and the device (each table row its own
    // address); the previous device is destroyed as it stands.
    void restart(const char* address, const std::function<void(sim::device&)>& prepare = nullptr);
    std::vector<report> reports();
    bool slot_set(device_slot_t slot);
    // Stream requests (start or stop) the tracker received for one device
    // stream id; 0 counts them all.
    size_t stream_requests(uint32_t operation, uint32_t device_stream_id = 0);
};

}  // namespace subscriptions_test

#endif
