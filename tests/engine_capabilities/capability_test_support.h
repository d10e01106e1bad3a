#ifndef KORVI_CAPABILITY_TEST_SUPPORT_H
#define KORVI_CAPABILITY_TEST_SUPPORT_H

// The simulated tracker's request numbers and statuses the capability and
// query tests set rules on, and the rule that refuses a request.

#include <cstdint>
#include <functional>

#include "sim_device.h"

namespace capability_test {

// Request numbers.
const uint32_t kColumns = 1210;
const uint32_t kCapabilities = 1350;
const uint32_t kDisplayAreaWritable = 1460;
const uint32_t kDeviceInfo = 1420;
const uint32_t kProperties = 1330;
const uint32_t kStatus = 1490;
const uint32_t kConfigurationKey = 1310;
const uint32_t kFiles = 3060;

// Device statuses and the tracker errors they become.
const uint32_t kStatusUnsupported = 0x20000501;       // not supported
const uint32_t kStatusOperationFailed = 0x20000502;   // operation failed
const uint32_t kStatusInvalidPayload = 0x20000503;    // internal
const uint32_t kStatusInvalidParameter = 0x20000509;  // invalid parameter

// Answers every request of `operation` with `status`.
inline std::function<void(sim::device&)> refuse(uint32_t operation, uint32_t status) {
    return [=](sim::device& d) {
        sim::reply_rule rule;
        rule.status = status;
        d.set_rule(operation, rule);
    };
}

}  // namespace capability_test

#endif
