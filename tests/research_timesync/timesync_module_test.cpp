// The time synchronisation module over its model: per-tracker states, the
// synchronisations on a tracker's thread against a scripted round trip, the
// tracker statuses that reset or wait, conversion while synchronisations run,
// the gaze order records and their drop counts. The engine's round trip, the
// tracker's status and properties and the log are stand-ins of this program.

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvi_configuration.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_nyr_trackers_internal.h"

namespace {

// The stand-in device clock: device = system x (1 + ppm) + offset. Each round
// trip advances the stand-in system clock by 1000 us.
struct scripted_trip {
    korvi_error_t error;
    int64_t round_trip_us;
};

std::mutex fake_mutex;
std::deque<scripted_trip> script;
int64_t fake_system_us = 5000000;
double fake_ppm = 0.0;
int64_t fake_offset_us = 0;
int exchanges = 0;
std::atomic<KorviNyrStatus> tracker_status{KORVI_NYR_STATUS_OK};
std::vector<std::string> log_lines;
std::vector<KorviNyrTimeSynchronizationData> sunk;

int64_t device_at(int64_t system_us) {
    return system_us + int64_t(std::llround(double(system_us) * fake_ppm * 1e-6)) + fake_offset_us;
}

void sink(KorviNyrEyeTracker*, const KorviNyrTimeSynchronizationData* package) {
    std::lock_guard<std::mutex> lock(fake_mutex);
    sunk.push_back(*package);
}

}  // namespace

extern "C" korvi_error_t korvi_timesync(korvi_device_t*, korvi_timesync_t* timesync) {
    std::lock_guard<std::mutex> lock(fake_mutex);
    ++exchanges;
    scripted_trip trip{KORVI_ERROR_NO_ERROR, 200};
    if (!script.empty()) {
        trip = script.front();
        script.pop_front();
    }
    if (trip.error != KORVI_ERROR_NO_ERROR) return trip.error;
    fake_system_us += 1000;
    timesync->system_request_time = fake_system_us;
    timesync->system_response_time = fake_system_us + trip.round_trip_us;
    timesync->device_time = device_at(fake_system_us + trip.round_trip_us / 2);
    return KORVI_ERROR_NO_ERROR;
}

extern "C" KorviNyrStatus eyetracker_get_status(KorviNyrEyeTracker*) { return tracker_status.load(); }

extern "C" void eyetracker_get_property(KorviNyrEyeTracker*, int32_t index, char* buffer) {
    snprintf(buffer, KORVI_NYR_PROPERTY_BUFFER_SIZE, "%s", index == 0 ? "tracker-address" : "SERIAL-1");
}

extern "C" void log_message(int32_t level, const char* format, ...) {
    char line[KORVI_NYR_LOG_LINE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> lock(fake_mutex);
    log_lines.push_back(std::to_string(level) + " " + line);
}

namespace {

KorviNyrEyeTracker* const tracker_a = reinterpret_cast<KorviNyrEyeTracker*>(0x1000);
KorviNyrEyeTracker* const tracker_b = reinterpret_cast<KorviNyrEyeTracker*>(0x2000);
korvi_device_t* const device = reinterpret_cast<korvi_device_t*>(0x3000);

class TimeSyncModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(time_synchronization_initialize(), KORVI_NYR_STATUS_OK);
        std::lock_guard<std::mutex> lock(fake_mutex);
        script.clear();
        fake_system_us = 5000000;
        fake_ppm = 0.0;
        fake_offset_us = 0;
        exchanges = 0;
        log_lines.clear();
        sunk.clear();
        tracker_status = KORVI_NYR_STATUS_OK;
        time_synchronization_set_package_sink(sink);
    }
    void TearDown() override {
        time_synchronization_terminate();
        restore_default_options();
    }
    static void restore_default_options() {
        const char* const defaults[][2] = {{"num_initial_synchronizations", "2"},
                                           {"initial_time_synchronization_interval", "100"},
                                           {"final_time_synchronization_interval", "10000"},
                                           {"interval_increase_multiplier", "2.0"},
                                           {"num_calls_per_sync", "3"},
                                           {"num_packages", "10"},
                                           {"disable_time_sync", "0"}};
        for (const auto& option : defaults) time_synchronization_set_global_option(option[0], option[1]);
    }
    // Every synchronisation is due at once: a tiny interval that never grows.
    static void synchronise_on_every_call() {
        time_synchronization_set_global_option("num_initial_synchronizations", "1");
        time_synchronization_set_global_option("initial_time_synchronization_interval", "0");
        time_synchronization_set_global_option("final_time_synchronization_interval", "0");
    }
    static int exchange_count() {
        std::lock_guard<std::mutex> lock(fake_mutex);
        return exchanges;
    }
    static size_t sunk_count() {
        std::lock_guard<std::mutex> lock(fake_mutex);
        return sunk.size();
    }
    static std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(fake_mutex);
        return log_lines;
    }
};

