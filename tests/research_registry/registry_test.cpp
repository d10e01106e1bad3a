// Stream registry: scripted subscriptions, walks meeting removals on another
// thread, overlapping walks, and meta data lifetimes.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "registry_fixture.h"
#include "test_gate.h"

namespace {

using namespace registry_test;

// The fixture's subscription list ignores the engine functions it is handed, so these two only
// fill the signatures; their status never reaches a test.
KorviNyrStatus engine_add(KorviNyrEyeTracker*, void*, int32_t) { return KORVI_NYR_STATUS_OK; }
KorviNyrStatus engine_remove(KorviNyrEyeTracker*, void*, int32_t) { return KORVI_NYR_STATUS_OK; }
void free_stream_data(int32_t) {}

// Two registries share the singleton subscription list. Each scripted or tabled case calls
// TearDown then SetUp itself, so the registries must survive terminate followed by initialize on
// the same storage.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing first resets the list's subscribed flags, ids and error count; a tracker left
        // subscribed by an earlier case would otherwise count as a repeated engine subscription on
        // its next add.
        subscription_list_t::instance().clear();
        for (stream_registry_t& r : registries) {
            // An ASSERT here returns only from SetUp, so a failed initialize still lets the case
            // body run and report further failures.
            ASSERT_EQ(KORVI_NYR_STATUS_OK, stream_registry_initialize(&r, subscription_list_t::hooks()));
        }
    }
    void TearDown() override {
        for (stream_registry_t& r : registries) stream_registry_terminate(&r);
    }
    // Small integers select fixture objects: tracker -1 and callback 0 give null, and user becomes
    // the user data pointer, so a walk prints it back, e.g. callback 1 with user 10 delivers
    // "1:10".
    KorviNyrStatus subscribe(int registry, int t, int cb, intptr_t user, stream_meta_data_t* meta = nullptr) {
        return stream_subscription_add_with_meta_data(&registries[registry], tracker(t), callback(cb), engine_add,
                                                      engine_remove, free_stream_data, reinterpret_cast<void*>(user),
                                                      meta);
    }
    KorviNyrStatus unsubscribe(int registry, int t, int cb) {
        return stream_subscription_remove(&registries[registry], tracker(t), callback(cb), engine_remove);
    }
    // Returns -1 when the tracker has no entry in that registry, as the ID steps with user -1
    // expect.
    int32_t id_of(int registry, int t) { return stream_get_callback_id(&registries[registry], tracker(t)); }

    // Ids must differ across these two, as modules subscribing the same tracker.
    stream_registry_t registries[2] = {};  // two stream modules
};

// Step kinds of a script; FAIL_ADD arms the list rather than calling the registry.
enum op_kind_t {
    SUB,
    UNSUB,
    WALK,
    ID,
    FAIL_ADD
};

struct op_t {
    op_kind_t kind;
    int registry;
    int tracker;
    int callback;
    intptr_t user;          // SUB: user data; ID: id offset from the case's first id, -1 for none
    KorviNyrStatus status;  // SUB, UNSUB; FAIL_ADD: the failure
    const char* expected;   // SUB, UNSUB: calls to the subscription list; WALK: deliveries
};

struct script_t {
    const char* name;
    std::vector<op_t> ops;
};

