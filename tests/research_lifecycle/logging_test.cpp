// Log lines of the three sources: registration rules, delivery on the
// layer-wide task thread in queue order, and the flush at termination.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvi_nyr_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"

namespace {

// One delivered line, with the thread it arrived on, so tests can check it came from the task
// thread.
struct Line {
    int64_t time_stamp;
    int32_t source;
    int32_t level;
    std::string text;
    std::thread::id thread;
};

// Lines are appended on the task thread and read on the test thread, so both sides take this
// mutex.
std::mutex lines_mutex;
std::vector<Line> lines;

void recording_logger(int64_t time_stamp, KorviNyrLogSource source, int32_t level, const char* text) {
    std::lock_guard<std::mutex> guard(lines_mutex);
    lines.push_back({time_stamp, source, level, text, std::this_thread::get_id()});
}

// Does nothing; used where a second, distinct logger is needed.
void other_logger(int64_t, KorviNyrLogSource, int32_t, const char*) {}

// Returns a copy taken under the lock, so the test can read it while delivery goes on.
std::vector<Line> delivered() {
    std::lock_guard<std::mutex> guard(lines_mutex);
    return lines;
}

class Logging : public ::testing::Test {
protected:
    // Lines are global, so each test starts with none.
    void SetUp() override {
        std::lock_guard<std::mutex> guard(lines_mutex);
        lines.clear();
    }
    // Unsubscribing with no logger left still succeeds, so this is harmless after terminate.
    void TearDown() override {
        korvi_nyr_terminate();
        korvi_nyr_logging_unsubscribe();
    }
};

TEST_F(Logging, RegistrationRules) {
    // Registration works before the layer starts.
    EXPECT_EQ(korvi_nyr_logging_subscribe(nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(korvi_nyr_logging_subscribe(recording_logger), KORVI_NYR_STATUS_OK);
    // While a logger is registered a second subscribe is refused, even with the same function.
    EXPECT_EQ(korvi_nyr_logging_subscribe(other_logger), KORVI_NYR_STATUS_INVALID_OPERATION);
    EXPECT_EQ(korvi_nyr_logging_subscribe(recording_logger), KORVI_NYR_STATUS_INVALID_OPERATION);

    // The first logger stays in place after the refused second one.
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    log_message(0, "kept %s", "logger");
    // Waits until the queued lines are delivered before the result is read.
    korvi_nyr_internal_flush();
    ASSERT_EQ(delivered().size(), 1u);
    EXPECT_EQ(delivered()[0].text, "kept logger");

    EXPECT_EQ(korvi_nyr_logging_unsubscribe(), KORVI_NYR_STATUS_OK);
    // Unsubscribing twice returns OK both times.
    EXPECT_EQ(korvi_nyr_logging_unsubscribe(), KORVI_NYR_STATUS_OK);
    log_message(0, "nobody listens");
    korvi_nyr_internal_flush();
    // The line logged with no logger is dropped, not kept for a later logger.
    EXPECT_EQ(delivered().size(), 1u);
    EXPECT_EQ(korvi_nyr_logging_subscribe(other_logger), KORVI_NYR_STATUS_OK);
}

TEST_F(Logging, LinesOfThreeSourcesArriveInQueueOrderOnTheTaskThread) {
    ASSERT_EQ(korvi_nyr_logging_subscribe(recording_logger), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    struct Expected {
        int32_t source;
        int32_t level;
        std::string text;
    };
    std::vector<Expected> expected;
    // Twenty rounds, one line per source each, in the order they are queued: sixty expected lines.
    for (int i = 0; i < 20; ++i) {
        log_message(3, "layer line %d", i);
        expected.push_back({KORVI_NYR_LOG_SOURCE_SDK, 3, "layer line " + std::to_string(i)});
        std::string engine_text = "engine line " + std::to_string(i);
        flow_core_log_callback(nullptr, 4, engine_text.c_str());
        expected.push_back({KORVI_NYR_LOG_SOURCE_FLOW_CORE, 4, engine_text});
        std::string upgrade_text = "upgrade line " + std::to_string(i);
        fwupgrade_log_callback(nullptr, upgrade_text.c_str());
        // The upgrade callback passes no level; its lines arrive with level 2.
        expected.push_back({KORVI_NYR_LOG_SOURCE_FIRMWARE_UPGRADE, 2, upgrade_text});
    }
    // Termination delivers everything queued before it returns.
    ASSERT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);

    std::vector<Line> got = delivered();
    ASSERT_EQ(got.size(), expected.size());
    int64_t previous_time_stamp = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_EQ(got[i].source, expected[i].source);
        EXPECT_EQ(got[i].level, expected[i].level);
        EXPECT_EQ(got[i].text, expected[i].text);
        // Delivered on a thread other than the test's.
        EXPECT_NE(got[i].thread, std::this_thread::get_id());
        EXPECT_GT(got[i].time_stamp, 0);
        // Time stamps follow delivery order without going back.
        EXPECT_GE(got[i].time_stamp, previous_time_stamp);
        previous_time_stamp = got[i].time_stamp;
    }
    // Termination also forgets the logger.
    EXPECT_EQ(korvi_nyr_logging_subscribe(other_logger), KORVI_NYR_STATUS_OK);
}

TEST_F(Logging, LinesFromSeveralThreadsKeepEachThreadsOrder) {
    ASSERT_EQ(korvi_nyr_logging_subscribe(recording_logger), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    // Each thread feeds one source with its own counter. Lines of different sources may interleave
    // freely, but each source's texts must arrive as 0, 1, 2 and so on.
    const int per_thread = 300;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < per_thread; ++i) log_message(0, "%d", i);
    });
    threads.emplace_back([&] {
        for (int i = 0; i < per_thread; ++i) flow_core_log_callback(nullptr, 0, std::to_string(i).c_str());
    });
    threads.emplace_back([&] {
        for (int i = 0; i < per_thread; ++i) fwupgrade_log_callback(nullptr, std::to_string(i).c_str());
    });
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);

    std::vector<Line> got = delivered();
    // All nine hundred lines arrive; none is lost.
    ASSERT_EQ(got.size(), size_t(3 * per_thread));
    int next[3] = {0, 0, 0};
    for (const Line& line : got) {
        // The source is checked first because it indexes next.
        ASSERT_GE(line.source, 0);
        ASSERT_LE(line.source, 2);
        EXPECT_EQ(line.text, std::to_string(next[line.source])) << "source " << line.source;
        ++next[line.source];
    }
}

