/*
 * Tests how a stream buffer's research subscription is started, stopped and ended by stream
 * errors, against a fake research layer that keeps subscribed trackers in a mutex-guarded set. The
 * fixture installs stream_subscription_error_gap, which the error path calls while handling an
 * error, and a test can fill that gap with scripted Get and Stop commands. This simulates host
 * commands interleaving with an ending error's unsubscribe. The tests compare the fake's set, its
 * unsubscribe count and the stream's own view (receiving, research subscription), including a run
 * with a second thread reporting errors.
 */
#include "stream_subscription.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Only the addresses matter: they serve as the two tracker identities.
int subscribed_tracker_a = 0;
int subscribed_tracker_b = 0;

// The research layer as the host sees it: one subscription per tracker for
// the stream's one callback; subscribing twice keeps one, unsubscribing what
// is not there does nothing.
struct fake_research_t {
    std::mutex mutex;
    std::set<const void*> subscribed;
    int subscribes = 0;
    int unsubscribes = 0;
    // Status that each fake returns. Setting a failure leaves the set unchanged, but the call is
    // still counted.
    KorviNyrStatus subscribe_result = KORVI_NYR_STATUS_OK;
    KorviNyrStatus unsubscribe_result = KORVI_NYR_STATUS_OK;
} research;

KorviNyrStatus fake_subscribe(const void* tracker) {
    std::lock_guard<std::mutex> lock(research.mutex);
    ++research.subscribes;
    if (research.subscribe_result == KORVI_NYR_STATUS_OK) research.subscribed.insert(tracker);
    return research.subscribe_result;
}

KorviNyrStatus fake_unsubscribe(const void* tracker) {
    std::lock_guard<std::mutex> lock(research.mutex);
    ++research.unsubscribes;
    if (research.unsubscribe_result == KORVI_NYR_STATUS_OK) research.subscribed.erase(tracker);
    return research.unsubscribe_result;
}

// Copies the set under the lock so a test compares a snapshot while another thread may still call
// the fakes.
std::set<const void*> research_subscribed() {
    std::lock_guard<std::mutex> lock(research.mutex);
    return research.subscribed;
}

// What the test runs in the gap of stream_subscription_error.
std::function<void(stream_buffer_t*)> in_the_gap;
// Forwards to in_the_gap only when a test has set it, so errors raised outside a scripted case run
// nothing extra.
void call_in_the_gap(stream_buffer_t* stream) {
    if (in_the_gap) in_the_gap(stream);
}

KorviNyrStreamErrorData gaze_error() { return KorviNyrStreamErrorData{5, 0, 2, "The connection was lost."}; }

class StreamSubscription : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp is also called by hand for each table case, so it resets every fake field and
        // reinitialises the stream.
        research.subscribed.clear();
        research.subscribes = 0;
        research.unsubscribes = 0;
        research.subscribe_result = KORVI_NYR_STATUS_OK;
        research.unsubscribe_result = KORVI_NYR_STATUS_OK;
        stream_buffer_init(&stream, sizeof(KorviNyrTimeSynchronizationData));
        stream_subscription_error_gap = call_in_the_gap;
    }
    void TearDown() override {
        // The hook is cleared before stream_buffer_stop so stopping cannot run a script.
        stream_subscription_error_gap = nullptr;
        in_the_gap = nullptr;
        stream_buffer_stop(&stream);
    }

    stream_claim_t get(const void* tracker) {
        // Presetting a failure status proves that stream_subscription_start wrote OK.
        KorviNyrStatus status = KORVI_NYR_STATUS_FATAL_ERROR;
        stream_claim_t claim = stream_subscription_start(&stream, tracker, fake_subscribe, &status);
        EXPECT_EQ(status, KORVI_NYR_STATUS_OK);
        stream_take_t taken;
        // After starting, Get runs one stream_buffer_take / stream_buffer_done pair on the stream.
        stream_buffer_take(&stream, &taken);
        stream_buffer_done(&stream);
        return claim;
    }
    void stop() { EXPECT_EQ(stream_subscription_stop(&stream, fake_unsubscribe), KORVI_NYR_STATUS_OK); }
    void report(const void* tracker, bool ends = true) {
        KorviNyrStreamErrorData error = gaze_error();
        stream_subscription_error(&stream, tracker, &error, ends, fake_unsubscribe);
    }
    // True only when the stream is receiving and its subscription is for exactly this tracker.
    bool receiving_for(const void* tracker) {
        const void* subscribed_for = nullptr;
        return stream_buffer_receiving(&stream, &subscribed_for) && subscribed_for == tracker;
    }

    stream_buffer_t stream;
};

