/*
 * Tests for sif contexts and the fixed pools of mutexes and events they hand out. A context is
 * sized by sif_context_required_size, then built either in caller storage of at least that size or
 * from a null pointer and size 0, and in both cases it reports the same size. Each test creates
 * its context first, takes mutexes or events from it, and destroys the context last. The checks
 * cover storage that is one byte too small, the system storage constants at unaligned offsets,
 * negative counts, the processor count, first-free slot reuse and non-re-entrant try-lock.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <thread>

#include "sif.h"

namespace {

// Pool counts for one context, passed in the order mutexes, events, threads to both the size query
// and create.
struct pool_sizes {
    int32_t mutexes;
    int32_t events;
    int32_t threads;
};

// Each instance runs with one pool_sizes value from the Pools instantiation below.
class SifContextSizes : public ::testing::TestWithParam<pool_sizes> {};

/* Storage one byte short is refused and left untouched; exactly the needed
 * size is accepted and reported. */
TEST_P(SifContextSizes, StorageOneByteShortIsRefusedExactFits) {
    const pool_sizes p = GetParam();
    // A nonzero size is needed because 0 is the value reported for refused counts, as
    // NegativeCountsAreRefused shows.
    const uint64_t needed = sif_context_required_size(p.mutexes, p.events, p.threads);
    ASSERT_GT(needed, 0u);

    // The assertion below keeps every parameter set within this 16-byte-aligned buffer, so
    // storage[needed] can be read afterwards as the first byte past the block.
    alignas(16) unsigned char storage[4096];
    ASSERT_LE(needed, sizeof(storage));
    // The 0xAB marker makes any write by the refused create, or any write past the block by the
    // accepted one, show up as a changed byte.
    memset(storage, 0xAB, sizeof(storage));
    EXPECT_EQ(sif_context_create(p.mutexes, p.events, p.threads, storage, needed - 1), nullptr);
    for (unsigned char byte : storage) {
        ASSERT_EQ(byte, 0xAB);
    }

    sif_context_t* context = sif_context_create(p.mutexes, p.events, p.threads, storage, needed);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(sif_context_get_size(context), needed);
    EXPECT_EQ(storage[needed], 0xAB) << "bytes past the block must not be touched";
    sif_context_destroy(context);

    sif_context_t* owned = sif_context_create(p.mutexes, p.events, p.threads, nullptr, 0);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(sif_context_get_size(owned), needed);
    sif_context_destroy(owned);
}

// The six sets match the pool counts that the system owners use in the next test.
INSTANTIATE_TEST_SUITE_P(Pools, SifContextSizes,
                         ::testing::Values(pool_sizes{0, 0, 0}, pool_sizes{4, 2, 0}, pool_sizes{2, 0, 0},
                                           pool_sizes{1, 1, 0}, pool_sizes{0, 1, 0}, pool_sizes{3, 3, 3}),
                         [](const ::testing::TestParamInfo<pool_sizes>& info) {
                             // Builds names such as "m4e2t0" for {4, 2, 0}; each name is unique
                             // and uses only letters and digits, as gtest needs.
                             return "m" + std::to_string(info.param.mutexes) + "e" + std::to_string(info.param.events) +
                                    "t" + std::to_string(info.param.threads);
                         });

/* The system's own contexts fit their owners' storage, whatever its
 * alignment. */
TEST(SifContext, SystemContextsFitTheirStorageAtAnyAlignment) {
    // Each owner pairs its pool counts with the SIF_STORAGE_ constant that sizes its storage.
    const struct {
        pool_sizes pools;
        size_t storage;
    } owners[] = {
        {{0, 0, 0}, SIF_STORAGE_API_CONTEXT},     {{4, 2, 0}, SIF_STORAGE_ENGINE_DEVICE},
        {{2, 0, 0}, SIF_STORAGE_SERVICES_CLIENT}, {{1, 1, 0}, SIF_STORAGE_KTP_TRACKER},
        {{0, 1, 0}, SIF_STORAGE_CUSTOM_TRACKER},
    };
    // Offsets 0 to 15 start the storage off any alignment, so create must align the context inside
    // the given bytes and still fit.
    alignas(64) unsigned char buffer[2048];
    for (const auto& owner : owners) {
        for (size_t offset = 0; offset < 16; ++offset) {
            sif_context_t* context = sif_context_create(owner.pools.mutexes, owner.pools.events, owner.pools.threads,
                                                        buffer + offset, owner.storage);
            ASSERT_NE(context, nullptr) << "storage " << owner.storage << " offset " << offset;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(context) % alignof(void*), 0u);
            EXPECT_GE(reinterpret_cast<unsigned char*>(context), buffer + offset);
            // The whole block, from the context for its reported size, must lie inside the storage
            // that was passed.
            EXPECT_LE(reinterpret_cast<unsigned char*>(context) + sif_context_get_size(context),
                      buffer + offset + owner.storage);
            // Filling every slot shows that the pools, not just the header, fit in that storage.
            for (int32_t i = 0; i < owner.pools.mutexes; ++i) {
                ASSERT_NE(sif_mutex_create(context), nullptr);
            }
            for (int32_t i = 0; i < owner.pools.events; ++i) {
                // Threshold 1 is used because 0 is refused.
                ASSERT_NE(sif_event_create(context, 1), nullptr);
            }
            sif_context_destroy(context);
        }
    }
}

