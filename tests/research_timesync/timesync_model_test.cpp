// Time synchronisation model: packages in, lines and converted stamps out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "korvi_nyr_timesync_model.h"

namespace {

using package_t = KorviNyrTimeSynchronizationData;

// Round trips answered from a script: each step a package or a failure.
struct scripted_device_t {
    struct step_t {
        package_t package;
        KorviNyrStatus status;
    };
    std::vector<step_t> steps;
    size_t next = 0;

    static KorviNyrStatus exchange(void* context, package_t* package) {
        auto* self = static_cast<scripted_device_t*>(context);
        if (self->next >= self->steps.size()) return KORVI_NYR_STATUS_FATAL_ERROR;
        const step_t& step = self->steps[self->next++];
        if (step.status == KORVI_NYR_STATUS_OK) *package = step.package;
        return step.status;
    }
};

// A package whose round trip runs from request to request + round_trip.
package_t package(int64_t request, int64_t device, int64_t round_trip) {
    return package_t{request, device, request + round_trip};
}

timesync_options_t one_call_options() {
    timesync_options_t options;
    timesync_options_default(&options);
    options.num_calls_per_sync = 1;
    return options;
}

// Stores each package with its own synchronisation, one interval apart.
void store_all(timesync_model_t* model, const std::vector<package_t>& packages, uint64_t* now_ms) {
    for (const package_t& p : packages) {
        scripted_device_t device{{{p, KORVI_NYR_STATUS_OK}}};
        int stored = 0;
        ASSERT_EQ(KORVI_NYR_STATUS_OK,
                  timesync_model_synchronize(model, KORVI_NYR_STATUS_OK, *now_ms, scripted_device_t::exchange, &device,
                                             nullptr, &stored));
        ASSERT_EQ(1, stored);
        *now_ms += model->interval_ms;
    }
}

// A model on one round trip per synchronisation that holds these packages,
// stored one interval apart from 1000 ms on; *now_ms (when given) is the next
// due time.
timesync_model_t model_holding(const std::vector<package_t>& packages, uint64_t* next_ms = nullptr) {
    timesync_options_t options = one_call_options();
    timesync_model_t model;
    timesync_model_init(&model, &options);
    uint64_t now_ms = 1000;
    store_all(&model, packages, &now_ms);
    if (next_ms != nullptr) *next_ms = now_ms;
    return model;
}

TEST(TimesyncModel, PackagesGiveLinesAndConvertedStamps) {
    struct conversion_t {
        int64_t device, engine_system, expected;
    };
    struct model_case_t {
        const char* name;
        std::vector<package_t> packages;
        double slope, intercept;
        int64_t system_origin, device_origin;
        std::vector<conversion_t> conversions;
    };
    const model_case_t cases[] = {
        // The midpoint of 1000 and 1003 is 1001. One package is an offset only,
        // and conversions still give the engine's own stamps.
        {"one package", {package(1000, 5000, 3)}, 1.0, 1001 - 5000, 0, 0, {{5000, 42, 42}, {9000, -7, -7}}},
        // Two packages: the line goes through both midpoints (slope 0.5).
        // Samples after the blend use it; samples up to the newest exchange
        // keep the one-package line.
        {"two packages",
         {package(1000, 5000, 4), package(2000, 7000, 4)},
         0.5,
         0.0,
         1002,
         5000,
         {{7000, 0, 7000 + 1002 - 5000}, {7000 + 50000, 0, 1002 + 26000}}},
        // All device stamps equal: the fit is undefined, the newest slot 0 gives
        // the offset.
        {"equal device stamps", {package(1000, 5000, 2), package(3000, 5000, 2)}, 1.0, 1001 - 5000, 0, 0, {}},
    };
    for (const model_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const timesync_model_t model = model_holding(c.packages);
        EXPECT_DOUBLE_EQ(c.slope, model.current.slope);
        EXPECT_DOUBLE_EQ(c.intercept, model.current.intercept);
        EXPECT_EQ(c.system_origin, model.current.system_origin);
        EXPECT_EQ(c.device_origin, model.current.device_origin);
        if (c.packages.size() == 2 && c.slope != 1.0) {
            // The current line maps each package's device stamp to its midpoint.
            EXPECT_EQ(1002, timesync_line_apply(&model.current, 5000, -1));
            EXPECT_EQ(2002, timesync_line_apply(&model.current, 7000, -1));
        }
        for (const conversion_t& k : c.conversions) {
            SCOPED_TRACE(k.device);
            EXPECT_EQ(k.expected, timesync_model_convert(&model, k.device, k.engine_system));
        }
    }
}

TEST(TimesyncModel, ShortestRoundTripIsStored) {
    struct best_case_t {
        const char* name;
        std::vector<int64_t> round_trips;
        size_t stored_index;
    };
    const best_case_t cases[] = {
        {"500, 300, 300: the first of the equal ones", {500, 300, 300}, 1},
        {"first is best", {100, 300, 200}, 0},
        {"last is best", {300, 200, 100}, 2},
    };
    for (const best_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        timesync_model_t model;
        timesync_model_init(&model, nullptr);
        scripted_device_t device;
        for (size_t i = 0; i < c.round_trips.size(); ++i) {
            device.steps.push_back(
                {package(10000 * int64_t(i + 1), 777 + int64_t(i), c.round_trips[i]), KORVI_NYR_STATUS_OK});
        }
        package_t handed{};
        int stored = 0;
        ASSERT_EQ(KORVI_NYR_STATUS_OK,
                  timesync_model_synchronize(&model, KORVI_NYR_STATUS_OK, 5000, scripted_device_t::exchange, &device,
                                             &handed, &stored));
        EXPECT_EQ(1, stored);
        EXPECT_EQ(3u, device.next);
        const package_t& expected = device.steps[c.stored_index].package;
        EXPECT_EQ(expected.system_request_time_stamp, model.packages[0].system_request_time_stamp);
        EXPECT_EQ(expected.system_request_time_stamp, handed.system_request_time_stamp);
        // The newest exchange's device stamp, whichever was best.
        EXPECT_EQ(779, model.current.last_exchange_device_time);
    }
}

TEST(TimesyncModel, IntervalGrowsOnceTheRingIsFull) {
    timesync_options_t options = one_call_options();
    timesync_model_t model;
    timesync_model_init(&model, &options);
    std::vector<uint64_t> intervals;
    uint64_t now_ms = 50000;
    for (int i = 1; i <= 16; ++i) {
        store_all(&model, {package(1000 * i, 100000 + 1000 * i, 10)}, &now_ms);
        intervals.push_back(model.interval_ms);
    }
    const std::vector<uint64_t> expected = {100, 100, 100, 100, 100,  100,  100,  100,
                                            100, 200, 400, 800, 1600, 3200, 6400, 10000};
    EXPECT_EQ(expected, intervals);
    // The ring wrapped: slot 0 holds the eleventh package, 16 % 10 = 6 is next.
    EXPECT_EQ(1000 * 11, model.packages[0].system_request_time_stamp);
    EXPECT_EQ(6u, model.write_position);
}

TEST(TimesyncModel, PackagesFarSlowerThanTheRecentOnesStayOutOfTheFit) {
    // A device clock 1e9 us ahead that reads its time as the reply leaves: a
    // package's midpoint is early by half its round trip. One package a
    // second; `fitted` says which packages enter the ring, and the current
    // line must then map a device stamp within `max_error_us` of the truth.
    const int64_t ahead = 1000000000;
    struct case_t {
        const char* name;
        std::vector<int64_t> round_trips;
        std::vector<int> fitted;
        int64_t max_error_us;
    };
    const int64_t slow = 50000;
    const case_t cases[] = {
        {"a stretch of late replies shorter than the ring",
         {100, 100, 100, 300000, 50000, 400000, 120000, 100, 100},
         {1, 1, 1, 0, 0, 0, 0, 1, 1},
         51},
        {"four times the best enters, more does not", {2000, 8000, 8001, 2000}, {1, 1, 0, 1}, 4001},
        {"anything within the floor enters", {10, 4999, 5000, 5001, 10}, {1, 1, 1, 0, 1}, 2501},
        {"slow packages from before the fast ones leave the fit", {300000, 300000, 100, 100, 100}, {1, 1, 1, 1, 1}, 51},
        {"a host that stays slow is followed once the ring's worth of round trips is slow",
         {100, slow, slow, slow, slow, slow, slow, slow, slow, slow, slow, slow},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
         // Midpoints off by 50 us and by 25 ms in one fit: the line extrapolated
         // half a second past them may be off by more than either.
         slow},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        timesync_options_t options = one_call_options();
        timesync_model_t model;
        timesync_model_init(&model, &options);
        EXPECT_EQ(INT64_MAX, timesync_model_round_trip_limit(&model));
        uint64_t now_ms = 1000;
        int64_t request = 0;
        for (size_t i = 0; i < c.round_trips.size(); ++i) {
            SCOPED_TRACE(i);
            request = 1000000 * int64_t(i + 1);
            const int64_t trip = c.round_trips[i];
            scripted_device_t device{{{package(request, request + trip + ahead, trip), KORVI_NYR_STATUS_OK}}};
            const timesync_line_t line_before = model.current;
            const uint64_t left_out_before = model.left_out;
            package_t handed{};
            int stored = 0;
            ASSERT_EQ(KORVI_NYR_STATUS_OK,
                      timesync_model_synchronize(&model, KORVI_NYR_STATUS_OK, now_ms, scripted_device_t::exchange,
                                                 &device, &handed, &stored));
            now_ms += model.interval_ms;
            // Subscribers get every package as it came.
            EXPECT_EQ(1, stored);
            EXPECT_EQ(request, handed.system_request_time_stamp);
            EXPECT_EQ(c.fitted[i] == 0 ? left_out_before + 1 : left_out_before, model.left_out);
            if (c.fitted[i] == 0) {
                EXPECT_EQ(line_before.slope, model.current.slope);
                EXPECT_EQ(line_before.intercept, model.current.intercept);
                EXPECT_EQ(line_before.system_origin, model.current.system_origin);
            }
        }
        const int64_t truth = request + 500000;
        EXPECT_NEAR(double(truth), double(timesync_line_apply(&model.current, truth + ahead, -1)),
                    double(c.max_error_us));
    }
}

TEST(TimesyncModel, SynchronisationRunsOnlyWhenDue) {
    timesync_options_t options = one_call_options();
    timesync_model_t model;
    timesync_model_init(&model, &options);
    scripted_device_t device;
    for (int i = 0; i < 4; ++i)
        device.steps.push_back({package(1000 * (i + 1), 5000 + 1000 * i, 2), KORVI_NYR_STATUS_OK});
    struct tick_t {
        uint64_t now_ms;
        size_t exchanges_after;
    };
    // Never synchronised: due at once, even at a clock reading below one interval.
    const tick_t ticks[] = {{40, 1}, {139, 1}, {140, 2}, {200, 2}, {240, 3}};
    for (const tick_t& t : ticks) {
        SCOPED_TRACE(t.now_ms);
        EXPECT_EQ(KORVI_NYR_STATUS_OK,
                  timesync_model_synchronize(&model, KORVI_NYR_STATUS_OK, t.now_ms, scripted_device_t::exchange,
                                             &device, nullptr, nullptr));
        EXPECT_EQ(t.exchanges_after, device.next);
    }
}

TEST(TimesyncModel, BlendMovesFromPreviousToCurrentLineOverHalfAnInterval) {
    // Three packages that do not lie on one line, so the two lines differ.
    const timesync_model_t model =
        model_holding({package(1000, 5000, 2), package(2000, 7000, 2), package(4000, 9000, 2)});
    const int64_t b = model.previous.last_exchange_device_time;
    ASSERT_EQ(9000, b);
    const double fade = static_cast<double>(model.interval_ms) * 1000.0 / 2.0;
    auto previous = [&](int64_t t) { return timesync_line_apply(&model.previous, t, -1); };
    auto current = [&](int64_t t) { return timesync_line_apply(&model.current, t, -1); };
    ASSERT_NE(previous(b + 1000), current(b + 1000));
    struct blend_t {
        const char* name;
        int64_t t;
        double share_of_current;
    };
    const blend_t cases[] = {
        {"before the newest exchange", b - 1, 0.0},
        {"at the newest exchange", b, 0.0},
        {"a quarter interval later: half of each", b + static_cast<int64_t>(fade / 2), 0.5},
        {"at the end of the blend", b + static_cast<int64_t>(fade), 1.0},
        {"after the blend", b + 10 * static_cast<int64_t>(fade), 1.0},
    };
    for (const blend_t& c : cases) {
        SCOPED_TRACE(c.name);
        const double expected = std::trunc(c.share_of_current * static_cast<double>(current(c.t)) +
                                           (1 - c.share_of_current) * static_cast<double>(previous(c.t)));
        EXPECT_EQ(static_cast<int64_t>(expected), timesync_model_convert(&model, c.t, -1));
    }
}

TEST(TimesyncModel, TrackerStatusDecidesBetweenWaitResetAndFailure) {
    struct status_case_t {
        const char* name;
        KorviNyrStatus tracker_status;
        KorviNyrStatus exchange_status;  // of the second round trip
        KorviNyrStatus expected;
        bool packages_kept;
        size_t exchanges;
    };
    const status_case_t cases[] = {
        // A connection check under way (every lookup starts one) is not a loss.
        {"check under way: not due", KORVI_NYR_STATUS_UNINITIALIZED, KORVI_NYR_STATUS_OK, KORVI_NYR_STATUS_OK, true, 0},
        {"connection failed: reset", KORVI_NYR_STATUS_FC_CONNECTION_FAILED, KORVI_NYR_STATUS_OK,
         KORVI_NYR_STATUS_FC_CONNECTION_FAILED, false, 0},
        {"fatal error: reset", KORVI_NYR_STATUS_FATAL_ERROR, KORVI_NYR_STATUS_OK, KORVI_NYR_STATUS_FATAL_ERROR, false,
         0},
        {"round trip timed out: nothing stored", KORVI_NYR_STATUS_OK, KORVI_NYR_STATUS_FC_TIMED_OUT,
         KORVI_NYR_STATUS_FC_TIMED_OUT, true, 2},
    };
    for (const status_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t now_ms = 0;
        timesync_model_t model = model_holding({package(1000, 5000, 4), package(2000, 7000, 4)}, &now_ms);
        const timesync_model_t before = model;
        model.options.num_calls_per_sync = 3;
        scripted_device_t device{{{package(3000, 9000, 4), KORVI_NYR_STATUS_OK},
                                  {package(3100, 9100, 4), c.exchange_status},
                                  {package(3200, 9200, 4), KORVI_NYR_STATUS_OK}}};
        int stored = 1;
        EXPECT_EQ(c.expected, timesync_model_synchronize(&model, c.tracker_status, now_ms, scripted_device_t::exchange,
                                                         &device, nullptr, &stored));
        EXPECT_EQ(0, stored);
        EXPECT_EQ(c.exchanges, device.next);
        if (c.packages_kept) {
            EXPECT_EQ(0, std::memcmp(before.packages, model.packages, sizeof model.packages));
            EXPECT_EQ(timesync_line_apply(&before.current, 400000, -1), timesync_model_convert(&model, 400000, 0));
            // A failed round trip still counts as the synchronisation's start.
            EXPECT_EQ(c.exchanges == 0 ? before.last_synchronization_ms : now_ms, model.last_synchronization_ms);
        } else {
            // Reset: conversions give the engine's stamps, the interval starts over
            // and the next synchronisation is due at once.
            EXPECT_EQ(55, timesync_model_convert(&model, 7000, 55));
            EXPECT_EQ(100u, model.interval_ms);
            EXPECT_EQ(0u, model.last_synchronization_ms);
        }
    }
}

TEST(TimesyncModel, FollowsADriftingOffsetClock) {
    // A device clock 1e12 us ahead running 50 ppm fast, round trips of 100 to
    // 600 us with the answer taken anywhere inside them, a synchronisation due
    // check every 100 ms for 120 s. Converted stamps of samples taken between
    // the synchronisations stay within the round-trip noise of the true time.
    const double ppm = 50e-6;
    const int64_t offset = 1000000000000;
    auto device_at = [&](double system_us) { return offset + static_cast<int64_t>(system_us * (1 + ppm)); };
    std::mt19937 random(5);
    std::uniform_int_distribution<int64_t> round_trip(100, 600);
    std::uniform_real_distribution<double> answer_at(0.25, 0.75);
    struct clock_device_t {
        double now_us;
        std::function<package_t()> next;
        static KorviNyrStatus exchange(void* context, package_t* p) {
            *p = static_cast<clock_device_t*>(context)->next();
            return KORVI_NYR_STATUS_OK;
        }
    } device{5e9, {}};
    device.next = [&]() {
        const int64_t request = static_cast<int64_t>(device.now_us);
        const int64_t trip = round_trip(random);
        const int64_t device_time =
            device_at(static_cast<double>(request) + answer_at(random) * static_cast<double>(trip));
        device.now_us += static_cast<double>(trip) + 50;
        return package_t{request, device_time, request + trip};
    };
    timesync_model_t model;
    timesync_model_init(&model, nullptr);
    double worst = 0;
    for (int tick = 0; tick < 1200; ++tick) {
        device.now_us = 5e9 + tick * 100000.0;
        ASSERT_EQ(KORVI_NYR_STATUS_OK,
                  timesync_model_synchronize(&model, KORVI_NYR_STATUS_OK, static_cast<uint64_t>(device.now_us / 1000),
                                             clock_device_t::exchange, &device, nullptr, nullptr));
        if (tick < 20) continue;  // the fit settles over the first packages
        for (int sample = 1; sample < 10; ++sample) {
            const double true_system = device.now_us + sample * 10000.0;
            const int64_t converted = timesync_model_convert(&model, device_at(true_system), -1);
            worst = std::max(worst, std::fabs(static_cast<double>(converted) - true_system));
        }
    }
    EXPECT_EQ(10000u, model.interval_ms);
    EXPECT_LT(worst, 300.0);
}

TEST(TimesyncModel, DisabledOrOutOfRangeGivesTheEngineStamp) {
    // Slope 2: far device stamps leave the range of int64.
    timesync_model_t model = model_holding({package(1000, 5000, 2), package(3000, 6000, 2), package(5000, 7000, 2)});
    ASSERT_DOUBLE_EQ(2.0, model.current.slope);
    EXPECT_EQ(-5, timesync_model_convert(&model, INT64_MAX, -5));
    EXPECT_EQ(-5, timesync_model_convert(&model, INT64_MIN, -5));
    EXPECT_EQ(1001 + 2 * 95000, timesync_model_convert(&model, 100000, -5));
    model.options.disable_time_sync = 1;
    EXPECT_EQ(-5, timesync_model_convert(&model, 100000, -5));
}

TEST(TimesyncGazeOrder, SamplesRunningBackwardsAreDroppedAndCounted) {
    struct sample_t {
        const char* name;
        int64_t device, system;
        int dropped;
    };
    const sample_t samples[] = {
        {"first", 1000, 5000, 0},
        {"equal stamps are in order", 1000, 5000, 0},
        {"device 1 us earlier", 999, 5001, 1},
        {"system older, device newer", 2000, 4999, 1},
        {"both newer", 2000, 5000, 0},
    };
    timesync_gaze_order_t order{};
    for (const sample_t& s : samples) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.dropped, timesync_gaze_order_check(&order, s.device, s.system));
    }
    EXPECT_EQ(2000, order.last_device_time_stamp);
    EXPECT_EQ(5000, order.last_system_time_stamp);
    EXPECT_EQ(2u, timesync_gaze_order_take_dropped(&order));
    EXPECT_EQ(0u, timesync_gaze_order_take_dropped(&order));
    // After a lost connection the device clock may start over.
    timesync_gaze_order_reset(&order);
    EXPECT_EQ(0, timesync_gaze_order_check(&order, 10, 6000));
}

