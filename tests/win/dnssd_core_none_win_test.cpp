// The multicast DNS core a Windows build without one links (the product's
// object): it starts, says once per start in the research layer's log that
// DNS-SD finds nothing, answers no question, and its wait takes the time
// asked. The browser over it finds nothing and its polls succeed.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "captured_log.h"
#include "dnssd_core_win.h"
#include "eyetracker_browser.h"
#include "korvi_nyr_logging_internal.h"
#include "zeroconfbrowser_win.h"

namespace {

const char kNoCoreLine[] = "1 This build has no multicast DNS core, so DNS-SD finds no eye tracker.";

std::vector<std::string>& logged = captured_log::lines();
int answers = 0;  // anything the core or the browser handed back

void on_url(const char*, const char*) { ++answers; }
void on_browse(void*, const dnssd_core_browse_answer_t*) { ++answers; }
void on_resolve(void*, const dnssd_core_address_t*) { ++answers; }
void on_core_line(int32_t, const char*) { ++answers; }

struct no_core_fixture : ::testing::Test {
    void SetUp() override {
        logged.clear();
        answers = 0;
    }
};

TEST_F(no_core_fixture, StartsSaysSoOnceAndAnswersNothing) {
    dnssd_core_set_log_hook(on_core_line);
    ASSERT_EQ(dnssd_core_init(500), 0);
    EXPECT_EQ(dnssd_core_interfaces_setup(), 0);
    dnssd_core_question_t* questions[ZEROCONF_SERVICE_TYPE_COUNT] = {};
    for (size_t i = 0; i < ZEROCONF_SERVICE_TYPE_COUNT; ++i) {
        ASSERT_EQ(dnssd_core_browse_start(zeroconf_service_types[i], "local", on_browse, nullptr, &questions[i]), 0);
        EXPECT_NE(questions[i], nullptr);
    }
    dnssd_core_resolution_t* resolution = nullptr;
    ASSERT_EQ(dnssd_core_resolve_start("Tracker._vamserver._tcp.local.", 3, on_resolve, nullptr, &resolution), 0);
    EXPECT_NE(resolution, nullptr);
    // The wait takes what it is given: a wait that returned at once would
    // make the browser's poll spin for its whole budget.
    for (int i = 0; i < 3; ++i) {
        dnssd_core_run();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(dnssd_core_wait(30), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    }
    EXPECT_EQ(dnssd_core_interfaces_update(), 0);
    dnssd_core_resolve_stop(resolution);
    for (dnssd_core_question_t* question : questions) dnssd_core_browse_stop(question);
    dnssd_core_drain();
    dnssd_core_interfaces_teardown();
    dnssd_core_exit();
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(logged, std::vector<std::string>{kNoCoreLine});
}

// The line reaches the layer's log, not the core's hook, which the browser
// discards; each start of discovery says it again (lines logged while the
// layer is stopped are dropped).
TEST_F(no_core_fixture, TheBrowserFindsNothingAndEachStartSaysWhy) {
    for (size_t start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        browser_t* browser = zeroconfbrowser_create(on_url);
        ASSERT_NE(browser, nullptr);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(browser->poll(browser, 20), KORVI_NYR_STATUS_OK);
        zeroconfbrowser_destroy(browser);
        EXPECT_EQ(logged, std::vector<std::string>(start, kNoCoreLine));
    }
    EXPECT_EQ(answers, 0);
}

}  // namespace