TEST(SifContext, NegativeCountsAreRefused) {
    // {INT32_MIN, 1, 1} shows that one negative count refuses the whole request, even with valid
    // counts beside it.
    const pool_sizes refused[] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {INT32_MIN, 1, 1}};
    for (const pool_sizes& p : refused) {
        EXPECT_EQ(sif_context_required_size(p.mutexes, p.events, p.threads), 0u);
        EXPECT_EQ(sif_context_create(p.mutexes, p.events, p.threads, nullptr, 0), nullptr);
    }
}

TEST(SifContext, ReportsProcessorCount) {
    sif_context_t* context = sif_context_create(0, 0, 0, nullptr, 0);
    ASSERT_NE(context, nullptr);
    EXPECT_GE(sif_get_cpu_count(context), 1);
    sif_context_destroy(context);
}

TEST(SifMutexPool, EmptyPoolGivesNothing) {
    // One event slot keeps the context itself valid while its mutex pool is empty.
    sif_context_t* context = sif_context_create(0, 1, 0, nullptr, 0);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(sif_mutex_create(context), nullptr);
    sif_context_destroy(context);
}

/* Slots are handed out first-free: a released slot is the next one given,
 * and a full pool gives NULL. */
TEST(SifMutexPool, ReusesFirstFreeSlotAndRefusesWhenFull) {
    sif_context_t* context = sif_context_create(3, 0, 0, nullptr, 0);
    ASSERT_NE(context, nullptr);
    sif_mutex_t* slots[3];
    for (sif_mutex_t*& slot : slots) {
        slot = sif_mutex_create(context);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(sif_mutex_get_context(slot), context);
    }
    EXPECT_EQ(sif_mutex_create(context), nullptr);
    sif_mutex_destroy(slots[1]);
    // The released middle slot comes back as the same pointer, while the other two stay taken.
    EXPECT_EQ(sif_mutex_create(context), slots[1]);
    EXPECT_EQ(sif_mutex_create(context), nullptr);
    sif_context_destroy(context);
}

TEST(SifEventPool, ReusesFirstFreeSlotAndRefusesWhenFull) {
    sif_context_t* context = sif_context_create(0, 3, 0, nullptr, 0);
    ASSERT_NE(context, nullptr);
    // A refused threshold takes no slot: all three creates below still succeed.
    EXPECT_EQ(sif_event_create(context, 0), nullptr) << "threshold 0 is refused";
    sif_event_t* slots[3];
    for (sif_event_t*& slot : slots) {
        slot = sif_event_create(context, 1);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(sif_event_get_context(slot), context);
    }
    EXPECT_EQ(sif_event_create(context, 1), nullptr);
    sif_event_destroy(slots[0]);
    sif_event_t* again = sif_event_create(context, 1);
    EXPECT_EQ(again, slots[0]);
    /* A reused slot starts with a fresh counter. */
    EXPECT_EQ(sif_simp_event_timedwait(again, 0, 1000), -1);
    sif_context_destroy(context);
}

TEST(SifMutex, TryLockReportsAnotherHolder) {
    sif_context_t* context = sif_context_create(1, 0, 0, nullptr, 0);
    sif_mutex_t* mutex = sif_mutex_create(context);
    ASSERT_NE(mutex, nullptr);
    sif_mutex_lock(mutex);
    int taken_elsewhere = -1;
    // The result is read only after join, so the write from the other thread is visible.
    std::thread other([&] { taken_elsewhere = sif_mutex_try_lock(mutex); });
    other.join();
    EXPECT_EQ(taken_elsewhere, 0);
    /* Not re-entrant: the holder's own try-lock fails as well. */
    EXPECT_EQ(sif_mutex_try_lock(mutex), 0);
    sif_mutex_unlock(mutex);
    // 1 means taken; the unlock that follows leaves the mutex free before the context is
    // destroyed.
    EXPECT_EQ(sif_mutex_try_lock(mutex), 1);
    sif_mutex_unlock(mutex);
    sif_context_destroy(context);
}

}  // namespace
