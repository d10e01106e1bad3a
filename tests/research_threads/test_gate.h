#ifndef RESEARCH_THREADS_TEST_GATE_H
#define RESEARCH_THREADS_TEST_GATE_H

// Test helpers built on the standard library only, so that they do not depend
// on the code they test.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A gate a thread can wait at until the test opens it; it also tells the test
// when somebody has arrived.
class test_gate_t {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // True when someone arrived within the (generous) time.
    bool wait_arrived(int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return arrived_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrived_ = 0;
};

// Polls a condition until it holds or a generous limit passes.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

#endif
