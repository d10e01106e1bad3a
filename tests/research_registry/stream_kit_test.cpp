// The stream modules' kit on a row of stand-ins: the steps around the engine
// subscription in their order with the status each case returns, the device
// from the slot, deliveries with entry kinds and meta data, the drop of a
// tracker's record; and the entry-list idiom the modules keep their own
// per-tracker records in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvi_nyr_entry_list_internal.h"
#include "korvi_nyr_stream_kit_internal.h"
#include "registry_fixture.h"

namespace {

using registry_test::tracker;
using registry_test::tracker_index;

// What the row's steps, the engine and the stand-in subscription list did.
std::vector<std::string> journal;

std::string joined() {
    std::string s;
    for (const std::string& entry : journal) s += (s.empty() ? "" : ", ") + entry;
    journal.clear();
    return s;
}

char device_storage;
korvi_device_t* const the_device = reinterpret_cast<korvi_device_t*>(&device_storage);

// The subscription list runs the engine side at once, with a slot holding the
// tracker's device.
KorviNyrStatus list_add(KorviNyrEyeTracker* eyetracker, stream_engine_function_t add, stream_engine_function_t,
                        stream_free_function_t, int32_t id) {
    korvi_device_t* slot = the_device;
    return add(eyetracker, &slot, id);
}

KorviNyrStatus list_remove(KorviNyrEyeTracker* eyetracker, stream_engine_function_t remove) {
    korvi_device_t* slot = the_device;
    return remove(eyetracker, &slot, 0);
}

}  // namespace

// Stand-ins of the layer parts the kit calls: the list's hooks and the
// engine result reports (a result passes as the status of the same number).
extern "C" {
const stream_subscription_hooks_t subscription_hooks = {list_add, list_remove};

KorviNyrStatus stream_engine_subscribed(KorviNyrEyeTracker*, korvi_error_t result, const stream_engine_texts_t*) {
    journal.push_back("subscribed " + std::to_string(int(result)));
    return KorviNyrStatus(result);
}

KorviNyrStatus stream_engine_unsubscribed(KorviNyrEyeTracker*, korvi_error_t result, const stream_engine_texts_t*) {
    journal.push_back("unsubscribed " + std::to_string(int(result)));
    return KorviNyrStatus(result);
}
}

