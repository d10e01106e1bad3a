// The discovery thread: browser order and threads, stopping after the pass
// that is running, the URL sink, and discovery as the layer's last module.

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery_recorder.h"
#include "eyetracker_discovery.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_modules.h"
#include "sim_device.h"

namespace {

using discovery_test::record_found;
using discovery_test::recorder;

// What the fake browsers did, in order, and on which thread.
struct event_t {
    std::string what;
    std::thread::id thread;
};

// Shared by the fake browsers, which run on the discovery thread, and the test thread. events
// records each step, and gate_open, guarded by the same mutex, lets the test hold browser c inside
// its poll.
std::mutex events_mutex;
std::condition_variable events_changed;
std::vector<event_t> events;
bool gate_open = true;

void note(const std::string& what) {
    std::lock_guard<std::mutex> guard(events_mutex);
    events.push_back({what, std::this_thread::get_id()});
    events_changed.notify_all();
}

// base is the first member, so the browser_t* handed out from base can be cast back to
// fake_browser_t in fake_poll and fake_destroy.
struct fake_browser_t {
    browser_t base;
    char name;
};

// Records the poll with its budget and reports one URL named after the browser. For browser c it
// then blocks on events_changed until gate_open is true.
KorviNyrStatus fake_poll(browser_t* browser, int32_t budget_ms) {
    fake_browser_t* self = reinterpret_cast<fake_browser_t*>(browser);
    note(std::string("poll ") + self->name + " " + std::to_string(budget_ms));
    self->base.url_callback((std::string("url ") + self->name).c_str(), "Fake browser");
    if (self->name == 'c') {
        // The last browser of the pass holds it until the test opens the gate.
        std::unique_lock<std::mutex> lock(events_mutex);
        events_changed.wait(lock, [] { return gate_open; });
    }
    return KORVI_NYR_STATUS_OK;
}

// Each instantiation is a separate create function carrying its own letter, as each table row
// takes a plain function pointer.
template <char Name>
browser_t* fake_create(browser_url_callback_t callback) {
    note(std::string("create ") + Name);
    fake_browser_t* self = new fake_browser_t{{fake_poll, callback}, Name};
    return &self->base;
}

// Stands for browser b failing to be made. It records the attempt and returns null, so b is never
// polled or destroyed.
browser_t* failing_create(browser_url_callback_t) {
    note("create b");
    return nullptr;
}

void fake_destroy(browser_t* browser) {
    fake_browser_t* self = reinterpret_cast<fake_browser_t*>(browser);
    note(std::string("destroy ") + self->name);
    delete self;
}

// Three rows in order a, b, c, where b's creation fails.
const discovery_browser_row_t fake_rows[] = {
    {"a", fake_create<'a'>, fake_destroy},
    {"b", failing_create, fake_destroy},
    {"c", fake_create<'c'>, fake_destroy},
};

class DiscoveryThread : public ::testing::Test {
protected:
    // Resets the shared events, reopens the gate and clears the recorder before each test, then
    // replaces the browser table while discovery is not running.
    void SetUp() override {
        {
            std::lock_guard<std::mutex> guard(events_mutex);
            events.clear();
            gate_open = true;
        }
        recorder().clear();
        ASSERT_EQ(discovery_browsers_override(fake_rows, 3), KORVI_NYR_STATUS_OK);
    }
    // Stops discovery first, because the default browser table can only be restored once it is no
    // longer running.
    void TearDown() override {
        eyetrackerbrowser_terminate();
        discovery_set_url_sink(nullptr);
        discovery_browsers_override(nullptr, 0);
    }
};

TEST_F(DiscoveryThread, AStopDuringAPassEndsTheLoopWhenThePassIsOver) {
    discovery_set_url_sink(record_found);
    {
        std::lock_guard<std::mutex> guard(events_mutex);
        gate_open = false;
    }
    // While discovery runs, a second initialize and a table override are both refused with
    // INVALID_OPERATION.
    ASSERT_EQ(eyetrackerbrowser_initialize(), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(eyetrackerbrowser_initialize(), KORVI_NYR_STATUS_INVALID_OPERATION);
    EXPECT_EQ(discovery_browsers_override(nullptr, 0), KORVI_NYR_STATUS_INVALID_OPERATION);
    {
        std::unique_lock<std::mutex> lock(events_mutex);
        // Waits until browser c has started its poll and is held at the gate, so the stop arrives
        // in the middle of the first pass.
        ASSERT_TRUE(events_changed.wait_for(lock, std::chrono::seconds(30),
                                            [] { return !events.empty() && events.back().what == "poll c 100"; }));
    }
    // The stop is requested before the gate opens, so the running pass finishes but no second pass
    // begins.
    discovery_request_stop();
    {
        std::lock_guard<std::mutex> guard(events_mutex);
        gate_open = true;
        events_changed.notify_all();
    }
    // By the time terminate returns, the browsers have been destroyed. A second call still returns
    // OK.
    EXPECT_EQ(eyetrackerbrowser_terminate(), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(eyetrackerbrowser_terminate(), KORVI_NYR_STATUS_OK) << "a second stop does nothing";

    std::lock_guard<std::mutex> guard(events_mutex);
    std::vector<std::string> order;
    for (const event_t& e : events) order.push_back(e.what);
    // One pass only; the browser that was not made is left out.
    EXPECT_EQ(order, (std::vector<std::string>{"create a", "create b", "create c", "poll a 100", "poll c 100",
                                               "destroy a", "destroy c"}));
    // Every create, poll and destroy ran on one thread, and that thread is not the test's.
    ASSERT_FALSE(events.empty());
    for (const event_t& e : events) {
        EXPECT_EQ(e.thread, events.front().thread) << e.what;
        EXPECT_NE(e.thread, std::this_thread::get_id()) << e.what;
    }
    EXPECT_EQ(recorder().pairs(),
              (std::vector<std::pair<std::string, std::string>>{{"url a", "Fake browser"}, {"url c", "Fake browser"}}));
}

// found_eyetracker passes a URL on only while a sink is set, so the first and last URLs, reported
// with no sink, are dropped.
TEST_F(DiscoveryThread, WithoutASinkFoundUrlsAreDropped) {
    found_eyetracker("vam-tcp://10.0.0.1", "File browser");
    discovery_set_url_sink(record_found);
    found_eyetracker("vam-tcp://10.0.0.2", "Local browser");
    discovery_set_url_sink(nullptr);
    found_eyetracker("vam-tcp://10.0.0.3", "File browser");
    EXPECT_EQ(recorder().pairs(),
              (std::vector<std::pair<std::string, std::string>>{{"vam-tcp://10.0.0.2", "Local browser"}}));
}

std::mutex layer_lines_mutex;
std::condition_variable layer_lines_changed;
std::vector<std::string> layer_lines;

// Logging subscriber that keeps only the text of each line.
void record_layer_line(int64_t, KorviNyrLogSource, int32_t, const char* text) {
    std::lock_guard<std::mutex> guard(layer_lines_mutex);
    layer_lines.push_back(text);
    layer_lines_changed.notify_all();
}

// True once any collected line begins with start, waiting up to 30 seconds. compare(0, n, start)
// checks only the prefix, so the rest of the line may differ.
bool layer_line_arrives(const std::string& start) {
    std::unique_lock<std::mutex> lock(layer_lines_mutex);
    return layer_lines_changed.wait_for(lock, std::chrono::seconds(30), [&] {
        for (const std::string& line : layer_lines)
            if (line.compare(0, start.size(), start) == 0) return true;
        return false;
    });
}

TEST(DiscoveryInTheLayer, RunsAsTheLastModuleAndFeedsTheSink) {
    size_t count = 0;
    const korvi_nyr_module_t* rows = korvi_nyr_modules(&count);
    ASSERT_GT(count, 0u);
    // Discovery must be the last row of the module table.
    EXPECT_STREQ(rows[count - 1].name, "discovery");

    // The working directory is the test's own; its address file and the
    // simulated tracker on 127.0.0.1 are this namespace's only.
    std::ofstream("eyetrackers.txt") << "10.0.0.5\r\n";
    sim::options o;
    o.address = "127.0.0.1";
    sim::device tracker(o);
    ASSERT_TRUE(tracker.start());
    // The layer's own sink is the tracker cache: every URL found becomes a
    // cached tracker, checked at once and logged with the browser's name.
    {
        std::lock_guard<std::mutex> guard(layer_lines_mutex);
        layer_lines.clear();
    }
    ASSERT_EQ(korvi_nyr_logging_subscribe(record_layer_line), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    EXPECT_TRUE(layer_line_arrives("File browser failed to connect to eye tracker on 10.0.0.5 Error: "));
    EXPECT_TRUE(layer_line_arrives("Local browser found and connected to vam-tcp://127.0.0.1 ("));
    // A sink set while discovery runs takes over from the next URL on.
    recorder().clear();
    // The recorder is cleared first, so the loopback URL it waits for must come through the new
    // sink on a pass after this call.
    discovery_set_url_sink(record_found);
    EXPECT_TRUE(recorder().wait_for("vam-tcp://127.0.0.1", "Local browser"));
    EXPECT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
    korvi_nyr_logging_unsubscribe();
    discovery_set_url_sink(nullptr);

    // Starting and stopping again and again stays prompt and clean.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
        ASSERT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
    }
}

}  // namespace
