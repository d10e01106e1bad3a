// The macOS DNS-SD browser against the scripted CoreFoundation/CFNetwork
// stand-in: browsers on the run loop, resolutions on the run loop with a cap,
// IPv4 URLs only, removals ignored, one refused service type, the refresh
// after 10 s on an injected clock, and a change of network interfaces.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "eyetracker_browser.h"
#include "korvi_time.h"
#include "standin_cf.h"
#include "standin_ifaddrs.h"

// The research clock the browser reads, moved by the tests.
namespace {
// Only moves when a test adds to it, so refreshes come where a test chooses; it is shared by all
// tests and never reset, so tests work with differences, not absolute times.
std::atomic<uint64_t> now_ms{1000000};
}  // namespace

// Reads the atomic on each call, so a change made between polls is seen by the very next poll.
extern "C" uint64_t get_time_ms(void) { return now_ms; }

namespace {

// Every url and source the browser reports, in order of report; cleared in SetUp so each test
// counts from zero.
std::vector<std::pair<std::string, std::string>> reported;

void on_url(const char* url, const char* source) { reported.emplace_back(url, source); }

// The first three service types of the browser's list; announcements and refusals in these tests
// are keyed by them.
const std::string kType0 = zeroconf_service_types[0];
const std::string kType1 = zeroconf_service_types[1];
const std::string kType2 = zeroconf_service_types[2];

class MacBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        standin_cf::reset();
        standin_ifaddrs::set({"lo0", "en0"});
        standin_ifaddrs::refuse(false);
        reported.clear();
        baseline_ = standin_cf::counts().live_objects;
    }
    void TearDown() override {
        // Destroyed before the counts are read so the live object check sees its releases; tests
        // that destroyed the browser themselves leave null here, which destroy accepts.
        zeroconfbrowser_destroy(browser_);
        browser_ = nullptr;
        // Clears refusals a test may have left set, so they do not carry over into the next test.
        for (const std::string& type : {kType0, kType1, kType2}) standin_cf::refuse_type(type, false);
        EXPECT_EQ(standin_cf::counts().live_objects, baseline_) << "the browser released everything it made";
        EXPECT_EQ(standin_cf::counts().blocking_resolves, 0);
        EXPECT_EQ(standin_cf::counts().nested_runs, 0) << "no callback runs the loop again";
    }
    // The browser's poll is a function pointer that takes the browser itself as its first
    // argument.
    KorviNyrStatus poll(int32_t budget_ms) { return browser_->poll(browser_, budget_ms); }

    browser_t* browser_ = nullptr;
    int baseline_ = 0;
};

TEST_F(MacBrowser, ResolvedServicesGiveOneUrlPerIPv4Address) {
    standin_cf::announce({kType1, "tracker-a", {"192.168.0.9", "fe80::1"}, 0});
    standin_cf::announce({kType2, "tracker-b", {"fe80::2", "truncated"}, 0});
    standin_cf::announce({kType0, "tracker-c", {"10.0.0.1", "10.0.0.2"}, 2});
    browser_ = zeroconfbrowser_create(on_url);
    ASSERT_NE(browser_, nullptr);
    EXPECT_EQ(standin_cf::counts().searches_started, 3);
    EXPECT_EQ(poll(100), KORVI_NYR_STATUS_OK);
    EXPECT_DOUBLE_EQ(standin_cf::counts().last_run_seconds, 0.1) << "the budget in seconds, as a fraction";
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, "vam-tcp://192.168.0.9");
    EXPECT_EQ(reported[0].second, BROWSER_SOURCE_ZEROCONF);
    // The slower resolution completes on a later poll.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poll(100), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(reported.size(), 3u);
    // One URL per IPv4 address of tracker-c, in the order they were announced.
    EXPECT_EQ(reported[1].first, "vam-tcp://10.0.0.1");
    EXPECT_EQ(reported[2].first, "vam-tcp://10.0.0.2");
    EXPECT_EQ(standin_cf::counts().resolves_pending, 0);
}