// Gaze that arrives before the engine's first time synchronisation carries
// device time as system time; when the synchronisation comes, system time
// falls by the whole clock offset. Those samples were sent in order: they are
// kept, and the check goes on from the new clock. A fall the engine would
// have slewed in is still out of order.
TEST(TimesyncGazeOrder, TheEngineClockSetAnewIsNotAnOrderFault) {
    struct sample_t {
        const char* name;
        int64_t device, system;
        int dropped;
    };
    const int64_t unsynchronised = 1000000000000LL;  // device time, 11.6 days ahead
    const sample_t samples[] = {
        {"before the first synchronisation", unsynchronised, unsynchronised, 0},
        {"synchronised: system time falls by days", unsynchronised + 833, 5000000, 0},
        {"the next sample on the new clock", unsynchronised + 1666, 5000833, 0},
        {"a fall within what the engine slews", unsynchronised + 2499, 5000833 - 12000, 1},
        {"a clock reset, device time still rising", unsynchronised + 3332, 5000833 - 12001, 0},
        {"device time falling stays out of order", unsynchronised + 3331, 4000000, 1},
        {"equal stamps after the reset", unsynchronised + 3332, 5000833 - 12001, 0},
    };
    timesync_gaze_order_t order{};
    for (const sample_t& s : samples) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.dropped, timesync_gaze_order_check(&order, s.device, s.system));
    }
    EXPECT_EQ(2u, timesync_gaze_order_take_dropped(&order));
}