namespace {

typedef void (*engine_callback_t)(const int* value, void* user_data);
typedef void (*subscriber_t)(const int* value, void* user_data);

struct results_t {
    KorviNyrStatus attach;
    korvi_error_t subscribe;
    korvi_error_t unsubscribe;
    KorviNyrStatus detach;
};
results_t results;
engine_callback_t engine_callback = nullptr;
void* engine_user_data = nullptr;

korvi_error_t engine_subscribe(korvi_device_t* device, engine_callback_t callback, void* user_data) {
    journal.push_back(std::string("engine subscribe") + (device == the_device ? "" : " (wrong device)"));
    engine_callback = callback;
    engine_user_data = user_data;
    return results.subscribe;
}

korvi_error_t engine_unsubscribe(korvi_device_t* device) {
    journal.push_back(std::string("engine unsubscribe") + (device == the_device ? "" : " (wrong device)"));
    return results.unsubscribe;
}

KorviNyrStatus attach(KorviNyrEyeTracker*, int32_t) {
    journal.push_back("attach");
    return results.attach;
}

KorviNyrStatus detach(KorviNyrEyeTracker*, int32_t) {
    journal.push_back("detach");
    return results.detach;
}

void drop(KorviNyrEyeTracker* eyetracker, int32_t) {
    journal.push_back("drop t" + std::to_string(eyetracker != nullptr ? tracker_index(eyetracker) : -1));
}

void delivered_callback(const int* value, void* user_data);

stream_row_t<engine_callback_t> row = {
    engine_subscribe, engine_unsubscribe, delivered_callback, {}, attach, detach, drop, {}};
typedef stream_module<decltype(row), row> kit;

// The module's engine callback: each subscriber of the id, with its kind.
void delivered_callback(const int* value, void* user_data) {
    stream_walk_subscribers(&row.registry, stream_id_from_user_data(user_data), [value](const stream_subscriber_t& s) {
        journal.push_back("kind " + std::to_string(s.kind));
        stream_call<subscriber_t>(s, value);
    });
}

template <int N>
void subscriber(const int* value, void* user_data) {
    journal.push_back(std::to_string(N) + ":" + std::to_string(*value) + ":" +
                      std::to_string(reinterpret_cast<intptr_t>(user_data)));
}

stream_callback_t key(subscriber_t callback) { return reinterpret_cast<stream_callback_t>(callback); }
void* user(intptr_t value) { return reinterpret_cast<void*>(value); }

class StreamKit : public ::testing::Test {
protected:
    void SetUp() override {
        journal.clear();
        results = {KORVI_NYR_STATUS_OK, KORVI_ERROR_NO_ERROR, KORVI_ERROR_NO_ERROR, KORVI_NYR_STATUS_OK};
        ASSERT_EQ(kit::initialize(), KORVI_NYR_STATUS_OK);
    }
    void TearDown() override { kit::terminate(); }
};

// The first subscriber of a tracker runs attach, then the engine with the
// registry id; the last one gone runs the engine, then detach. The first
// failure is the result, and a failed add leaves no record.
TEST_F(StreamKit, StepsAroundTheEngineSubscriptionInOrder) {
    const korvi_error_t engine_fails = korvi_error_t(3);
    struct case_t {
        const char* name;
        results_t results;
        KorviNyrStatus subscribed;
        const char* on_subscribe;
        KorviNyrStatus unsubscribed;
        const char* on_unsubscribe;
    };
    const case_t cases[] = {
        {"all succeed",
         {0, KORVI_ERROR_NO_ERROR, KORVI_ERROR_NO_ERROR, 0},
         0,
         "attach, engine subscribe, subscribed 0",
         0,
         "engine unsubscribe, unsubscribed 0, detach"},
        {"attach fails: the engine is not asked",
         {11, KORVI_ERROR_NO_ERROR, KORVI_ERROR_NO_ERROR, 0},
         11,
         "attach",
         0,
         "engine unsubscribe, unsubscribed 0, detach"},
        {"engine subscribe fails",
         {0, engine_fails, KORVI_ERROR_NO_ERROR, 0},
         3,
         "attach, engine subscribe, subscribed 3",
         0,
         "engine unsubscribe, unsubscribed 0, detach"},
        {"engine unsubscribe fails: detach runs, the engine's status stays",
         {0, KORVI_ERROR_NO_ERROR, engine_fails, 11},
         0,
         "attach, engine subscribe, subscribed 0",
         3,
         "engine unsubscribe, unsubscribed 3, detach"},
        {"detach fails",
         {0, KORVI_ERROR_NO_ERROR, KORVI_ERROR_NO_ERROR, 11},
         0,
         "attach, engine subscribe, subscribed 0",
         11,
         "engine unsubscribe, unsubscribed 0, detach"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        results = c.results;
        EXPECT_EQ(kit::subscribe(tracker(0), key(subscriber<1>), user(10)), c.subscribed);
        EXPECT_EQ(joined(), c.on_subscribe);
        const int32_t id = stream_get_callback_id(&row.registry, tracker(0));
        if (c.subscribed != KORVI_NYR_STATUS_OK) {
            EXPECT_EQ(id, -1);
            continue;
        }
        EXPECT_EQ(engine_user_data, stream_id_to_user_data(id));
        // A second subscriber of the tracker asks nothing more.
        EXPECT_EQ(kit::subscribe(tracker(0), key(subscriber<2>), user(20)), KORVI_NYR_STATUS_OK);
        EXPECT_EQ(kit::unsubscribe(tracker(0), key(subscriber<2>)), KORVI_NYR_STATUS_OK);
        EXPECT_EQ(joined(), "");
        EXPECT_EQ(kit::unsubscribe(tracker(0), key(subscriber<1>)), c.unsubscribed);
        EXPECT_EQ(joined(), c.on_unsubscribe);
    }
}

// A delivery reaches every subscriber newest first with its kind; a repeated
// callback keeps its first user data and kind; an entry with meta data is
// called through its user callback and keeps its record alive for the call.
TEST_F(StreamKit, DeliveriesCarryKindsAndMetaData) {
    ASSERT_EQ(kit::subscribe(tracker(0), key(subscriber<1>), user(10), 0), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(kit::subscribe(tracker(0), key(subscriber<2>), user(20), 1), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(kit::subscribe(tracker(0), key(subscriber<1>), user(11), 1), KORVI_NYR_STATUS_OK);
    stream_meta_data_t* meta = stream_meta_data_create(key(subscriber<4>), nullptr, user(40));
    ASSERT_NE(meta, nullptr);
    ASSERT_EQ(kit::subscribe(tracker(0), key(subscriber<3>), user(40), 2, meta), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(meta->reference_count, 1);
    journal.clear();
    const int value = 7;
    engine_callback(&value, engine_user_data);
    EXPECT_EQ(joined(), "kind 2, 4:7:40, kind 1, 2:7:20, kind 0, 1:7:10");
    EXPECT_EQ(meta->reference_count, 1);

    // The whole-subscriber step holds a reference while the caller has the
    // entry; the old steps hand out the key and take none.
    stream_walk_t walk = {};
    stream_subscriber_t s;
    ASSERT_EQ(stream_walk_first(&row.registry, &walk, stream_get_callback_id(&row.registry, tracker(0)), &s), 1);
    EXPECT_EQ(s.meta_data, meta);
    EXPECT_EQ(s.callback, key(subscriber<4>));
    EXPECT_EQ(meta->reference_count, 2);
    stream_unref_meta_data(&row.registry, s.meta_data);
    stream_walk_end(&row.registry, &walk);
    stream_callback_t callback = nullptr;
    void* user_data = nullptr;
    ASSERT_EQ(stream_get_first_callback(&row.registry, &walk, stream_get_callback_id(&row.registry, tracker(0)),
                                        &callback, &user_data),
              1);
    EXPECT_EQ(callback, key(subscriber<3>));
    EXPECT_EQ(meta->reference_count, 1);
    stream_walk_end(&row.registry, &walk);
}

// A tracker object that goes: its record is dropped without the engine, and
// the row's drop step is told which tracker the record had.
TEST_F(StreamKit, FreeDropsTheRecordAndTellsTheRowItsTracker) {
    ASSERT_EQ(kit::subscribe(tracker(2), key(subscriber<1>), user(10)), KORVI_NYR_STATUS_OK);
    const int32_t id = stream_get_callback_id(&row.registry, tracker(2));
    joined();
    kit::free_data(id);
    EXPECT_EQ(joined(), "drop t2");
    EXPECT_EQ(kit::eyetracker(id), nullptr);
    const int value = 1;
    engine_callback(&value, engine_user_data);  // a late engine delivery finds no subscriber
    EXPECT_EQ(joined(), "");
}

struct item_t {
    KorviNyrEyeTracker* eyetracker;
    int value;
    item_t* next;
};

std::string values(const item_t* head) {
    std::string s;
    for (; head != nullptr; head = head->next) s += std::to_string(head->value);
    return s;
}

// The entry-list idiom, one script of steps over one list.
TEST(EntryList, StepsKeepOrderAndFreeWhatTheyUnlink) {
    item_t* list = nullptr;
    auto add = [&](int t, int value, bool at_head) {
        auto* item = new item_t{tracker(t), value, nullptr};
        if (at_head)
            push_entry(&list, item);
        else
            append_entry(&list, item);
    };
    add(0, 1, false);
    add(1, 2, false);
    add(0, 3, false);
    add(2, 0, true);
    EXPECT_EQ(values(list), "0123");
    EXPECT_EQ(count_entries(list), 4);
    EXPECT_EQ(find_tracker_entry(list, tracker(0))->value, 1);  // the oldest of the tracker
    EXPECT_EQ(find_tracker_entry(list, tracker(3)), nullptr);
    EXPECT_EQ(erase_tracker_entry(&list, tracker(0)), 1);  // the first only
    EXPECT_EQ(values(list), "023");
    item_t* odd = take_entries(&list, [](const item_t& i) { return i.value % 2 == 1; });
    EXPECT_EQ(values(odd), "3");
    EXPECT_EQ(values(list), "02");
    erase_all_entries(&odd);
    EXPECT_EQ(erase_tracker_entry(&list, tracker(3)), 0);
    EXPECT_EQ(erase_entries(&list, [](const item_t&) { return true; }), 2);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(odd, nullptr);
}

}  // namespace