// Each script starts from a freshly reset fixture, and each SUB or UNSUB drains the list's calls,
// so an expected string covers only that step's add or remove.
TEST_F(RegistryTest, ScriptedSubscriptions) {
    const script_t scripts[] = {
        {"ids are unique across modules and never reused",
         {{SUB, 0, 0, 1, 10, 0, "add t0"},
          {SUB, 1, 0, 1, 10, 0, "add t0"},
          {SUB, 0, 1, 1, 10, 0, "add t1"},
          {ID, 0, 0, 0, 0, 0, ""},
          {ID, 1, 0, 0, 1, 0, ""},
          {ID, 0, 1, 0, 2, 0, ""},
          {ID, 1, 1, 0, -1, 0, ""},
          {UNSUB, 0, 0, 1, 0, 0, "remove t0"},
          {ID, 0, 0, 0, -1, 0, ""},
          {SUB, 0, 0, 1, 10, 0, "add t0"},
          {ID, 0, 0, 0, 3, 0, ""}}},
        {"a repeated callback is ignored and keeps its first user data",
         {{SUB, 0, 0, 1, 10, 0, "add t0"},
          {SUB, 0, 0, 1, 20, 0, ""},
          {WALK, 0, 0, 0, 0, 0, "1:10"},
          {UNSUB, 0, 0, 1, 0, 0, "remove t0"},
          {WALK, 0, 0, 0, 0, 0, ""}}},
        {"one callback for two trackers: two records, two engine subscriptions",
         {{SUB, 0, 0, 1, 10, 0, "add t0"},
          {SUB, 0, 1, 1, 11, 0, "add t1"},
          {WALK, 0, 0, 0, 0, 0, "1:10"},
          {WALK, 0, 1, 0, 0, 0, "1:11"},
          {ID, 0, 1, 0, 1, 0, ""}}},
        {"callbacks of a tracker are walked newest first; one engine subscription",
         {{SUB, 0, 0, 1, 10, 0, "add t0"},
          {SUB, 0, 0, 2, 20, 0, ""},
          {SUB, 0, 0, 3, 30, 0, ""},
          {WALK, 0, 0, 0, 0, 0, "3:30 2:20 1:10"},
          {UNSUB, 0, 0, 2, 0, 0, ""},
          {WALK, 0, 0, 0, 0, 0, "3:30 1:10"},
          {UNSUB, 0, 0, 3, 0, 0, ""},
          {UNSUB, 0, 0, 1, 0, 0, "remove t0"}}},
        {"unsubscribing what is not registered changes nothing",
         {{SUB, 0, 0, 1, 10, 0, "add t0"},
          {UNSUB, 0, 0, 2, 0, 0, ""},
          {WALK, 0, 0, 0, 0, 0, "1:10"},
          // No record at all: the subscription list is asked and finds nothing.
          {UNSUB, 0, 1, 1, 0, 0, "remove t1"},
          {UNSUB, 1, 0, 1, 0, 0, "remove t0"},
          {WALK, 0, 0, 0, 0, 0, "1:10"}}},
        {"a failed engine subscription leaves nothing behind",
         {{FAIL_ADD, 0, 0, 0, 0, KORVI_NYR_STATUS_FATAL_ERROR, ""},
          {SUB, 0, 0, 1, 10, KORVI_NYR_STATUS_FATAL_ERROR, "add t0"},
          {ID, 0, 0, 0, -1, 0, ""},
          {WALK, 0, 0, 0, 0, 0, ""},
          // The same callback again: asked for anew, not "repeated and ignored".
          {SUB, 0, 0, 1, 20, 0, "add t0"},
          {WALK, 0, 0, 0, 0, 0, "1:20"}}},
        {"a missing tracker or callback is refused",
         {{SUB, 0, -1, 1, 10, KORVI_NYR_STATUS_INVALID_PARAMETER, ""},
          {SUB, 0, 0, 0, 10, KORVI_NYR_STATUS_INVALID_PARAMETER, ""},
          {UNSUB, 0, -1, 1, 0, KORVI_NYR_STATUS_INVALID_PARAMETER, ""},
          {UNSUB, 0, 0, 0, 0, KORVI_NYR_STATUS_INVALID_PARAMETER, ""},
          {ID, 0, 0, 0, -1, 0, ""}}},
    };
    // The fixture's own SetUp already ran before the body, so the first TearDown here undoes it
    // before the first script's SetUp.
    for (const script_t& script : scripts) {
        SCOPED_TRACE(script.name);
        TearDown();
        SetUp();
        for (size_t i = 0; i < script.ops.size(); ++i) {
            const op_t& op = script.ops[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            switch (op.kind) {
                case SUB:
                    // A repeated callback or a second callback on a subscribed tracker expects ""
                    // here: only the tracker's first entry asks the list for an engine
                    // subscription.
                    EXPECT_EQ(op.status, subscribe(op.registry, op.tracker, op.callback, op.user));
                    EXPECT_EQ(op.expected, subscription_list_t::instance().take_calls());
                    break;
                case UNSUB:
                    EXPECT_EQ(op.status, unsubscribe(op.registry, op.tracker, op.callback));
                    EXPECT_EQ(op.expected, subscription_list_t::instance().take_calls());
                    break;
                case WALK:
                    EXPECT_EQ(op.expected, walk_all(&registries[op.registry], id_of(op.registry, op.tracker)));
                    break;
                // ids.front() is the id the list received on this script's first successful add;
                // offsets are taken from it because ids are never reused, so each script sees a
                // different first id. In the first script reg0/t0, reg1/t0 and reg0/t1 get
                // first+0, +1 and +2; after removal and re-adding reg0/t0 gets first+3, not
                // first+0.
                case ID: {
                    const std::vector<int32_t> ids = subscription_list_t::instance().ids();
                    const int32_t id = id_of(op.registry, op.tracker);
                    if (op.user < 0) {
                        EXPECT_EQ(-1, id);
                    } else {
                        ASSERT_FALSE(ids.empty());
                        EXPECT_NE(0, ids.front());
                        EXPECT_EQ(ids.front() + op.user, id);
                        // The reverse lookup must give back the tracker the id was handed out for.
                        EXPECT_EQ(tracker(op.tracker), stream_get_callback_eyetracker(&registries[op.registry], id));
                    }
                    break;
                }
                // The list clears the armed status after one add, so only the next add fails and
                // the following SUB in that script succeeds.
                case FAIL_ADD: subscription_list_t::instance().fail_next_add(op.status); break;
            }
        }
    }
}

// Callbacks have a fixed signature, and their user data already carries the number a walk prints,
// so the gate travels in this global instead.
test_gate_t* current_gate = nullptr;

// Records itself as callback 3, so the walk's output stays readable, then calls pass on the gate;
// the test pairs this with wait_arrived and open around its removals.
void stopping_callback(const void* record, void* user_data) {
    numbered_callback<3>(record, user_data);
    current_gate->pass();
}

// Callback 3 is subscribed last, so as the newest it is the first handed out, and every removal
// happens while the walker is inside its delivery. Only removing all three ends the tracker's
// engine subscription, shown as "remove t0".
TEST_F(RegistryTest, RemovalDuringAWalkOnAnotherThread) {
    struct removal_t {
        const char* name;
        std::vector<int> removed;  // while the walk stands on callback 3 (the newest)
        const char* delivered;
        const char* calls;
    };
    const removal_t cases[] = {
        {"the callback handed out: its successor still comes", {3}, "3:30 2:20 1:10", ""},
        {"its successor: the one after that comes", {2}, "3:30 1:10", ""},
        {"both", {3, 2}, "3:30 1:10", ""},
        {"every callback: the walk ends", {3, 2, 1}, "3:30", "remove t0"},
    };
    for (const removal_t& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        stream_registry_t* registry = &registries[0];
        ASSERT_EQ(KORVI_NYR_STATUS_OK, subscribe(0, 0, 1, 10));
        ASSERT_EQ(KORVI_NYR_STATUS_OK, subscribe(0, 0, 2, 20));
        ASSERT_EQ(KORVI_NYR_STATUS_OK,
                  stream_subscription_add(registry, tracker(0), stopping_callback, engine_add, engine_remove,
                                          free_stream_data, reinterpret_cast<void*>(30)));
        // Drains the three subscribes' "add t0" so the final comparison sees only calls made by
        // the removals.
        subscription_list_t::instance().take_calls();
        test_gate_t gate;
        current_gate = &gate;
        const int32_t id = id_of(0, 0);
        delivered_t delivered;
        std::thread walker([&] { walk_into(registry, id, &delivered); });
        EXPECT_TRUE(gate.wait_arrived());
        for (int removed : c.removed) {
            // Entries are keyed by callback function, and callback(3) is numbered_callback<3>, not
            // stopping_callback, so the third entry must be removed by the function it was added
            // with.
            stream_callback_t key = removed == 3 ? stopping_callback : callback(removed);
            EXPECT_EQ(KORVI_NYR_STATUS_OK, stream_subscription_remove(registry, tracker(0), key, engine_remove));
        }
        gate.open();
        walker.join();
        EXPECT_EQ(c.delivered, delivered.joined());
        EXPECT_EQ(c.calls, subscription_list_t::instance().take_calls());
    }
}

// Callbacks 1 to 3 with user 10, 20, 30 are walked newest first, as 3, 2, 1.
TEST_F(RegistryTest, OverlappingWalksKeepTheirOwnPositions) {
    stream_registry_t* registry = &registries[0];
    for (int cb = 1; cb <= 3; ++cb) ASSERT_EQ(KORVI_NYR_STATUS_OK, subscribe(0, 0, cb, cb * 10));
    const int32_t id = id_of(0, 0);
    stream_walk_t first{}, second{};
    delivered_t a, b;
    stream_callback_t cb = nullptr;
    void* user = nullptr;
    // One walk stands on the newest callback while another walks the whole list
    // and, on its way, sees the middle callback removed.
    ASSERT_EQ(1, stream_get_first_callback(registry, &first, id, &cb, &user));
    // The first walk now stands on callback 3 and is not advanced until the second walk has
    // finished.
    cb(&a, user);
    for (int more = stream_get_first_callback(registry, &second, id, &cb, &user); more != 0;
         more = stream_get_next_callback(registry, &second, &cb, &user)) {
        cb(&b, user);
        // After two deliveries the second walk stands on callback 2, which is removed beneath it;
        // it must still reach callback 1.
        if (b.calls.size() == 2) {
            EXPECT_EQ(KORVI_NYR_STATUS_OK, unsubscribe(0, 0, 2));
        }
    }
    while (stream_get_next_callback(registry, &first, &cb, &user) != 0) cb(&a, user);
    EXPECT_EQ("3:30 2:20 1:10", b.joined());
    EXPECT_EQ("3:30 1:10", a.joined());
    // A walk given up early leaves the record when ended.
    ASSERT_EQ(1, stream_get_first_callback(registry, &first, id, &cb, &user));
    // Ending a walk that was given up after its first callback clears its record, and a later next
    // call on it returns 0 instead of advancing.
    stream_walk_end(registry, &first);
    EXPECT_EQ(nullptr, first.record);
    EXPECT_EQ(0, stream_get_next_callback(registry, &first, &cb, &user));
}

// Counts destroy calls and deliveries per user object; destroyed_on shows which thread ran the
// destroy function.
struct owned_t {
    std::atomic<int> destroyed{0};
    std::atomic<int> delivered{0};
    std::thread::id destroyed_on;
};

void destroy_owned(void* user_data) {
    auto* owned = static_cast<owned_t*>(user_data);
    owned->destroyed_on = std::this_thread::get_id();
    ++owned->destroyed;
}

void owned_callback(const void*, void* user_data) { ++static_cast<owned_t*>(user_data)->delivered; }

void owned_stopping_callback(const void* record, void* user_data) {
    owned_callback(record, user_data);
    current_gate->pass();
}

TEST_F(RegistryTest, MetaDataIsDestroyedOnceAfterTheLastDelivery) {
    stream_registry_t* registry = &registries[0];
    const stream_callback_t key = callback(4);  // the identifying function

    // A delivery in progress: the destroy function waits for it.
    {
        owned_t owned;
        // Subscribed first so the meta data entry added next is newest and is the one the walk
        // hands out first.
        ASSERT_EQ(KORVI_NYR_STATUS_OK, subscribe(0, 0, 4, 0, nullptr));  // an unrelated first entry
        stream_meta_data_t* meta = stream_meta_data_create(owned_stopping_callback, destroy_owned, &owned);
        ASSERT_EQ(KORVI_NYR_STATUS_OK,
                  stream_subscription_add_with_meta_data(registry, tracker(0), callback(1), engine_add, engine_remove,
                                                         free_stream_data, &owned, meta));
        test_gate_t gate;
        current_gate = &gate;
        const int32_t id = id_of(0, 0);
        std::thread::id walker_id;
        std::thread walker([&] {
            walker_id = std::this_thread::get_id();
            stream_walk_t walk{};
            stream_callback_t cb = nullptr;
            void* user = nullptr;
            stream_meta_data_t* handed = nullptr;
            // The newest entry carries the meta data: its user callback is handed out.
            if (stream_get_first_callback_with_meta(registry, &walk, id, &cb, &user, &handed) != 0) {
                cb(nullptr, user);
                stream_unref_meta_data(registry, handed);
            }
            stream_walk_end(registry, &walk);
        });
        EXPECT_TRUE(gate.wait_arrived());
        // The removal runs while the walker is inside the delivery, so the destroy function must
        // not run yet.
        EXPECT_EQ(KORVI_NYR_STATUS_OK, stream_subscription_remove(registry, tracker(0), callback(1), engine_remove));
        EXPECT_EQ(0, owned.destroyed.load());
        gate.open();
        walker.join();
        EXPECT_EQ(1, owned.delivered.load());
        EXPECT_EQ(1, owned.destroyed.load());
        // The walker's unref after its delivery dropped the last reference, so the destroy ran on
        // the walker thread, exactly once.
        EXPECT_EQ(walker_id, owned.destroyed_on);
        // Removes the unrelated first entry as well, ending the tracker's engine subscription
        // before the table cases.
        EXPECT_EQ(KORVI_NYR_STATUS_OK, stream_subscription_remove(registry, tracker(0), key, engine_remove));
    }

    struct lifetime_t {
        const char* name;
        bool destroy_function;
        bool duplicate;  // the same key subscribed a second time with its own record
        bool fail_add;   // the engine subscription cannot be queued
        bool terminate;  // the registry goes while the entry is still there
        int destroyed;   // calls of the destroy function of the first record
    };
    // Each case subscribes key with its own meta data record and checks how often the first
    // record's destroy function runs after removal or termination.
    const lifetime_t cases[] = {
        {"unsubscribed with no delivery running: destroyed at once", true, false, false, false, 1},
        {"no destroy function: freed without a call", false, false, false, false, 0},
        {"repeated key: the second record is dropped uncalled", true, true, false, false, 1},
        {"failed add: the caller keeps its user data", true, false, true, false, 0},
        {"registry terminated with the entry in place", true, false, false, true, 1},
    };
    for (const lifetime_t& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        owned_t owned, second;
        // Armed before the add so this case's engine subscription is the one refused.
        if (c.fail_add) subscription_list_t::instance().fail_next_add(KORVI_NYR_STATUS_FATAL_ERROR);
        stream_meta_data_t* meta =
            stream_meta_data_create(owned_callback, c.destroy_function ? destroy_owned : nullptr, &owned);
        EXPECT_EQ(c.fail_add ? KORVI_NYR_STATUS_FATAL_ERROR : KORVI_NYR_STATUS_OK,
                  stream_subscription_add_with_meta_data(registry, tracker(0), key, engine_add, engine_remove,
                                                         free_stream_data, &owned, meta));
        if (c.duplicate) {
            EXPECT_EQ(KORVI_NYR_STATUS_OK,
                      stream_subscription_add_with_meta_data(
                          registry, tracker(0), key, engine_add, engine_remove, free_stream_data, &second,
                          stream_meta_data_create(owned_callback, destroy_owned, &second)));
            // The second record is dropped without a destroy call, leaving its user data with the
            // caller.
            EXPECT_EQ(0, second.destroyed.load());
        }
        // A successful add is walked once; one delivery to owned and none to second shows the kept
        // entry is the first record with the first user data.
        if (!c.fail_add) {
            // Deliveries go to the user callback with the first user data.
            stream_walk_t walk{};
            stream_callback_t cb = nullptr;
            void* user = nullptr;
            stream_meta_data_t* handed = nullptr;
            for (int more = stream_get_first_callback_with_meta(registry, &walk, id_of(0, 0), &cb, &user, &handed);
                 more != 0; more = stream_get_next_callback_with_meta(registry, &walk, &cb, &user, &handed)) {
                cb(nullptr, user);
                stream_unref_meta_data(registry, handed);
            }
            EXPECT_EQ(1, owned.delivered.load());
            EXPECT_EQ(0, second.delivered.load());
        }
        if (c.terminate) {
            // Terminating destroys the entry still in place; initializing again gives the next
            // TearDown an initialized registry to terminate.
            stream_registry_terminate(registry);
            EXPECT_EQ(KORVI_NYR_STATUS_OK, stream_registry_initialize(registry, subscription_list_t::hooks()));
        } else {
            // No delivery is running, so removal destroys at once; after a failed add there is no
            // entry, and the count stays 0.
            stream_subscription_remove(registry, tracker(0), key, engine_remove);
        }
        EXPECT_EQ(c.destroyed, owned.destroyed.load());
        EXPECT_EQ(0, second.destroyed.load());
    }
}

}  // namespace