TEST(TimesyncStreamClock, ConvertedStampsThatStepBackAreSlewedIn) {
    struct step_t {
        int64_t device, converted, expected;
    };
    struct clock_case_t {
        const char* name;
        std::vector<step_t> steps;
    };
    const clock_case_t cases[] = {
        {"rising conversions pass unchanged", {{1000, 5000, 5000}, {1050, 5050, 5050}}},
        {"120 us back at 20 kHz: half pace until caught up",
         {{1000, 5000, 5000},
          {1050, 4930, 5025},
          {1100, 4980, 5050},
          {1150, 5030, 5075},
          {1200, 5080, 5100},
          {1250, 5130, 5130}}},
        {"equal device stamps keep the last", {{1000, 5000, 5000}, {1000, 4000, 5000}}},
        {"a device stamp that fell is not held", {{1000, 5000, 5000}, {900, 4000, 4000}, {950, 4050, 4050}}},
        {"a step beyond the limit is taken at once",
         {{1000, 50000, 50000},
          {1050, 50000 - TIMESYNC_STREAM_SLEW_LIMIT_US - 100, 50000 - TIMESYNC_STREAM_SLEW_LIMIT_US - 100}}},
        {"stamps at the int64 limits wrap without overflow",
         {{INT64_MAX - 10, INT64_MAX, INT64_MAX}, {INT64_MAX, 0, 0}}},
    };
    for (const clock_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        timesync_stream_clock_t clock{};
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(c.steps[i].expected, timesync_stream_clock_hold(&clock, c.steps[i].device, c.steps[i].converted))
                << "step " << i;
    }
    EXPECT_EQ(77, timesync_stream_clock_hold(nullptr, 1, 77));
}