TEST_F(TimeSyncModule, MissingTrackerOrDeviceIsRefused) {
    EXPECT_EQ(time_synchronization_eyetracker_initialize(nullptr, device), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(time_synchronization_eyetracker_initialize(tracker_a, nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(time_synchronization_eyetracker_synchronize(tracker_a), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(time_synchronization_state_count(), 0u);
    // Without a state conversion hands back the engine's own time stamp.
    EXPECT_EQ(time_synchronization_calculate_system_time_stamp(tracker_a, 123, 456), 456);
}

// The initial synchronisations with the defaults: two, each the best of three
// round trips, each handed to the sink; then conversions use the model.
TEST_F(TimeSyncModule, InitialSynchronisationsStoreTheBestRoundTrips) {
    {
        std::lock_guard<std::mutex> lock(fake_mutex);
        fake_offset_us = 1000000000;
        script = {{KORVI_ERROR_NO_ERROR, 500}, {KORVI_ERROR_NO_ERROR, 300}, {KORVI_ERROR_NO_ERROR, 300},
                  {KORVI_ERROR_NO_ERROR, 100}, {KORVI_ERROR_NO_ERROR, 400}, {KORVI_ERROR_NO_ERROR, 400}};
    }
    ASSERT_EQ(time_synchronization_eyetracker_initialize(tracker_a, device), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(exchange_count(), 6);
    std::lock_guard<std::mutex> lock(fake_mutex);
    ASSERT_EQ(sunk.size(), 2u);
    EXPECT_EQ(sunk[0].system_response_time_stamp - sunk[0].system_request_time_stamp, 300);
    EXPECT_EQ(sunk[0].system_request_time_stamp, 5002000);  // the second of the three, not the third
    EXPECT_EQ(sunk[1].system_response_time_stamp - sunk[1].system_request_time_stamp, 100);
    const int64_t device_time = device_at(7000000);
    EXPECT_NEAR(double(time_synchronization_calculate_system_time_stamp(tracker_a, device_time, 1)), 7000000.0, 1.0);
}

// A model fitted against an offset and a drift converts to the true time
// over the span its packages cover (one package every 1000 us here).
TEST_F(TimeSyncModule, ConvertsAgainstOffsetAndDrift) {
    synchronise_on_every_call();
    {
        std::lock_guard<std::mutex> lock(fake_mutex);
        fake_offset_us = -777000000;
        fake_ppm = 50.0;
    }
    ASSERT_EQ(time_synchronization_eyetracker_initialize(tracker_a, device), KORVI_NYR_STATUS_OK);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(time_synchronization_eyetracker_synchronize(tracker_a), 0);
    for (int64_t system : {5010000LL, 5025000LL, 5040000LL}) {
        const int64_t converted = time_synchronization_calculate_system_time_stamp(tracker_a, device_at(system), 0);
        EXPECT_NEAR(double(converted), double(system), 2.0) << system;
    }
}

// What the tracker's status does to a synchronisation: 12 (a lookup restarted
// the connection check) is "not due" and keeps the model; any other failure
// resets the model and the tracker's gaze order records.
TEST_F(TimeSyncModule, TrackerStatusWaitsOrResets) {
    struct {
        KorviNyrStatus status;
        KorviNyrStatus result;
        bool model_kept;
    } const cases[] = {
        {KORVI_NYR_STATUS_UNINITIALIZED, KORVI_NYR_STATUS_OK, true},
        {KORVI_NYR_STATUS_FC_CONNECTION_FAILED, KORVI_NYR_STATUS_FC_CONNECTION_FAILED, false},
        {KORVI_NYR_STATUS_FC_TIMED_OUT, KORVI_NYR_STATUS_FC_TIMED_OUT, false},
    };
    synchronise_on_every_call();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        tracker_status = KORVI_NYR_STATUS_OK;
        ASSERT_EQ(time_synchronization_eyetracker_initialize(tracker_a, device), KORVI_NYR_STATUS_OK);
        ASSERT_EQ(time_synchronization_eyetracker_synchronize(tracker_a), KORVI_NYR_STATUS_OK);
        time_synchronization_gaze_time_stamps_add(41, tracker_a);
        time_synchronization_gaze_time_stamps_add(42, tracker_b);
        ASSERT_EQ(time_synchronization_gaze_time_stamps_are_in_wrong_order(41, 1000, 1000), 0);
        ASSERT_EQ(time_synchronization_gaze_time_stamps_are_in_wrong_order(42, 1000, 1000), 0);
        const int before = exchange_count();

        tracker_status = c.status;
        EXPECT_EQ(time_synchronization_eyetracker_synchronize(tracker_a), c.result);
        EXPECT_EQ(exchange_count(), before);
        const int64_t converted = time_synchronization_calculate_system_time_stamp(tracker_a, device_at(6000000), -5);
        if (c.model_kept) {
            EXPECT_NEAR(double(converted), 6000000.0, 1.0);
            EXPECT_EQ(time_synchronization_gaze_time_stamps_are_in_wrong_order(41, 999, 1000), 1);
        } else {
            EXPECT_EQ(converted, -5);
            EXPECT_EQ(time_synchronization_gaze_time_stamps_are_in_wrong_order(41, 999, 999), 0);
        }
        // The other tracker's record is untouched.
        EXPECT_EQ(time_synchronization_gaze_time_stamps_are_in_wrong_order(42, 999, 1000), 1);
        // Connected again: the next synchronisation runs.
        tracker_status = KORVI_NYR_STATUS_OK;
        EXPECT_EQ(time_synchronization_eyetracker_synchronize(tracker_a), KORVI_NYR_STATUS_OK);
        EXPECT_GT(exchange_count(), before);
        time_synchronization_gaze_time_stamps_remove(41);
        time_synchronization_gaze_time_stamps_remove(42);
        time_synchronization_gaze_time_stamps_take_dropped(41);
    }
}

// A failed round trip stores nothing and reaches no sink; the model stays.
TEST_F(TimeSyncModule, FailedRoundTripStoresNothing) {
    synchronise_on_every_call();
    ASSERT_EQ(time_synchronization_eyetracker_initialize(tracker_a, device), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(time_synchronization_eyetracker_synchronize(tracker_a), KORVI_NYR_STATUS_OK);
    const size_t stored = sunk_count();
    {
        std::lock_guard<std::mutex> lock(fake_mutex);
        script = {{KORVI_ERROR_NO_ERROR, 100}, {KORVI_ERROR_TIMED_OUT, 0}};
    }
    EXPECT_EQ(time_synchronization_eyetracker_synchronize(tracker_a), KORVI_NYR_STATUS_FC_TIMED_OUT);
    EXPECT_EQ(sunk_count(), stored);
    EXPECT_NEAR(double(time_synchronization_calculate_system_time_stamp(tracker_a, device_at(8000000), 0)), 8000000.0,
                1.0);
    // A failing first synchronisation is the start's status.
    {
        std::lock_guard<std::mutex> lock(fake_mutex);
        script = {{KORVI_ERROR_CONNECTION_FAILED, 0}};
    }
    EXPECT_EQ(time_synchronization_eyetracker_initialize(tracker_b, device), KORVI_NYR_STATUS_FC_CONNECTION_FAILED);
}

// Started while the tracker's status is not 0 (a reconnection subscribes
// before the check has set it): no initial synchronisation and no failure;
// the first one comes as soon as the status is 0.
TEST_F(TimeSyncModule, StartBeforeConnectedSynchronisesLater) {
    for (KorviNyrStatus status : {KORVI_NYR_STATUS_UNINITIALIZED, KORVI_NYR_STATUS_FC_CONNECTION_FAILED}) {
        SCOPED_TRACE(status);
        tracker_status = status;
        const int before = exchange_count();
        EXPECT_EQ(time_synchronization_eyetracker_initialize(tracker_a, device), KORVI_NYR_STATUS_OK);
        EXPECT_EQ(exchange_count(), before);
        EXPECT_EQ(time_synchronization_state_count(), 1u);
        tracker_status = KORVI_NYR_STATUS_OK;
        EXPECT_EQ(time_synchronization_eyetracker_synchronize(tracker_a), KORVI_NYR_STATUS_OK);
        EXPECT_EQ(exchange_count(), before + 3);
    }
}

// A new state releases the tracker's older ones; other trackers keep theirs.
TEST_F(TimeSyncModule, NewStateReleasesTheOlderOnes) {
    time_synchronization_set_global_option("num_initial_synchronizations", "0");
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(time_synchronization_eyetracker_initialize(tracker_a, device), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(time_synchronization_state_count(), 1u);
    ASSERT_EQ(time_synchronization_eyetracker_initialize(tracker_b, device), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(time_synchronization_state_count(), 2u);
    time_synchronization_eyetracker_release(tracker_a);
    EXPECT_EQ(time_synchronization_state_count(), 1u);
    EXPECT_EQ(exchange_count(), 0);  // no initial synchronisation was asked for
}

TEST_F(TimeSyncModule, GlobalOptions) {
    struct {
        const char* name;
        const char* value;
        KorviNyrStatus result;
    } const cases[] = {
        {"num_packages", "12", KORVI_NYR_STATUS_OK},
        {"no_such_option", "1", KORVI_NYR_STATUS_INVALID_PARAMETER},
        {"num_calls_per_sync", "x", KORVI_NYR_STATUS_OK},
    };
    for (const auto& c : cases) EXPECT_EQ(time_synchronization_set_global_option(c.name, c.value), c.result) << c.name;
    // "x" left three round trips per synchronisation.
    time_synchronization_set_global_option("num_initial_synchronizations", "1");
    ASSERT_EQ(time_synchronization_eyetracker_initialize(tracker_a, device), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(exchange_count(), 3);
    // Disabled: conversion hands back the engine's time stamp.
    time_synchronization_set_global_option("disable_time_sync", "1");
    ASSERT_EQ(time_synchronization_eyetracker_initialize(tracker_a, device), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(time_synchronization_calculate_system_time_stamp(tracker_a, device_at(6000000), 77), 77);
}

// Order checks count their drops; one report line per pass that dropped
// something, with the number, and none otherwise.
TEST_F(TimeSyncModule, OrderCheckDropsAreCountedAndReportedOncePerPass) {
    time_synchronization_gaze_time_stamps_add(7, tracker_a);
    time_synchronization_gaze_time_stamps_add(8, tracker_a);
    struct {
        int32_t id;
        int64_t device_time;
        int64_t system_time;
        int dropped;
    } const samples[] = {
        {7, 100, 1000, 0}, {7, 100, 1000, 0},  // equal is in order
        {7, 99, 1001, 1},                      // device time 1 us earlier
        {7, 101, 999, 1},                      // system time steps back
        {8, 50, 50, 0},    {8, 49, 60, 1},    {7, 102, 1002, 0},
    };
    for (const auto& s : samples)
        EXPECT_EQ(time_synchronization_gaze_time_stamps_are_in_wrong_order(s.id, s.device_time, s.system_time),
                  s.dropped);
    EXPECT_EQ(time_synchronization_gaze_time_stamps_are_in_wrong_order(99, 0, 0), 0);  // no record
    const uint64_t total = time_synchronization_gaze_time_stamps_dropped_total();
    EXPECT_EQ(time_synchronization_gaze_time_stamps_report_dropped(tracker_a), 3u);
    EXPECT_EQ(time_synchronization_gaze_time_stamps_report_dropped(tracker_a), 0u);
    EXPECT_EQ(time_synchronization_gaze_time_stamps_dropped_total(), total + 3);
    const std::vector<std::string> reported = lines();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "3 Gaze sample arrived in wrong order for tracker tracker-address (SERIAL-1) Dropped: 3");
    // The newest record of an id is the one removed.
    time_synchronization_gaze_time_stamps_add(7, tracker_a);
    time_synchronization_gaze_time_stamps_remove(7);
    EXPECT_EQ(time_synchronization_gaze_time_stamps_are_in_wrong_order(7, 101, 1003), 1);
    EXPECT_EQ(time_synchronization_gaze_time_stamps_take_dropped(7), 1u);
}

// Conversions and order checks (pump thread) run while synchronisations,
// resets and new states (task thread) change the model: under
// ThreadSanitizer this shows the locking; converted values stay in range.
TEST_F(TimeSyncModule, ConversionsRunBesideSynchronisations) {
    synchronise_on_every_call();
    ASSERT_EQ(time_synchronization_eyetracker_initialize(tracker_a, device), KORVI_NYR_STATUS_OK);
    time_synchronization_gaze_time_stamps_add(5, tracker_a);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread pump([&] {
        int64_t t = 0;
        while (!stop.load()) {
            ++t;
            const int64_t converted =
                time_synchronization_calculate_system_time_stamp(tracker_a, device_at(5000000), -1);
            if (converted != -1 && std::llabs(converted - 5000000) > 5) ++bad;
            time_synchronization_gaze_time_stamps_are_in_wrong_order(5, t, t);
        }
    });
    for (int i = 0; i < 300; ++i) {
        tracker_status = (i % 50 == 49) ? KORVI_NYR_STATUS_FC_CONNECTION_FAILED : KORVI_NYR_STATUS_OK;
        time_synchronization_eyetracker_synchronize(tracker_a);
        if (i % 100 == 99) time_synchronization_eyetracker_initialize(tracker_a, device);
    }
    stop = true;
    pump.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(time_synchronization_state_count(), 1u);
}

}  // namespace
