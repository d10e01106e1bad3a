// The Windows DNS-SD browser over the scripted multicast DNS core: answers to
// URLs, removals, IPv6-only hosts, questions that do not start, the 10 s
// refresh on the stand-in's clock, pending resolutions bounded, timed out and
// stopped at destroy, and an address change handled without sleeping. The
// system's address-change request is tried for real under Wine.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "captured_log.h"
#include "dnssd_core_stand_in.h"
#include "eyetracker_browser.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "zeroconfbrowser_win.h"

namespace {

std::vector<std::pair<std::string, std::string>> reported;  // URL, source
std::vector<std::string>& logged = captured_log::lines();

void on_url(const char* url, const char* source) { reported.emplace_back(url, source); }

// The scripted address watch: each poll step takes the next answer.
std::deque<int> watch_changes;
int watch_open_result = 1;
int watch_opens = 0, watch_closes = 0;
const zeroconf_address_watch_t kScriptedWatch = {
    [] {
        ++watch_opens;
        return watch_open_result;
    },
    [] {
        if (watch_changes.empty()) return 0;
        const int changed = watch_changes.front();
        watch_changes.pop_front();
        return changed;
    },
    [] { ++watch_closes; },
};

const char* const kTypes[] = {"_korvi-transfer-protocol._tcp", "_vamserver._tcp", "_korvi-transfer._tcp"};

struct browser_fixture : ::testing::Test {
    browser_t* browser = nullptr;

