#ifndef KORVI_TEST_WAIT_H
#define KORVI_TEST_WAIT_H

#include <chrono>
#include <functional>
#include <thread>

// True once the condition holds, false if it still does not after the
// generous limit; polls every 10 ms.
inline bool wait_until(const std::function<bool()>& condition, int timeout_ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

#endif