// The pump converts samples whose device time lies past the exchange that
// the next refit ends on; a refit that moves the line back then turns the
// next conversion back by more than the sample spacing at 20 kHz. Through the
// stream clock the handed-out stamps never fall.
TEST(TimesyncStreamClock, RefitThatMovesTheLineBackKeepsTwentyKilohertzInOrder) {
    uint64_t now_ms = 0;
    timesync_model_t model = model_holding({package(1000000, 1000000, 2), package(1100000, 1100000, 2)}, &now_ms);
    timesync_stream_clock_t clock{};
    int64_t raw_last = INT64_MIN, held_last = INT64_MIN;
    bool raw_fell = false;
    auto convert = [&](int64_t t) {
        const int64_t raw = timesync_model_convert(&model, t, 0);
        if (raw < raw_last) raw_fell = true;
        raw_last = raw;
        const int64_t held = timesync_stream_clock_hold(&clock, t, raw);
        EXPECT_GE(held, held_last) << "at device time " << t;
        held_last = held;
    };
    int64_t t = 1200000;
    for (; t < 1220000; t += 50) convert(t);
    // The exchange lies 15 ms before the newest converted sample; its
    // midpoint reads 3 ms earlier than the line so far.
    store_all(&model, {package(1205000 - 3000 - 1, 1205000, 2)}, &now_ms);
    for (; t < 1400000; t += 50) convert(t);
    EXPECT_TRUE(raw_fell) << "the model's own conversion steps back here: the case shows nothing";
    // Caught up again: the held stamps meet the conversion.
    EXPECT_EQ(raw_last, held_last);
}