    void SetUp() override {
        standin::reset();
        reported.clear();
        logged.clear();
        watch_changes.clear();
        watch_open_result = 1;
        watch_opens = watch_closes = 0;
        zeroconfbrowser_windows_use_clock(standin::clock_ms);
        zeroconfbrowser_windows_use_address_watch(&kScriptedWatch);
    }
    void TearDown() override {
        zeroconfbrowser_destroy(browser);
        browser = nullptr;
        // Everything the browser started is stopped once, and the core ended.
        EXPECT_EQ(standin::core().active_resolutions(), 0u);
        for (const char* type : kTypes) EXPECT_EQ(standin::core().active_questions(type), 0u) << type;
        EXPECT_EQ(standin::core().double_stops, 0);
        EXPECT_FALSE(standin::core().running);
        EXPECT_EQ(watch_closes, watch_open_result == 1 ? watch_opens : 0);
        zeroconfbrowser_windows_use_clock(nullptr);
        zeroconfbrowser_windows_use_address_watch(nullptr);
    }
    void create() {
        browser = zeroconfbrowser_create(on_url);
        ASSERT_NE(browser, nullptr);
    }
    KorviNyrStatus poll(int32_t budget_ms) { return browser->poll(browser, budget_ms); }
    void announce(int type, const std::string& name, uint32_t interface_id = 3, bool removed = false) {
        standin::core().announcements.push_back({kTypes[type], name, interface_id, removed});
    }
};

TEST_F(browser_fixture, AnswersBecomeIpv4Urls) {
    const struct {
        const char* name;
        int type;
        bool removed;
        std::vector<dnssd_core_address_t> addresses;
        std::vector<std::string> urls;
    } cases[] = {
        {"ten", 0, false, {standin::ipv4(10, 46, 0, 7)}, {"vam-tcp://10.46.0.7"}},
        {"bytes at and above 128", 1, false, {standin::ipv4(192, 168, 200, 255)}, {"vam-tcp://192.168.200.255"}},
        {"high first byte", 2, false, {standin::ipv4(255, 128, 129, 0)}, {"vam-tcp://255.128.129.0"}},
        {"IPv6 only", 0, false, {standin::ipv6_link_local()}, {}},
        {"removal", 1, true, {standin::ipv4(10, 0, 0, 1)}, {}},
        // The first answer ends the resolution.
        {"IPv4 then IPv6",
         2,
         false,
         {standin::ipv4(172, 16, 0, 9), standin::ipv6_link_local()},
         {"vam-tcp://172.16.0.9"}},
    };
    create();
    for (const char* type : kTypes) EXPECT_EQ(standin::core().active_questions(type), 1u) << type;
    EXPECT_EQ(standin::core().setups, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        const int resolves_before = standin::core().resolve_starts;
        standin::core().addresses[c.name] = c.addresses;
        announce(c.type, c.name, 3, c.removed);
        EXPECT_EQ(poll(20), KORVI_NYR_STATUS_OK);
        std::vector<std::string> urls;
        for (const auto& r : reported) {
            urls.push_back(r.first);
            EXPECT_EQ(r.second, "Zero configuration browser");
        }
        EXPECT_EQ(urls, c.urls);
        EXPECT_EQ(standin::core().resolve_starts - resolves_before, c.removed ? 0 : 1);
        EXPECT_EQ(zeroconfbrowser_windows_pending_resolutions(), 0u);
    }
    EXPECT_TRUE(logged.empty());
}

TEST_F(browser_fixture, BudgetZeroRunsNothing) {
    create();
    EXPECT_EQ(poll(0), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(poll(-5), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin::core().runs, 0);
    EXPECT_EQ(standin::core().waits, 0);
    // A 100 ms budget runs the core in 5 ms slices.
    EXPECT_EQ(poll(100), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin::core().waits, 20);
    EXPECT_EQ(standin::core().runs, 20);
}

TEST_F(browser_fixture, AFailedWaitEndsThePollWithSeven) {
    create();
    standin::core().wait_error = -65563;
    EXPECT_EQ(poll(100), KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED);
    EXPECT_EQ(standin::core().waits, 1);
    standin::core().wait_error = 0;
    EXPECT_EQ(poll(10), KORVI_NYR_STATUS_OK);
}

TEST_F(browser_fixture, AQuestionThatDoesNotStartLeavesTheOthers) {
    standin::core().failing_types = {kTypes[1]};
    create();
    EXPECT_EQ(standin::core().active_questions(kTypes[0]), 1u);
    EXPECT_EQ(standin::core().active_questions(kTypes[1]), 0u);
    EXPECT_EQ(standin::core().active_questions(kTypes[2]), 1u);
    // Reported once; the others still find trackers.
    standin::core().addresses["a"] = {standin::ipv4(10, 1, 2, 3)};
    announce(2, "a");
    EXPECT_EQ(poll(10), KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, "vam-tcp://10.1.2.3");
    EXPECT_EQ(poll(10), KORVI_NYR_STATUS_OK);

    // The refresh asks again: still failing, so the poll says so and the next
    // poll tries again, which now succeeds.
    standin::core().now_ms += 10000;
    EXPECT_EQ(poll(10), KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED);
    EXPECT_EQ(standin::core().active_questions(kTypes[1]), 0u);
    EXPECT_EQ(poll(10), KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED);
    standin::core().failing_types.clear();
    EXPECT_EQ(poll(10), KORVI_NYR_STATUS_OK);
    for (const char* type : kTypes) EXPECT_EQ(standin::core().active_questions(type), 1u) << type;
    EXPECT_EQ(poll(10), KORVI_NYR_STATUS_OK);
}

TEST_F(browser_fixture, QuestionsAreAskedAgainAfterTenSeconds) {
    create();
    EXPECT_EQ(standin::core().browse_starts, 3);
    EXPECT_EQ(poll(100), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin::core().browse_starts, 3);
    standin::core().now_ms += 9900;
    EXPECT_EQ(poll(10), KORVI_NYR_STATUS_OK);
    // 10,010 ms after creation: each question stopped and started again.
    EXPECT_EQ(standin::core().browse_starts, 6);
    EXPECT_EQ(standin::core().browse_stops, 3);
    for (const char* type : kTypes) EXPECT_EQ(standin::core().active_questions(type), 1u) << type;
    EXPECT_EQ(poll(100), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin::core().browse_starts, 6);
}

TEST_F(browser_fixture, PendingResolutionsAreBoundedTimedOutAndStopped) {
    create();
    // Instances that never answer: one resolution each, up to the bound.
    for (unsigned i = 0; i < ZEROCONF_WIN_MAX_RESOLUTIONS + 8; ++i) announce(0, "silent-" + std::to_string(i));
    announce(1, "silent-0");     // the same instance again (another type)
    announce(0, "silent-1", 4);  // the same name on another interface: not the same
    EXPECT_EQ(poll(5), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(zeroconfbrowser_windows_pending_resolutions(), size_t(ZEROCONF_WIN_MAX_RESOLUTIONS));
    EXPECT_EQ(standin::core().active_resolutions(), size_t(ZEROCONF_WIN_MAX_RESOLUTIONS));
    EXPECT_EQ(standin::core().resolve_starts, int(ZEROCONF_WIN_MAX_RESOLUTIONS));

    // Unanswered for the time-out: stopped.
    standin::core().now_ms += ZEROCONF_WIN_RESOLVE_TIMEOUT_MS;
    EXPECT_EQ(poll(5), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(zeroconfbrowser_windows_pending_resolutions(), 0u);
    EXPECT_EQ(standin::core().active_resolutions(), 0u);

    // A resolution that does not start is logged and holds nothing.
    standin::core().resolve_error = -65540;
    announce(2, "refused");
    EXPECT_EQ(poll(5), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(zeroconfbrowser_windows_pending_resolutions(), 0u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "1 Zero conf browser failed to resolve address to tracker. Error: -65540");

    // Pending at destroy: stopped there (TearDown checks none is left).
    standin::core().resolve_error = 0;
    announce(0, "late-1");
    announce(0, "late-2");
    EXPECT_EQ(poll(5), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(zeroconfbrowser_windows_pending_resolutions(), 2u);
}

TEST_F(browser_fixture, AnswersOutsideAPollAreIgnored) {
    create();
    standin::core().addresses["a"] = {standin::ipv4(10, 0, 0, 2)};
    announce(0, "a");
    // Destroy delivers the queued announcement while no poll runs.
    zeroconfbrowser_destroy(browser);
    browser = nullptr;
    EXPECT_EQ(standin::core().drains, 1);
    EXPECT_EQ(standin::core().resolve_starts, 0);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(standin::core().teardowns, 1);
    EXPECT_EQ(standin::core().exits, 1);
}

TEST_F(browser_fixture, AddressChangeIsHandledAtALaterPollWithoutSleeping) {
    create();
    EXPECT_EQ(watch_opens, 1);
    watch_changes = {1};
    // The poll notes the change and goes on; its turns continue on the
    // stand-in's clock (nothing sleeps two seconds).
    EXPECT_EQ(poll(100), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin::core().waits, 20);
    EXPECT_EQ(standin::core().updates, 0);
    standin::core().now_ms += ZEROCONF_WIN_ADDRESS_SETTLE_MS - 200;
    EXPECT_EQ(poll(10), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin::core().updates, 0);
    EXPECT_EQ(poll(100), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin::core().updates, 1);
    // A burst of changes settles from the last one.
    watch_changes = {1, 0, 1};
    EXPECT_EQ(poll(15), KORVI_NYR_STATUS_OK);
    standin::core().now_ms += ZEROCONF_WIN_ADDRESS_SETTLE_MS - 20;
    EXPECT_EQ(poll(5), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin::core().updates, 1);
    EXPECT_EQ(poll(20), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(standin::core().updates, 2);
    // The interfaces read again count as a refresh: the questions are not
    // asked again 10 s after creation but 10 s after that.
    EXPECT_EQ(standin::core().browse_starts, 3);
}

TEST_F(browser_fixture, CreationFailures) {
    standin::core().init_error = -65537;
    EXPECT_EQ(zeroconfbrowser_create(on_url), nullptr);
    EXPECT_EQ(standin::core().exits, 0);
    standin::reset();
    watch_open_result = 0;
    EXPECT_EQ(zeroconfbrowser_create(on_url), nullptr);
    EXPECT_EQ(standin::core().browse_starts, 0);
    EXPECT_EQ(standin::core().teardowns, 1);
    EXPECT_EQ(standin::core().exits, 1);
    EXPECT_EQ(watch_closes, 0);
    // A NULL browser.
    zeroconfbrowser_destroy(nullptr);
}

TEST(ZeroconfAddressWatchWin, SystemRequestStartsAndCloses) {
    const zeroconf_address_watch_t& watch = zeroconf_system_address_watch;
    ASSERT_EQ(watch.open(), 1);
    // Nothing changes the addresses here.
    EXPECT_EQ(watch.changed(), 0);
    watch.close();
    // Again after a close.
    ASSERT_EQ(watch.open(), 1);
    watch.close();
}

}  // namespace
