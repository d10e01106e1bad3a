// Starting and stopping the research layer: statuses, module order and the
// roll-back of a failed start.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_modules.h"
#include "thread_count.h"

namespace {

// Each test ends stopped and with the layer's own module table. Termination comes first because
// the table is refused while the layer runs.
class Lifecycle : public ::testing::Test {
protected:
    void TearDown() override {
        korvi_nyr_terminate();
        korvi_nyr_modules_override(nullptr, 0);
    }
};

// Rows that record when they start and stop, with a chosen start result.
std::vector<std::string> events;
// Start result of each recorded row, indexed by the row's N. Tests reset all four to OK before
// picking the one that fails.
KorviNyrStatus start_results[4];

template <int N>
KorviNyrStatus recorded_start() {
    events.push_back("start " + std::to_string(N));
    return start_results[N];
}
template <int N>
KorviNyrStatus recorded_stop() {
    events.push_back("stop " + std::to_string(N));
    return KORVI_NYR_STATUS_OK;
}
// Each N instantiates its own start and stop, so the events name the row that ran, even though
// every recorded row carries the name "recorded".
template <int N>
korvi_nyr_module_t recorded_row() {
    return {"recorded", recorded_start<N>, recorded_stop<N>};
}

// Threads of the process with the layer stopped. One start and stop first,
// since some runtimes (the thread sanitizer's) add a helper thread of their
// own at the first thread creation. Ids rather than a count: the task thread
// just joined may still be listed while it finishes exiting.
std::set<int> threads_when_stopped() {
    korvi_nyr_initialize();
    korvi_nyr_terminate();
    return thread_ids();
}

// Copies the table that korvi_nyr_modules reports, so callers can keep the rows and build an
// override from them.
std::vector<korvi_nyr_module_t> layer_rows() {
    size_t count = 0;
    const korvi_nyr_module_t* rows = korvi_nyr_modules(&count);
    return std::vector<korvi_nyr_module_t>(rows, rows + count);
}

// A repeated start and a stop without a start are refused with their own statuses and leave the
// state unchanged; after them the layer still starts and stops normally.
TEST_F(Lifecycle, StatusesOfRepeatedAndMissingStartsAndStops) {
    EXPECT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    EXPECT_TRUE(korvi_nyr_is_initialized());
    EXPECT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_ALREADY_INITIALIZED);
    EXPECT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
    EXPECT_FALSE(korvi_nyr_is_initialized());
    EXPECT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
}

// In each of ten cycles the running layer must add a thread, and once stopped only threads from
// the baseline may remain.
TEST_F(Lifecycle, RepeatedStartsAndStopsLeaveNoThreadBehind) {
    const std::set<int> before = threads_when_stopped();
    for (int cycle = 0; cycle < 10; ++cycle) {
        ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
        EXPECT_GT(threads_not_in(before), 0);  // the layer-wide task thread
        ASSERT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
        EXPECT_TRUE(only_threads_of(before)) << "cycle " << cycle;
    }
}

