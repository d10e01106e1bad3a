// The scoped locks of a sif mutex.

#include <gtest/gtest.h>

#include <thread>

#include "sif.h"
#include "sif_lock.h"

namespace {

class SifLock : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = sif_context_create(1, 0, 0, nullptr, 0);
        ASSERT_NE(context_, nullptr);
        mutex_ = sif_mutex_create(context_);
        ASSERT_NE(mutex_, nullptr);
    }
    void TearDown() override { sif_context_destroy(context_); }

    // Whether another thread finds the mutex free (it lets go at once).
    bool free_elsewhere() {
        bool taken = false;
        std::thread other([&] {
            taken = sif_mutex_try_lock(mutex_) != 0;
            if (taken) sif_mutex_unlock(mutex_);
        });
        other.join();
        return taken;
    }

    sif_context_t* context_ = nullptr;
    sif_mutex_t* mutex_ = nullptr;
};

TEST_F(SifLock, ScopedLockHoldsForItsScope) {
    {
        // The guard holds the mutex from its construction to the end of this block.
        sif_scoped_lock lock(mutex_);
        EXPECT_FALSE(free_elsewhere());
    }
    EXPECT_TRUE(free_elsewhere());
}

TEST_F(SifLock, TryLockTakesOnlyAFreeMutexAndLetsGoOnce) {
    {
        sif_scoped_try_lock lock(mutex_);
        ASSERT_TRUE(lock.locked());
        EXPECT_FALSE(free_elsewhere());
        // After unlock() the guard reports not locked, and its destructor must not release the
        // mutex again.
        lock.unlock();
        EXPECT_FALSE(lock.locked());
        EXPECT_TRUE(free_elsewhere());
        // Taken again by someone else: the guard's end must not unlock it.
        sif_mutex_lock(mutex_);
    }
    EXPECT_FALSE(free_elsewhere()) << "the guard let go of a lock it no longer held";
    sif_mutex_unlock(mutex_);

    sif_mutex_lock(mutex_);
    bool taken = true;
    // A try-lock guard built on another thread while this thread holds the mutex stays unlocked.
    std::thread other([&] {
        sif_scoped_try_lock lock(mutex_);
        taken = lock.locked();
    });
    other.join();
    EXPECT_FALSE(taken) << "a held mutex is not taken";
    sif_mutex_unlock(mutex_);

    // A null mutex gives a guard that simply reports not locked.
    sif_scoped_try_lock none(nullptr);
    EXPECT_FALSE(none.locked());
}

}  // namespace
