// Eye tracker objects: calls on the task thread (waiting or not, connecting
// or not, periodic), the first check and what it reads, and taking an object
// down with work still queued.

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_eyetracker_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_status.h"
#include "korvi_nyr_trackers_internal.h"
#include "thread_count.h"
#include "tracker_test_support.h"

namespace {

using TrackerCalls = ResearchLayer;

// Records what one queued call saw: how often it ran, whether it got a device, and the thread it
// ran on. `answer` is the status the call hands back. When `gate` is set, the call stops in
// `pass()` until the test opens the gate. `runs` and `had_device` are atomics because the task
// thread writes them while the test thread polls them through `eventually`.
struct call_probe_t {
    std::atomic<int> runs{0};
    std::atomic<bool> had_device{false};
    std::thread::id thread;
    KorviNyrStatus answer = KORVI_NYR_STATUS_OK;
    test_gate_t* gate = nullptr;
};

// The connecting form of a call. `had_device` is true only when both the pointer and the device it
// points to are non-null. The gate is passed before anything is recorded, so a call held at the
// gate still shows zero runs.
KorviNyrStatus probe_call(KorviNyrEyeTracker*, korvi_device_t** device, void* argument) {
    call_probe_t* probe = static_cast<call_probe_t*>(argument);
    if (probe->gate != nullptr) probe->gate->pass();
    probe->had_device = device != nullptr && *device != nullptr;
    probe->thread = std::this_thread::get_id();
    ++probe->runs;
    return probe->answer;
}

// The form that runs without connecting, so it has no device to record.
KorviNyrStatus probe_no_context(void* argument) {
    call_probe_t* probe = static_cast<call_probe_t*>(argument);
    if (probe->gate != nullptr) probe->gate->pass();
    probe->thread = std::this_thread::get_id();
    ++probe->runs;
    return probe->answer;
}

// `inner_status` starts at -1, which is no status, so an inner call that never returned its status
// stays visible.
struct nested_t {
    KorviNyrEyeTracker* eyetracker;
    call_probe_t inner;
    KorviNyrStatus inner_status = -1;
};

// A waiting call made from the task thread itself runs at once.
KorviNyrStatus nested_call(KorviNyrEyeTracker* eyetracker, korvi_device_t**, void* argument) {
    nested_t* nested = static_cast<nested_t*>(argument);
    // Wait 1 from inside a call on the task thread. The outer call returning OK with `inner.runs`
    // at 1 shows that the inner call was not left queued behind its caller.
    nested->inner_status = eyetracker_call(eyetracker, probe_call, &nested->inner, 1);
    return KORVI_NYR_STATUS_OK;
}

// A periodic call returns nothing; it only counts its runs.
void probe_periodic(KorviNyrEyeTracker*, korvi_device_t**, void* argument) {
    ++static_cast<call_probe_t*>(argument)->runs;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. On failure it returns nullptr, which each caller then asserts against.
KorviNyrEyeTracker* connected(const std::string& url) {
    KorviNyrEyeTracker* eyetracker = nullptr;
    EXPECT_EQ(korvi_nyr_get_eyetracker(url.c_str(), &eyetracker), KORVI_NYR_STATUS_OK);
    return eyetracker;
}

}  // namespace

TEST_F(TrackerCalls, CallsRunOnTheTaskThreadWithTheirStatus) {
    auto sim = start_sim("127.0.30.1");
    ASSERT_TRUE(sim);
    KorviNyrEyeTracker* eyetracker = connected(sim->url());
    ASSERT_NE(eyetracker, nullptr);

    // `connects` picks `eyetracker_call` over the no-context form. `wait` 1 makes the caller wait
    // and receive the call's own status; wait 0 returns OK at once. For example, the third row
    // answers FC_OPERATION_FAILED without waiting and still expects OK.
    struct row_t {
        const char* name;
        bool connects;
        int wait;
        KorviNyrStatus answer;
        KorviNyrStatus expected;
    };
    const row_t rows[] = {
        {"waiting call", true, 1, KORVI_NYR_STATUS_OK, KORVI_NYR_STATUS_OK},
        {"waiting call, failure passed on", true, 1, KORVI_NYR_STATUS_FC_OPERATION_FAILED,
         KORVI_NYR_STATUS_FC_OPERATION_FAILED},
        {"call without waiting answers 0", true, 0, KORVI_NYR_STATUS_FC_OPERATION_FAILED, KORVI_NYR_STATUS_OK},
        {"waiting call without connecting", false, 1, KORVI_NYR_STATUS_INVALID_OPERATION,
         KORVI_NYR_STATUS_INVALID_OPERATION},
        {"call without connecting or waiting", false, 0, KORVI_NYR_STATUS_FC_INTERNAL, KORVI_NYR_STATUS_OK},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        call_probe_t probe;
        probe.answer = row.answer;
        const KorviNyrStatus status = row.connects
                                          ? eyetracker_call(eyetracker, probe_call, &probe, row.wait)
                                          : eyetracker_call_no_context(eyetracker, probe_no_context, &probe, row.wait);
        EXPECT_EQ(status, row.expected);
        // With wait 0 the call may not have run yet when the status comes back, so the test polls
        // for its single run.
        ASSERT_TRUE(eventually([&] { return probe.runs == 1; }));
        // Any later call runs after this one: waiting for one is waiting for both.
        call_probe_t after;
        // This call's thread id is the one compared with the probe's below.
        EXPECT_EQ(eyetracker_call_no_context(eyetracker, probe_no_context, &after, 1), KORVI_NYR_STATUS_OK);
        // No call runs on the thread that queued it.
        EXPECT_NE(probe.thread, std::this_thread::get_id());
        EXPECT_EQ(probe.thread, after.thread) << "every call of one tracker runs on its one task thread";
        if (row.connects) {
            EXPECT_TRUE(probe.had_device);
        }
    }

    // The inner probe starts with no runs and inner_status at -1.
    nested_t nested{eyetracker, {}, -1};
    EXPECT_EQ(eyetracker_call(eyetracker, nested_call, &nested, 1), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(nested.inner_status, KORVI_NYR_STATUS_OK);
    EXPECT_EQ(nested.inner.runs, 1);

    // A null tracker or a null function is refused before anything is queued.
    EXPECT_EQ(eyetracker_call(nullptr, probe_call, nullptr, 1), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(eyetracker_call(eyetracker, nullptr, nullptr, 1), KORVI_NYR_STATUS_INVALID_PARAMETER);
}

TEST_F(TrackerCalls, PeriodicCallRunsAtOnceAndStopsWhenRemoved) {
    auto sim = start_sim("127.0.30.2");
    ASSERT_TRUE(sim);
    KorviNyrEyeTracker* eyetracker = connected(sim->url());
    ASSERT_NE(eyetracker, nullptr);
    call_probe_t probe;
    eyetracker_periodic_call_t* handle = nullptr;
    // A period of 20 is accepted and a non-null handle comes back. Three runs are then awaited.
    ASSERT_EQ(eyetracker_periodic_call_add(eyetracker, probe_periodic, &probe, 20, &handle), KORVI_NYR_STATUS_OK);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(eventually([&] { return probe.runs >= 3; }));
    eyetracker_periodic_call_remove(eyetracker, handle);
    // Snapshot of the run count right after removal. Any run counted later would be a periodic
    // pass after the removal.
    const int runs = probe.runs;
    // Two waiting calls: the queue has run at least one more pass since.
    call_probe_t marker;
    eyetracker_call_no_context(eyetracker, probe_no_context, &marker, 1);
    eyetracker_call_no_context(eyetracker, probe_no_context, &marker, 1);
    EXPECT_EQ(probe.runs, runs);
    // A period of 0 is refused.
    EXPECT_EQ(eyetracker_periodic_call_add(eyetracker, probe_periodic, &probe, 0, &handle),
              KORVI_NYR_STATUS_INVALID_PARAMETER);
}

TEST_F(TrackerCalls, FirstCheckReadsIdentityNameAndCapabilities) {
    // The serial is given here, so the "SIM-<last byte>" default of `start_sim` is not used.
    auto sim = start_sim("127.0.30.3", "SIM-IDENTITY");
    ASSERT_TRUE(sim);
    // The name is set before connecting so that the first check is the one that reads it.
    sim->with_state([](sim::device_state& state) { state.name = "Lab tracker"; });
    // Trailing slashes are cut from the address.
    KorviNyrEyeTracker* eyetracker = connected(sim->url() + "//");
    ASSERT_NE(eyetracker, nullptr);
    // The stored address equals the simulator's URL without the two trailing slashes added above.
    EXPECT_EQ(property(eyetracker, KORVI_NYR_PROPERTY_ADDRESS), sim->url());
    EXPECT_EQ(property(eyetracker, KORVI_NYR_PROPERTY_DEVICE_NAME), "Lab tracker");
    EXPECT_EQ(property(eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER), "SIM-IDENTITY");
    EXPECT_EQ(property(eyetracker, KORVI_NYR_PROPERTY_MODEL), "Simulated model");
    EXPECT_EQ(property(eyetracker, KORVI_NYR_PROPERTY_FIRMWARE_VERSION), "1.0.0");
    KorviNyrCapabilities capabilities = 0;
    EXPECT_EQ(korvi_nyr_get_capabilities(eyetracker, &capabilities), KORVI_NYR_STATUS_OK);
    EXPECT_NE(capabilities & KORVI_NYR_CAPABILITIES_HAS_GAZE_DATA, 0);

    // Indices 5 and -1 are out of range. Only the last row, index 4, succeeds, and it writes the
    // firmware version "1.0.0" over "unchanged".
    char buffer[KORVI_NYR_PROPERTY_BUFFER_SIZE] = "unchanged";
    struct row_t {
        KorviNyrEyeTracker* eyetracker;
        int32_t index;
        char* buffer;
        KorviNyrStatus expected;
    };
    const row_t rows[] = {
        {eyetracker, 5, buffer, KORVI_NYR_STATUS_INVALID_PARAMETER},
        {eyetracker, -1, buffer, KORVI_NYR_STATUS_INVALID_PARAMETER},
        {eyetracker, 0, nullptr, KORVI_NYR_STATUS_INVALID_PARAMETER},
        {nullptr, 0, buffer, KORVI_NYR_STATUS_INVALID_PARAMETER},
        {eyetracker, 4, buffer, KORVI_NYR_STATUS_OK},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(korvi_nyr_get_property(row.eyetracker, row.index, row.buffer), row.expected);
    }
    EXPECT_STREQ(buffer, "1.0.0");
    EXPECT_EQ(korvi_nyr_get_capabilities(eyetracker, nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
    // The first check logs exactly one success line, naming the URL and the serial in parentheses.
    EXPECT_TRUE(
        eventually([&] { return count_lines("Successfully connected to " + sim->url() + " (SIM-IDENTITY)") == 1; }));
}

TEST_F(TrackerCalls, EntryPointsCheckTheirArguments) {
    // A non-null value that the cache never handed out. It is used below as a foreign handle.
    KorviNyrEyeTracker* eyetracker = reinterpret_cast<KorviNyrEyeTracker*>(1);
    int32_t count = 0;
    EXPECT_EQ(korvi_nyr_get_eyetracker(nullptr, &eyetracker), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(korvi_nyr_get_eyetracker("vam-tcp://127.0.30.4", nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(korvi_nyr_find_all_eyetrackers(nullptr, 0, nullptr), KORVI_NYR_STATUS_INVALID_PARAMETER);
    // Terminates inside the test. The arguments in the two calls after it are valid, so
    // NOT_INITIALIZED can only come from the stopped layer.
    korvi_nyr_terminate();
    EXPECT_EQ(korvi_nyr_get_eyetracker("vam-tcp://127.0.30.4", &eyetracker), KORVI_NYR_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(korvi_nyr_find_all_eyetrackers(nullptr, 0, &count), KORVI_NYR_STATUS_NOT_INITIALIZED);
    // A handle that never came from the cache is not one of its objects.
    EXPECT_EQ(eyetrackercache_contains(eyetracker), 0);
    EXPECT_EQ(eyetrackercache_contains(nullptr), 0);
}

// Work queued behind a running call when the object is taken down: the queued
// calls run without connecting (or are dropped) and their records are freed;
// the queued check restart starts nothing, and no device or thread is left.
TEST_F(TrackerCalls, DestroyWithCallsAndACheckRestartQueued) {
    auto sim = start_sim("127.0.30.5");
    ASSERT_TRUE(sim);
    // Thread ids are taken before the object exists, so `only_threads_of` can show that every
    // thread it started is gone.
    const std::set<int> before = thread_ids();
    // Created directly rather than through the lookup, so the test alone drives its check and its
    // destruction.
    KorviNyrEyeTracker* eyetracker = eyetracker_create(sim->url().c_str());
    ASSERT_NE(eyetracker, nullptr);
    eyetracker_ensure_initialized(eyetracker);
    ASSERT_EQ(eyetracker_get_status(eyetracker), KORVI_NYR_STATUS_OK);

    test_gate_t gate;
    call_probe_t blocker;
    blocker.gate = &gate;
    // Without waiting, this returns at once. `wait_arrived` then confirms that the task thread
    // sits inside the blocker, so the three calls below queue behind it.
    ASSERT_EQ(eyetracker_call(eyetracker, probe_call, &blocker, 0), KORVI_NYR_STATUS_OK);
    ASSERT_TRUE(gate.wait_arrived());
    call_probe_t queued[3];
    // Each queued call is accepted with status 0 and does not run yet.
    for (call_probe_t& probe : queued) ASSERT_EQ(eyetracker_call(eyetracker, probe_call, &probe, 0), 0);
    eyetracker_set_status(eyetracker, KORVI_NYR_STATUS_UNINITIALIZED);  // queues a check restart
    // Destruction runs on its own thread, leaving the test thread free to open the gate once the
    // destroying flag is up.
    std::thread destroyer([&] { eyetracker_destroy(eyetracker); });
    // Once the destroyer has begun, let the task thread go on. The destroyer
    // is joined before a failed assertion returns: a thread still joinable
    // at its end aborts the whole program.
    const bool destroying = eventually([&] { return eyetracker->destroying.load(); });
    gate.open();
    destroyer.join();
    ASSERT_TRUE(destroying);
    for (call_probe_t& probe : queued) EXPECT_EQ(probe.runs, 0) << "a call connected during destruction";
    EXPECT_TRUE(only_threads_of(before));
    // Takes the connection count and compares it after 300 ms. An unchanged count shows that the
    // queued check restart never connected after destruction.
    const int connections = sim->connections();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim->connections(), connections);
}

// Several callers wait for the same check at once (each lookup restarts it);
// every one of them gets the result, none is left waiting for a signal
// another consumed.
TEST_F(TrackerCalls, ConcurrentLookupsAllGetTheCheckResult) {
    auto sim = start_sim("127.0.30.6");
    ASSERT_TRUE(sim);
    const std::string url = sim->url();
    KorviNyrEyeTracker* found[4] = {};
    // -1 marks a caller whose lookup never returned.
    KorviNyrStatus statuses[4] = {-1, -1, -1, -1};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&, i] {
            // Each caller looks the tracker up three times, and only the last status is kept.
            for (int round = 0; round < 3; ++round) statuses[i] = korvi_nyr_get_eyetracker(url.c_str(), &found[i]);
        });
    }
    for (std::thread& caller : callers) caller.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(statuses[i], KORVI_NYR_STATUS_OK);
        // Every caller gets the same object back.
        EXPECT_EQ(found[i], found[0]);
    }
    EXPECT_NE(found[0], nullptr);
}