TEST_F(Lifecycle, ClockAndVersionsBeforeAndAfterStart) {
    KorviNyrSDKVersion version{};
    int64_t time_stamp = -1;
    // The SDK version is the one query that works before the start.
    ASSERT_EQ(korvi_nyr_get_sdk_version(&version), KORVI_NYR_STATUS_OK);
    // The expected SDK version numbers are pinned here and must change with the reported version.
    EXPECT_EQ(version.major, 1);
    EXPECT_EQ(version.minor, 5);
    EXPECT_EQ(version.revision, 0);
    EXPECT_EQ(version.build, 28);
    // A null out pointer is refused even before start.
    EXPECT_EQ(korvi_nyr_get_sdk_version(nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(korvi_nyr_get_fc_api_version(&version), KORVI_NYR_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(korvi_nyr_get_system_time_stamp(&time_stamp), KORVI_NYR_STATUS_NOT_INITIALIZED);
    // Before start the state check comes first, so a null pointer still gets NOT_INITIALIZED,
    // unlike after start.
    EXPECT_EQ(korvi_nyr_get_system_time_stamp(nullptr), KORVI_NYR_STATUS_NOT_INITIALIZED);

    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    // Once started, the engine version query checks its pointer.
    EXPECT_EQ(korvi_nyr_get_fc_api_version(nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
    ASSERT_EQ(korvi_nyr_get_fc_api_version(&version), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(version.major, 2);
    EXPECT_EQ(version.minor, 2);
    EXPECT_EQ(version.revision, 0);
    EXPECT_EQ(version.build, 2842);
    EXPECT_EQ(korvi_nyr_get_system_time_stamp(nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
    int64_t first = 0, second = 0;
    ASSERT_EQ(korvi_nyr_get_system_time_stamp(&first), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_get_system_time_stamp(&second), KORVI_NYR_STATUS_OK);
    // Time stamps are positive and never go backwards between two reads.
    EXPECT_GT(first, 0);
    EXPECT_GE(second, first);
    EXPECT_GT(korvi_nyr_initialization_time_ms(), 0u);
    // The engine context exists only while the layer runs; terminate clears it.
    EXPECT_NE(fc_api_context, nullptr);
    ASSERT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(fc_api_context, nullptr);
}

TEST_F(Lifecycle, LayerModulesKeepTheirStartOrder) {
    // Every row of the layer's table, in the order modules must start.
    const std::vector<std::string> start_order = {"engine api context",
                                                  "gaze data stream",
                                                  "hmd gaze data stream",
                                                  "time synchronization data stream",
                                                  "external signal stream",
                                                  "notification stream",
                                                  "eye image stream",
                                                  "time synchronization",
                                                  "internals",
                                                  "stream errors",
                                                  "stream pumps",
                                                  "diagnostics",
                                                  "subscriptions",
                                                  "eye tracker cache",
                                                  "discovery"};
    // next walks start_order: each row moves it forward to the row's name and then past it, so a
    // repeated name, or one found only earlier, runs next off the end. Example: engine api
    // context, subscriptions, gaze data stream leaves next at 13 after subscriptions, and gaze
    // data stream is not found beyond it.
    size_t next = 0;
    std::vector<korvi_nyr_module_t> rows = layer_rows();
    ASSERT_GE(rows.size(), 2u);
    for (const korvi_nyr_module_t& row : rows) {
        while (next < start_order.size() && start_order[next] != row.name) ++next;
        ASSERT_LT(next, start_order.size()) << "row \"" << row.name << "\" is unknown or out of order";
        ++next;
    }
    // Rows may leave names out, but the engine api context must come first.
    EXPECT_STREQ(rows.front().name, "engine api context");
}

TEST_F(Lifecycle, StopsRunInReverseOrderOfStarts) {
    // Events and start results are global and may be left set by earlier tests, so both are reset.
    events.clear();
    for (KorviNyrStatus& result : start_results) result = KORVI_NYR_STATUS_OK;
    const korvi_nyr_module_t rows[] = {recorded_row<0>(), recorded_row<1>(), recorded_row<2>()};
    // Accepted while stopped, and used by the next start.
    ASSERT_EQ(korvi_nyr_modules_override(rows, 3), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    // The running layer keeps the table it started with.
    EXPECT_EQ(korvi_nyr_modules_override(nullptr, 0), KORVI_NYR_STATUS_INVALID_OPERATION);
    ASSERT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
    const std::vector<std::string> expected = {"start 0", "start 1", "start 2", "stop 2", "stop 1", "stop 0"};
    EXPECT_EQ(events, expected);
}

// The failing row's own start is recorded but the row is not stopped. Only rows started before it
// stop, newest first, and later rows never start.
TEST_F(Lifecycle, FailedStartRollsBackAndCanBeRetried) {
    struct Case {
        int failing;  // index among the recorded rows
        KorviNyrStatus status;
        std::vector<std::string> expected;
    };
    // In the last case the layer rows start between recorded rows 1 and 2. Their stops record
    // nothing, so only stop 1 and stop 0 appear, and row 3 never runs.
    const Case cases[] = {
        {0, KORVI_NYR_STATUS_FATAL_ERROR, {"start 0"}},
        {1, KORVI_NYR_STATUS_INITIALIZE_FAILED, {"start 0", "start 1", "stop 0"}},
        {2, KORVI_NYR_STATUS_FC_CONNECTION_FAILED, {"start 0", "start 1", "start 2", "stop 1", "stop 0"}},
    };
    const std::set<int> before = threads_when_stopped();
    for (const Case& c : cases) {
        SCOPED_TRACE("failing row " + std::to_string(c.failing));
        events.clear();
        // All results are reset, so only this case's row fails.
        for (KorviNyrStatus& result : start_results) result = KORVI_NYR_STATUS_OK;
        start_results[c.failing] = c.status;
        // The layer's own modules run between recorded rows 1 and 2, so a
        // late failure must also stop the task thread they started.
        std::vector<korvi_nyr_module_t> rows = {recorded_row<0>(), recorded_row<1>()};
        for (const korvi_nyr_module_t& row : layer_rows()) rows.push_back(row);
        rows.push_back(recorded_row<2>());
        rows.push_back(recorded_row<3>());
        ASSERT_EQ(korvi_nyr_modules_override(rows.data(), rows.size()), KORVI_NYR_STATUS_OK);

        // initialize returns the failing row's status unchanged.
        EXPECT_EQ(korvi_nyr_initialize(), c.status);
        EXPECT_EQ(events, c.expected);
        EXPECT_FALSE(korvi_nyr_is_initialized());
        // After the roll-back nothing of the start remains: no engine context, no extra thread,
        // and terminate sees a stopped layer.
        EXPECT_EQ(fc_api_context, nullptr);
        EXPECT_TRUE(only_threads_of(before));
        EXPECT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_NOT_INITIALIZED);
        int64_t time_stamp = 0;
        EXPECT_EQ(korvi_nyr_get_system_time_stamp(&time_stamp), KORVI_NYR_STATUS_NOT_INITIALIZED);

        // The next attempt starts from scratch and succeeds.
        start_results[c.failing] = KORVI_NYR_STATUS_OK;
        events.clear();
        ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
        EXPECT_EQ(korvi_nyr_get_system_time_stamp(&time_stamp), KORVI_NYR_STATUS_OK);
        ASSERT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
        EXPECT_TRUE(only_threads_of(before));
        // Restores the default table before the next case builds its own.
        ASSERT_EQ(korvi_nyr_modules_override(nullptr, 0), KORVI_NYR_STATUS_OK);
    }
}

TEST_F(Lifecycle, TerminateReportsTheFirstFailureAndStillStopsEverything) {
    events.clear();
    for (KorviNyrStatus& result : start_results) result = KORVI_NYR_STATUS_OK;
    struct Failing {
        static KorviNyrStatus stop() {
            events.push_back("failing stop");
            return KORVI_NYR_STATUS_FC_INTERNAL;
        }
    };
    // The middle row has no start function: no start is recorded for it, yet its stop still runs
    // in its place in the reverse order.
    const korvi_nyr_module_t rows[] = {recorded_row<0>(), {"failing", nullptr, Failing::stop}, recorded_row<1>()};
    ASSERT_EQ(korvi_nyr_modules_override(rows, 3), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    // terminate returns the stop's failure yet goes on to stop row 0.
    EXPECT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_FC_INTERNAL);
    const std::vector<std::string> expected = {"start 0", "start 1", "stop 1", "failing stop", "stop 0"};
    EXPECT_EQ(events, expected);
    // The layer counts as stopped even though a stop failed.
    EXPECT_FALSE(korvi_nyr_is_initialized());
    EXPECT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_NOT_INITIALIZED);
}

}  // namespace
