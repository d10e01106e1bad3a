/*
 * Checks the thread-local key wrapper: one key holds a separate pointer per thread, null until
 * that thread sets it, and every call refuses a null key.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tls.h"

namespace {

TEST(Tls, ValuesArePerThread) {
    tls_key_t key;
    ASSERT_TRUE(tls_create(&key, sizeof(int)));
    EXPECT_EQ(tls_get(&key), nullptr);
    int mine = 1;
    int theirs = 2;
    ASSERT_TRUE(tls_set(&key, &mine));
    void* seen_before = &theirs;
    void* seen_after = nullptr;
    // This thread must see null before its own set, and its set must not change what the first
    // thread reads afterwards.
    std::thread other([&] {
        seen_before = tls_get(&key);
        tls_set(&key, &theirs);
        seen_after = tls_get(&key);
    });
    other.join();
    EXPECT_EQ(seen_before, nullptr);
    EXPECT_EQ(seen_after, &theirs);
    EXPECT_EQ(tls_get(&key), &mine);
    ASSERT_TRUE(tls_set(&key, nullptr));
    EXPECT_EQ(tls_get(&key), nullptr);
    EXPECT_TRUE(tls_destroy(&key));
}

TEST(Tls, NullKeyIsRefused) {
    EXPECT_FALSE(tls_create(nullptr, 0));
    EXPECT_FALSE(tls_destroy(nullptr));
    EXPECT_FALSE(tls_set(nullptr, nullptr));
    EXPECT_EQ(tls_get(nullptr), nullptr);
}

}  // namespace