// A script's Get, Stop, Get while the error that ended the stream waits for
// its unsubscribe: the late unsubscribe must not take the new subscription.
TEST_F(StreamSubscription, AnEndingErrorUnsubscribesOnlyTheSubscriptionItEnded) {
    struct {
        // The table implies that each ended subscription is unsubscribed exactly once. With "gs",
        // the Stop unsubscribes and the late error adds nothing. With "gsg", a's new subscription
        // survives. With "gsgs", the two Stops account for both unsubscribes.
        const char* script;  // what runs in the gap: g Get (tracker a), s Stop, b Get (tracker b)
        std::set<const void*> subscribed_after;
        const void* receiving_for;  // none: not receiving
        int unsubscribes;
    } cases[] = {
        {"", {}, nullptr, 1},
        {"g", {}, nullptr, 1},
        {"gs", {}, nullptr, 1},
        {"gsg", {&subscribed_tracker_a}, &subscribed_tracker_a, 1},
        {"sg", {&subscribed_tracker_a}, &subscribed_tracker_a, 1},
        {"gsb", {&subscribed_tracker_b}, &subscribed_tracker_b, 1},
        {"gsgs", {}, nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Running SetUp and TearDown by hand gives each case a fresh stream and fake.
        SetUp();
        ASSERT_EQ(get(&subscribed_tracker_a), STREAM_CLAIM_NEW);
        // The script runs inside stream_subscription_error, in the gap before the error's own
        // unsubscribe, using whatever subscription exists at that point.
        in_the_gap = [this, &c](stream_buffer_t*) {
            for (const char* step = c.script; *step != '\0'; ++step) {
                if (*step == 'g') get(&subscribed_tracker_a);
                if (*step == 'b') get(&subscribed_tracker_b);
                if (*step == 's') stop();
            }
        };
        report(&subscribed_tracker_a);
        EXPECT_EQ(research_subscribed(), c.subscribed_after);
        if (c.receiving_for != nullptr) {
            EXPECT_TRUE(receiving_for(c.receiving_for));
        } else {
            const void* ignored = nullptr;
            EXPECT_FALSE(stream_buffer_receiving(&stream, &ignored));
        }
        // The fake counts every unsubscribe call; in this test all of them succeed.
        EXPECT_EQ(research.unsubscribes, c.unsubscribes);
        // Whatever is left, a Stop leaves nothing subscribed.
        in_the_gap = nullptr;
        stop();
        EXPECT_TRUE(research_subscribed().empty());
        TearDown();
    }
}

TEST_F(StreamSubscription, ErrorsThatDoNotEndTheStreamOrAreForAnotherTrackerUnsubscribeNothing) {
    ASSERT_EQ(get(&subscribed_tracker_a), STREAM_CLAIM_NEW);
    // A non-ending error for a, and an ending error for b (which is not subscribed), both leave
    // a's subscription in place.
    report(&subscribed_tracker_a, false);
    report(&subscribed_tracker_b, true);
    EXPECT_EQ(research.unsubscribes, 0);
    EXPECT_TRUE(receiving_for(&subscribed_tracker_a));
    EXPECT_EQ(research_subscribed(), std::set<const void*>{&subscribed_tracker_a});
}

TEST_F(StreamSubscription, AFailedUnsubscribeIsLeftForStop) {
    ASSERT_EQ(get(&subscribed_tracker_a), STREAM_CLAIM_NEW);
    research.unsubscribe_result = KORVI_NYR_STATUS_NOT_INITIALIZED;
    // The error's unsubscribe fails, so a stays in the fake's set.
    report(&subscribed_tracker_a);
    EXPECT_EQ(research_subscribed(), std::set<const void*>{&subscribed_tracker_a});
    // A failing Stop changes nothing either.
    EXPECT_EQ(stream_subscription_stop(&stream, fake_unsubscribe), KORVI_NYR_STATUS_NOT_INITIALIZED);
    // After two failed unsubscribes, Get still finds a's subscription held, so it claims
    // SUBSCRIBED instead of subscribing again.
    EXPECT_EQ(get(&subscribed_tracker_a), STREAM_CLAIM_SUBSCRIBED);
    research.unsubscribe_result = KORVI_NYR_STATUS_OK;
    stop();
    EXPECT_TRUE(research_subscribed().empty());
    // Three attempts in all: the error's, the failing Stop's and the final Stop's.
    EXPECT_EQ(research.unsubscribes, 3);
}

TEST_F(StreamSubscription, AFailedSubscribeLeavesTheStreamIdle) {
    research.subscribe_result = KORVI_NYR_STATUS_NOT_INITIALIZED;
    KorviNyrStatus status = KORVI_NYR_STATUS_OK;
    // Start still claims NEW even though the subscribe fails; the failure comes back only through
    // status.
    EXPECT_EQ(stream_subscription_start(&stream, &subscribed_tracker_a, fake_subscribe, &status), STREAM_CLAIM_NEW);
    EXPECT_EQ(status, KORVI_NYR_STATUS_NOT_INITIALIZED);
    uint64_t generation = 0;
    const void* tracker = nullptr;
    EXPECT_FALSE(stream_buffer_research_subscription(&stream, &generation, &tracker));
    stop();
    // Stopping a stream whose subscribe failed calls no unsubscribe.
    EXPECT_EQ(research.unsubscribes, 0);
    research.subscribe_result = KORVI_NYR_STATUS_OK;
    EXPECT_EQ(get(&subscribed_tracker_b), STREAM_CLAIM_NEW);
}

// Errors on the task thread while the host thread gets and stops: once both
// are done, the stream's idea of its research subscription is the research
// layer's, and a stream that receives has its subscription.
TEST_F(StreamSubscription, ErrorsAndCommandsRunTogether) {
    std::atomic<bool> done{false};
    // The task thread keeps reporting ending errors for a, yielding between them, until the host
    // loop is done.
    std::thread task([&] {
        while (!done) {
            report(&subscribed_tracker_a);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 20000; ++round) {
        get(&subscribed_tracker_a);
        // A Stop every third round mixes fresh subscriptions, repeated Gets and Stops with the
        // concurrent errors.
        if (round % 3 == 0) stop();
    }
    done = true;
    task.join();
    uint64_t generation = 0;
    const void* tracker = nullptr;
    const bool in_place = stream_buffer_research_subscription(&stream, &generation, &tracker);
    // The stream's record of a research subscription must match the fake's set exactly.
    EXPECT_EQ(in_place, research_subscribed().count(&subscribed_tracker_a) == 1);
    if (receiving_for(&subscribed_tracker_a)) {
        EXPECT_TRUE(in_place);
    }
    // Whatever the race left behind, a final Stop empties the fake's set.
    stop();
    EXPECT_TRUE(research_subscribed().empty());
}

}  // namespace
