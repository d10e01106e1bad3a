/*
 * Test-side store for the URLs browsers report, each with its source name and the thread that
 * reported it. The callback carries no user data, so record_found adds to one function-local
 * static recorder shared by the whole process. Tests clear it first, then read a copy taken under
 * the mutex, or block in wait_for until a given pair shows up. Every add notifies the condition
 * variable, and wait_for rechecks the list under the same mutex.
 */
#ifndef KORVI_DISCOVERY_RECORDER_H
#define KORVI_DISCOVERY_RECORDER_H

// Records what browsers hand to their URL callback (which has no user data,
// so the record is process-wide) and lets a test wait for it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace discovery_test {

struct found_t {
    std::string url;
    std::string source;
    std::thread::id thread;
};

class found_recorder {
public:
    void add(const char* url, const char* source) {
        std::lock_guard<std::mutex> guard(mutex_);
        found_.push_back({url, source, std::this_thread::get_id()});
        changed_.notify_all();
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        found_.clear();
    }
    // Returns a copy so callers scan it without holding the lock. Both pairs and has work from
    // such a copy.
    std::vector<found_t> all() {
        std::lock_guard<std::mutex> guard(mutex_);
        return found_;
    }
    std::vector<std::pair<std::string, std::string>> pairs() {
        std::vector<std::pair<std::string, std::string>> result;
        for (const found_t& f : all()) result.emplace_back(f.url, f.source);
        return result;
    }
    bool has(const std::string& url, const std::string& source) {
        for (const found_t& f : all()) {
            if (f.url == url && f.source == source) return true;
        }
        return false;
    }
    // Waits until url arrived from source, or the time is up.
    bool wait_for(const std::string& url, const std::string& source, int timeout_ms = 30000) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate runs under the lock before the first wait and on each wake, so a pair
        // added before the call is found at once. False means the timeout passed first.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            for (const found_t& f : found_) {
                if (f.url == url && f.source == source) return true;
            }
            return false;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<found_t> found_;
};

inline found_recorder& recorder() {
    static found_recorder instance;
    return instance;
}

inline void record_found(const char* url, const char* source) { recorder().add(url, source); }

}  // namespace discovery_test

#endif