TEST_F(Logging, LineLengths) {
    ASSERT_EQ(korvi_nyr_logging_subscribe(recording_logger), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    const std::string long_text(3000, 'x');
    log_message(0, "%s", long_text.c_str());
    log_message(0, "%s", std::string(1023, 'y').c_str());
    // Lines of the engine and the upgrade library are not the layer's to cut.
    flow_core_log_callback(nullptr, 0, long_text.c_str());
    fwupgrade_log_callback(nullptr, long_text.c_str());
    // A null engine text is delivered as an empty line, not dropped.
    flow_core_log_callback(nullptr, 0, nullptr);
    log_message(0, "%s", "");
    korvi_nyr_internal_flush();

    std::vector<Line> got = delivered();
    ASSERT_EQ(got.size(), 6u);
    // The layer's own line is cut to 1023 characters; a line of exactly 1023 passes whole.
    EXPECT_EQ(got[0].text, std::string(1023, 'x'));
    EXPECT_EQ(got[1].text, std::string(1023, 'y'));
    EXPECT_EQ(got[2].text, long_text);
    EXPECT_EQ(got[3].text, long_text);
    EXPECT_EQ(got[4].text, "");
    EXPECT_EQ(got[5].text, "");
}

TEST_F(Logging, LinesOutsideTheRunningLayerAreDropped) {
    ASSERT_EQ(korvi_nyr_logging_subscribe(recording_logger), KORVI_NYR_STATUS_OK);
    // A logger is registered, but before start there is no queue, so these lines are dropped.
    log_message(0, "before");
    flow_core_log_callback(nullptr, 0, "before");
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    log_message(0, "during");
    ASSERT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
    // Termination delivered "during" and forgot the logger, so subscribing again succeeds.
    ASSERT_EQ(korvi_nyr_logging_subscribe(recording_logger), KORVI_NYR_STATUS_OK);
    // Lines after the stop are dropped as well.
    log_message(0, "after");
    fwupgrade_log_callback(nullptr, "after");
    korvi_nyr_internal_flush();  // no queue: returns at once

    std::vector<Line> got = delivered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "during");
}

// A logger may call back into the layer: queue lines and unregister itself.
int reentrant_calls = 0;
// Called for "first" and for its own line. It unsubscribes during the second call, so "not
// delivered" never reaches it and the count is 2.
void reentrant_logger(int64_t, KorviNyrLogSource, int32_t, const char* text) {
    ++reentrant_calls;
    if (std::string(text) == "first") log_message(1, "from the logger");
    if (std::string(text) == "from the logger") korvi_nyr_logging_unsubscribe();
}

TEST_F(Logging, LoggerMayLogAndUnsubscribeFromInsideItsCall) {
    ASSERT_EQ(korvi_nyr_logging_subscribe(reentrant_logger), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    reentrant_calls = 0;
    log_message(1, "first");
    // Returns once "first" is delivered; the logger queued its own line during that delivery.
    korvi_nyr_internal_flush();
    korvi_nyr_internal_flush();  // the logger's own line was queued behind the first marker
    // The logger is gone, so the line that terminate flushes is dropped.
    log_message(1, "not delivered");
    ASSERT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(reentrant_calls, 2);
}

}  // namespace