TEST_F(MacBrowser, RemovalsAreNotResolved) {
    standin_cf::announce({kType1, "tracker-a", {"192.168.0.9"}, 0});
    browser_ = zeroconfbrowser_create(on_url);
    ASSERT_NE(browser_, nullptr);
    ASSERT_EQ(poll(100), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(reported.size(), 1u);
    // Taken after the first resolution, so the check below counts only resolutions started because
    // of the withdrawal.
    const int started = standin_cf::counts().resolves_started;
    standin_cf::withdraw(kType1, "tracker-a");
    EXPECT_EQ(poll(100), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin_cf::counts().resolves_started, started);
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(MacBrowser, SlowResolutionsAreCappedAndNeverHoldUpAPoll) {
    // Twenty instances of one type whose resolutions stay silent, more than enough to fill every
    // resolution slot.
    for (int i = 0; i < 20; ++i) standin_cf::announce({kType1, "slow-" + std::to_string(i), {"10.1.0.1"}, -1});
    browser_ = zeroconfbrowser_create(on_url);
    ASSERT_NE(browser_, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(poll(100), KORVI_NYR_STATUS_OK);
    const standin_cf::counts_t counts = standin_cf::counts();
    // Eight is the cap: 20 services are waiting, but only 8 resolutions run at once and none of
    // them ends within five polls.
    EXPECT_EQ(counts.peak_resolves_pending, 8);
    EXPECT_EQ(counts.resolves_started, 8) << "a service already being resolved is not resolved again";
    EXPECT_EQ(counts.runs, 5) << "each poll runs the loop once, for its budget";
    // An instance appearing while every slot is taken waits for one: it is
    // resolved once the silent ones have timed out.
    standin_cf::announce({kType2, "quick", {"10.2.0.1"}, 0});
    bool quick_found = false;
    for (int i = 0; i < 400 && !quick_found; ++i) {
        // 100 ms of clock per poll, so the 400 polls cover up to 40 s of browser time, enough for
        // refreshes and for the silent resolutions to time out.
        now_ms += 100;  // the refresh comes every 10 s of polling
        EXPECT_EQ(poll(100), KORVI_NYR_STATUS_OK);
        for (const auto& url : reported) quick_found = quick_found || url.first == "vam-tcp://10.2.0.1";
    }
    EXPECT_TRUE(quick_found);
    // Even through time-outs and refreshes, the number pending at once never rose above 8.
    EXPECT_EQ(standin_cf::counts().peak_resolves_pending, 8);
}

TEST_F(MacBrowser, RefusedServiceTypesLeaveTheOthersBrowsing) {
    standin_cf::refuse_type(kType0, true);
    standin_cf::announce({kType1, "tracker-a", {"192.168.0.9"}, 0});
    browser_ = zeroconfbrowser_create(on_url);
    ASSERT_NE(browser_, nullptr);
    // Creation succeeds with only two of the three searches running.
    EXPECT_EQ(standin_cf::counts().browsers_searching, 2);
    EXPECT_EQ(poll(100), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(reported.size(), 1u);
    // The refused type is tried again at the next refresh.
    standin_cf::refuse_type(kType0, false);
    // Exactly the refresh interval, so poll(0) restarts every search without running the loop.
    now_ms += 10000;
    EXPECT_EQ(poll(0), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin_cf::counts().browsers_searching, 3);
    zeroconfbrowser_destroy(browser_);
    browser_ = nullptr;

    for (const std::string& type : {kType0, kType1, kType2}) standin_cf::refuse_type(type, true);
    EXPECT_EQ(zeroconfbrowser_create(on_url), nullptr) << "no type can be browsed";
}

TEST_F(MacBrowser, BrowsingStartsAfreshAfterTenSecondsEvenWithoutRunningTheLoop) {
    browser_ = zeroconfbrowser_create(on_url);
    ASSERT_NE(browser_, nullptr);
    const int runs = standin_cf::counts().runs;
    // One millisecond short of the refresh, so searches stay at the 3 started by creation; the
    // next millisecond starts all three again while only 3 are searching, so the old ones were
    // stopped.
    now_ms += 9999;
    EXPECT_EQ(poll(0), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin_cf::counts().searches_started, 3);
    now_ms += 1;
    EXPECT_EQ(poll(0), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin_cf::counts().searches_started, 6);
    EXPECT_EQ(standin_cf::counts().browsers_searching, 3);
    EXPECT_EQ(standin_cf::counts().runs, runs) << "a budget of 0 does not run the loop";
}

TEST_F(MacBrowser, ChangedInterfacesRestartBrowsingAndUnreadableOnesFailThePoll) {
    browser_ = zeroconfbrowser_create(on_url);
    ASSERT_NE(browser_, nullptr);
    // Each step sets an interface list and the total searches expected after the poll: any change
    // in names, order or number of entries restarts all three types, adding 3, and an unchanged
    // list adds none.
    const struct {
        std::vector<std::string> interfaces;
        int searches;
    } steps[] = {
        {{"lo0", "en0"}, 3},  // unchanged
        {{"lo0"}, 6},         // en0 went down
        {{"lo0"}, 6},
        {{"en0", "lo0"}, 9},          // same names, another order
        {{"lo0", "en0", "en0"}, 12},  // en0 gained an address
    };
    for (const auto& step : steps) {
        standin_ifaddrs::set(step.interfaces);
        EXPECT_EQ(poll(0), KORVI_NYR_STATUS_OK);
        EXPECT_EQ(standin_cf::counts().searches_started, step.searches) << step.interfaces.size();
    }
    // With the interface list unreadable, the poll reports failure.
    standin_ifaddrs::refuse(true);
    EXPECT_EQ(poll(100), KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED);
    zeroconfbrowser_destroy(browser_);
    browser_ = nullptr;
    EXPECT_EQ(zeroconfbrowser_create(on_url), nullptr) << "creation needs the interface list";
    standin_ifaddrs::refuse(false);
}

TEST_F(MacBrowser, MissingBrowserIsRefusedOrIgnored) {
    browser_ = zeroconfbrowser_create(on_url);
    ASSERT_NE(browser_, nullptr);
    // The poll function of a live browser, given null in its place.
    EXPECT_EQ(browser_->poll(nullptr, 100), KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED);
    zeroconfbrowser_destroy(nullptr);
}

}  // namespace
