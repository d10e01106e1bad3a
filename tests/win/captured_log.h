#ifndef KORVI_TESTS_CAPTURED_LOG_H
#define KORVI_TESTS_CAPTURED_LOG_H

// The research layer's log_message for test programs that link a few of the
// layer's objects and not its logging: each line is kept as "<level> <text>".

#include <string>
#include <vector>

namespace captured_log {

std::vector<std::string>& lines();

}  // namespace captured_log

#endif
