#ifndef KORVI_CONFIGURATION_TEST_SUPPORT_H
#define KORVI_CONFIGURATION_TEST_SUPPORT_H

// Device statuses the configuration tests make the simulated tracker answer
// with, and the count of the engine's own failure lines.

#include "device_test_support.h"

namespace configuration_test {

const uint32_t kUnsupported = 0x20000501;
const uint32_t kOperationFailed = 0x20000502;
const uint32_t kInternal = 0x20000507;
const uint32_t kStateError = 0x20000508;
const uint32_t kInvalidParameter = 0x20000509;

// The device answers the operation with `status`, `times` times (-1: always).
inline sim::reply_rule answered(uint32_t status, int times = -1) {
    sim::reply_rule rule;
    rule.status = status;
    rule.times = times;
    return rule;
}

// Failure lines of the engine's entry points (the tracker logs its own too).
inline size_t engine_lines(device_test::log_capture& log) { return log.count_containing("in function \"korvi_"); }

}  // namespace configuration_test

#endif
