// The scoped lock of a research mutex.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "korvi_threads.h"

namespace {

TEST(ResearchScopedLock, HoldsForItsScopeAndNests) {
    korvi_threads_mutex_t* mutex = korvi_threads_mutex_create();
    ASSERT_NE(mutex, nullptr);
    std::atomic<bool> entered{false};
    std::thread other;
    {
        korvi_threads_scoped_lock outer(mutex);
        {
            korvi_threads_scoped_lock inner(mutex);  // recursive: the owner may lock again
        }
        other = std::thread([&] {
            korvi_threads_scoped_lock lock(mutex);
            entered = true;
        });
        // However long the other thread is given, it cannot enter while the
        // outer lock is held (the inner one has let go of its own count only).
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(entered.load());
    }
    other.join();
    EXPECT_TRUE(entered.load());
    korvi_threads_mutex_destroy(mutex);
}

TEST(ResearchScopedLock, MissingMutexIsIgnored) { korvi_threads_scoped_lock lock(nullptr); }

}  // namespace
