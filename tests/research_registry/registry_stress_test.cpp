// Walks, subscribes and unsubscribes of one registry on several threads at
// once. Meant for the ThreadSanitizer and AddressSanitizer runs: every
// delivery must find its user data alive, every meta data record must be
// destroyed exactly once, and the subscription list must never be asked for
// an engine subscription it already has.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "registry_fixture.h"

namespace {

using namespace registry_test;

constexpr int tracker_count = 2;
constexpr int key_count = 4;
constexpr uint32_t alive = 0x600DF00Du;

std::atomic<int> created{0};
std::atomic<int> destroyed{0};
std::atomic<int> dead_deliveries{0};
std::atomic<long> deliveries{0};

struct payload_t {
    uint32_t magic;
};

void destroy_payload(void* user_data) {
    auto* payload = static_cast<payload_t*>(user_data);
    payload->magic = 0;
    delete payload;
    ++destroyed;
}

void deliver(const void*, void* user_data) {
    if (static_cast<payload_t*>(user_data)->magic != alive) ++dead_deliveries;
    ++deliveries;
}

template <int N>
void key(const void*, void*) {}

const stream_callback_t keys[key_count] = {key<0>, key<1>, key<2>, key<3>};

KorviNyrStatus engine_function(KorviNyrEyeTracker*, void*, int32_t) { return KORVI_NYR_STATUS_OK; }
void free_function(int32_t) {}

TEST(RegistryStress, ConcurrentWalksSubscribesAndUnsubscribes) {
    subscription_list_t& list = subscription_list_t::instance();
    list.clear();
    list.keep_calls(false);
    stream_registry_t registry{};
    ASSERT_EQ(KORVI_NYR_STATUS_OK, stream_registry_initialize(&registry, subscription_list_t::hooks()));

    std::atomic<int> subscribers_left{2};
    std::vector<std::thread> threads;
    for (int s = 0; s < 2; ++s) {
        threads.emplace_back([&, s] {
            std::mt19937 random(static_cast<uint32_t>(s + 1));
            // Goes on until the walkers, however late the system starts them, have
            // delivered while subscriptions changed.
            for (int i = 0; i < 4000 || deliveries.load() < 500; ++i) {
                KorviNyrEyeTracker* t = tracker(static_cast<int>(random() % tracker_count));
                // Each subscriber owns half of the keys, so it alone adds and removes
                // them and can tell a repeated key from a kept one.
                stream_callback_t k = keys[2 * (random() % (key_count / 2)) + static_cast<uint32_t>(s)];
                if (random() % 2 == 0) {
                    auto* payload = new payload_t{alive};
                    ++created;
                    stream_meta_data_t* meta = stream_meta_data_create(deliver, destroy_payload, payload);
                    stream_subscription_add_with_meta_data(&registry, t, k, engine_function, engine_function,
                                                           free_function, payload, meta);
                    // A repeated key leaves the payload with the caller: the meta data
                    // record was dropped without a destroy call.
                    if (stream_get_user_data(&registry, t, k) != payload) destroy_payload(payload);
                } else {
                    stream_subscription_remove(&registry, t, k, engine_function);
                }
            }
            --subscribers_left;
        });
    }
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            while (subscribers_left.load() > 0) {
                const int32_t id = stream_get_callback_id(&registry, tracker(w % tracker_count));
                stream_walk_t walk{};
                stream_callback_t cb = nullptr;
                void* user = nullptr;
                stream_meta_data_t* meta = nullptr;
                for (int more = stream_get_first_callback_with_meta(&registry, &walk, id, &cb, &user, &meta); more != 0;
                     more = stream_get_next_callback_with_meta(&registry, &walk, &cb, &user, &meta)) {
                    cb(nullptr, user);
                    stream_unref_meta_data(&registry, meta);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();

    for (int t = 0; t < tracker_count; ++t) {
        for (stream_callback_t k : keys) stream_subscription_remove(&registry, tracker(t), k, engine_function);
        EXPECT_EQ(0, stream_eyetracker_has_callbacks(&registry, tracker(t)));
        EXPECT_FALSE(list.subscribed(t));
    }
    stream_registry_terminate(&registry);
    list.keep_calls(true);

    EXPECT_GT(deliveries.load(), 0);
    EXPECT_EQ(0, dead_deliveries.load());
    EXPECT_EQ(created.load(), destroyed.load());
    EXPECT_EQ(0, list.errors());
}

}  // namespace