TEST(TimesyncOptions, SetByNameFromText) {
    struct option_case_t {
        const char* name;
        const char* value;
        KorviNyrStatus expected;
        uint64_t num_packages;
        int32_t num_calls_per_sync;
        double multiplier;
    };
    const option_case_t cases[] = {
        {"num_packages", "12", KORVI_NYR_STATUS_OK, 12, 3, 2.0},
        {"num_calls_per_sync", "x", KORVI_NYR_STATUS_OK, 10, 3, 2.0},
        {"num_calls_per_sync", "5", KORVI_NYR_STATUS_OK, 10, 5, 2.0},
        {"interval_increase_multiplier", "1.5", KORVI_NYR_STATUS_OK, 10, 3, 1.5},
        // A ring the model cannot hold keeps the old size.
        {"num_packages", "-1", KORVI_NYR_STATUS_OK, 10, 3, 2.0},
        {"num_packages", "1", KORVI_NYR_STATUS_OK, 10, 3, 2.0},
        {"num_packages", "65", KORVI_NYR_STATUS_OK, 10, 3, 2.0},
        {"no_such_option", "1", KORVI_NYR_STATUS_INVALID_PARAMETER, 10, 3, 2.0},
    };
    for (const option_case_t& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        timesync_options_t options;
        timesync_options_default(&options);
        EXPECT_EQ(c.expected, timesync_options_set(&options, c.name, c.value));
        EXPECT_EQ(c.num_packages, options.num_packages);
        EXPECT_EQ(c.num_calls_per_sync, options.num_calls_per_sync);
        EXPECT_DOUBLE_EQ(c.multiplier, options.interval_increase_multiplier);
    }
}

}  // namespace
