// Diagnostics packages and firmware upgrades of an eye tracker object over a
// simulated eye tracker (each test on its own address), with the stand-in
// upgrade library, or one lacking a function, or none.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "fwstandin_control.h"
#include "korvi_nyr_diagnostics.h"
#include "korvi_nyr_diagnostics_store_internal.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_firmware_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_modules.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_streams.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_nyr_trackers_internal.h"
#include "sim_device.h"

namespace {

// Operation numbers the simulated device records for each request it receives; the tests count and
// order requests by them.
constexpr uint32_t kStreamStart = 1220;
constexpr uint32_t kStreamStop = 1230;
constexpr uint32_t kDiagnosticsDump = 1500;
constexpr uint32_t kDiagnosticsData = 1510;
const std::string kPackage0 = "diagnostics 0";  // what the simulated tracker answers for selector 0

// Polls every 10 ms until done() holds (true) or the timeout passes (false); done() is not asked
// again after the deadline.
bool eventually(const std::function<bool()>& done, int timeout_ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The layer's modules this program needs that the layer does not start
// itself.
struct extra_module {
    const char* name;
    KorviNyrStatus (*initialize)(void);
    KorviNyrStatus (*terminate)(void);
};
// Each module here is initialised only when the layer's own module list lacks its name, so no
// module is started twice.
const extra_module kExtraModules[] = {
    {"gaze data stream", gaze_data_stream_initialize, gaze_data_stream_terminate},
    {"time synchronization", time_synchronization_initialize, time_synchronization_terminate},
    {"stream pumps", stream_pump_initialize, stream_pump_terminate},
    {"subscriptions", subscription_initialize, subscription_terminate},
};

// Exact-name search over the modules the layer runs itself.
bool layer_starts(const char* name) {
    size_t count = 0;
    const korvi_nyr_module_t* modules = korvi_nyr_modules(&count);
    for (size_t i = 0; i < count; ++i) {
        if (strcmp(modules[i].name, name) == 0) return true;
    }
    return false;
}

// Atomic because the gaze callback increments it while the test body reads it.
std::atomic<int> gaze_samples{0};
void count_gaze(KorviNyrGazeData*, void*) { ++gaze_samples; }

class TrackerFixture : public ::testing::Test {
protected:
    std::unique_ptr<sim::device> sim;
    KorviNyrEyeTracker* tracker = nullptr;
    void* library_file = nullptr;
    fwstandin_control_t* control = nullptr;
    bool started = false;

    void start(const char* address, const std::string& serial_number) {
        ASSERT_EQ(KORVI_NYR_STATUS_OK, korvi_nyr_initialize());
        // Set right after the layer starts, so stop() terminates it even when a later assertion
        // returns from start() early.
        started = true;
        for (const extra_module& m : kExtraModules) {
            if (!layer_starts(m.name)) {
                ASSERT_EQ(KORVI_NYR_STATUS_OK, m.initialize()) << m.name;
            }
        }
        sim::options o;
        o.address = address;
        sim.reset(new sim::device(o));
        sim->with_state([&](sim::device_state& s) { s.info[0] = serial_number; });
        ASSERT_TRUE(sim->start());
        ASSERT_EQ(KORVI_NYR_STATUS_OK, korvi_nyr_get_eyetracker(sim->url().c_str(), &tracker));
        // Shortened waits for these tests; stop() writes back the longer set.
        fwupgrade_waits = {0, 50, 50, 20, 50, 50, 20};
        // The test's own reference to the file the layer loads. control stays null when no such
        // file is found, or when it has no fwstandin_control, as in the no-library cases.
        library_file = dlopen(fwupgrade_library_file_name, RTLD_NOW | RTLD_LOCAL);
        if (library_file != nullptr) {
            void* function = dlsym(library_file, "fwstandin_control");
            if (function != nullptr) {
                control = reinterpret_cast<fwstandin_control_function_t>(function)();
                // Zeroed and given the same device metadata as in the library tests: "eye
                // tracker", "board 7", "1.2.3".
                memset(control, 0, sizeof *control);
                snprintf(control->device_first, sizeof control->device_first, "%s", "eye tracker");
                snprintf(control->device_second, sizeof control->device_second, "%s", "board 7");
                snprintf(control->device_version, sizeof control->device_version, "%s", "1.2.3");
            }
        }
    }

    // Everything start() set up, undone; safe to repeat.
    void stop() {
        tracker = nullptr;
        if (sim) sim->stop();
        sim.reset();
        // Without a started layer there is nothing more to undo, which makes a second stop(), as
        // TearDown runs after a looping test, a no-op.
        if (!started) return;
        started = false;
        // The layer destroys its tracker objects first, which still use the
        // modules it does not run itself.
        korvi_nyr_terminate();
        // Terminates the extra modules in reverse order of their start; `i-- > 0` walks from the
        // last index down to 0 without an unsigned wrap.
        for (size_t i = sizeof kExtraModules / sizeof kExtraModules[0]; i-- > 0;) {
            if (!layer_starts(kExtraModules[i].name)) kExtraModules[i].terminate();
        }
        // The test's reference is dropped only after the layer has terminated.
        if (library_file != nullptr) dlclose(library_file);
        library_file = nullptr;
        control = nullptr;
        fwupgrade_waits = {2000, 2000, 1000, 20, 2000, 1000, 20};
    }
    void TearDown() override { stop(); }

    KorviNyrStatus fetch(KorviNyrDiagnosticsPackage* package) {
        return korvi_nyr_get_diagnostics_package(tracker, package);
    }
};

// A three-line package text: product, board and version. The default board matches the device's,
// so only the version differs.
std::string package(const std::string& version, const std::string& second = "board 7") {
    return "eye tracker\n" + second + "\n" + version;
}

class Diagnostics : public TrackerFixture {};

// A size query (no buffer, size 0) asks the device once and keeps the package, whose size 13 is
// the length of "diagnostics 0". The next buffered fetch is served from the store, and only after
// that is the device asked again.
TEST_F(Diagnostics, ASizeQueryKeepsThePackageForTheNextBuffer) {
    start("127.0.37.80", "SIM-0001");
    KorviNyrDiagnosticsPackage query = {0, 0, 0, nullptr, 0, 0};
    ASSERT_EQ(KORVI_NYR_STATUS_OK, fetch(&query));
    EXPECT_EQ(kPackage0.size(), query.size);
    EXPECT_EQ(1u, sim->request_count(kDiagnosticsData));
    EXPECT_EQ(1u, diagnostics_store_count());

    std::string buffer(kPackage0.size(), '\0');
    KorviNyrDiagnosticsPackage filled = {0, 0, 0, &buffer[0], buffer.size(), 0};
    ASSERT_EQ(KORVI_NYR_STATUS_OK, fetch(&filled));
    EXPECT_EQ(kPackage0, buffer);
    EXPECT_EQ(kPackage0.size(), filled.size);
    EXPECT_EQ(1u, sim->request_count(kDiagnosticsData)) << "the kept package, not the device";
    EXPECT_EQ(0u, diagnostics_store_count());

    buffer.assign(buffer.size(), '\0');
    // The earlier fetch left 13 in the size field; clearing it makes this fetch like the first
    // buffered one.
    filled.size = 0;
    ASSERT_EQ(KORVI_NYR_STATUS_OK, fetch(&filled));
    EXPECT_EQ(kPackage0, buffer);
    EXPECT_EQ(2u, sim->request_count(kDiagnosticsData)) << "nothing kept: the device is asked";
    // With the leading values all zero, no dump request is ever sent.
    EXPECT_EQ(0u, sim->request_count(kDiagnosticsDump));
}

TEST_F(Diagnostics, ShortBuffersSizeQueriesAndImages) {
    start("127.0.37.81", "SIM-0001");
    KorviNyrDiagnosticsPackage query = {0, 0, 0, nullptr, 0, 0};
    ASSERT_EQ(KORVI_NYR_STATUS_OK, fetch(&query));
    // The size field now holds the size: without a buffer that is a fetch
    // too large for it, and nothing is kept.
    EXPECT_EQ(KORVI_NYR_STATUS_BUFFER_TOO_SMALL, fetch(&query));
    EXPECT_EQ(1u, diagnostics_store_count());
    query.size = 0;
    ASSERT_EQ(KORVI_NYR_STATUS_OK, fetch(&query));
    EXPECT_EQ(1u, diagnostics_store_count()) << "a second size query replaces the first package";

    // One byte short: 15 with the size, and the kept package is gone.
    std::string buffer(kPackage0.size() - 1, 'x');
    // Twelve 'x' bytes for a 13-byte package. The buffer must stay untouched, and the kept package
    // is dropped even though it did not fit.
    KorviNyrDiagnosticsPackage short_one = {0, 0, 0, &buffer[0], buffer.size(), 0};
    EXPECT_EQ(KORVI_NYR_STATUS_BUFFER_TOO_SMALL, fetch(&short_one));
    EXPECT_EQ(kPackage0.size(), short_one.size);
    EXPECT_EQ(std::string(buffer.size(), 'x'), buffer);
    EXPECT_EQ(0u, diagnostics_store_count());
    // Three device requests so far: the first size query, the too-large fetch and the second size
    // query. The short fetch used the kept package instead.
    EXPECT_EQ(3u, sim->request_count(kDiagnosticsData));

    // From the device into a short buffer with a size given: 15, nothing kept.
    short_one.size = buffer.size();
    EXPECT_EQ(KORVI_NYR_STATUS_BUFFER_TOO_SMALL, fetch(&short_one));
    EXPECT_EQ(kPackage0.size(), short_one.size);
    EXPECT_EQ(0u, diagnostics_store_count());

    // A capacity without a buffer is a size query.
    KorviNyrDiagnosticsPackage no_buffer = {0, 0, 0, nullptr, 100, 0};
    EXPECT_EQ(KORVI_NYR_STATUS_OK, fetch(&no_buffer));
    EXPECT_EQ(kPackage0.size(), no_buffer.size);
    EXPECT_EQ(1u, diagnostics_store_count());

    // Images: dumped with both values first, the flag passed on.
    std::string images(64, '\0');
    // The first fetch still returns the package kept by the previous size query and sends no dump.
    // Only the second, with size cleared and nothing kept, dumps with 7 and -1 and receives
    // "diagnostics 1".
    KorviNyrDiagnosticsPackage with_images = {7, -1, 1, &images[0], images.size(), 0};
    ASSERT_EQ(KORVI_NYR_STATUS_OK, fetch(&with_images));
    EXPECT_EQ(kPackage0, images.substr(0, with_images.size)) << "the package the size query kept";
    EXPECT_EQ(0u, sim->request_count(kDiagnosticsDump));
    with_images.size = 0;
    ASSERT_EQ(KORVI_NYR_STATUS_OK, fetch(&with_images));
    EXPECT_EQ("diagnostics 1", images.substr(0, with_images.size));
    std::vector<std::pair<uint32_t, uint32_t>> dumps;
    sim->with_state([&](sim::device_state& s) { dumps = s.dumps; });
    ASSERT_EQ(1u, dumps.size());
    EXPECT_EQ(7u, dumps[0].first);
    // The -1 reaches the device as its unsigned 32-bit form.
    EXPECT_EQ(0xFFFFFFFFu, dumps[0].second);

    // A null tracker or a null package is refused as a parameter error once the layer runs.
    EXPECT_EQ(KORVI_NYR_STATUS_INVALID_PARAMETER, korvi_nyr_get_diagnostics_package(nullptr, &query));
    EXPECT_EQ(KORVI_NYR_STATUS_INVALID_PARAMETER, korvi_nyr_get_diagnostics_package(tracker, nullptr));
}

// The named model delivers diagnostics only while its gaze stream runs: a
// gaze subscription appears for the fetch and goes again.
TEST_F(Diagnostics, TheNamedModelHoldsAGazeSubscriptionForTheFetch) {
    const struct {
        const char* address;
        const char* serial;
        size_t gaze_requests;
    } cases[] = {{"127.0.37.82", "QM7B3-0001", 1}, {"127.0.37.83", "SIM-0001", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        start(c.address, c.serial);
        std::string buffer(64, '\0');
        KorviNyrDiagnosticsPackage filled = {0, 0, 0, &buffer[0], buffer.size(), 0};
        ASSERT_EQ(KORVI_NYR_STATUS_OK, fetch(&filled));
        EXPECT_EQ(c.gaze_requests, sim->request_count(kStreamStart));
        if (c.gaze_requests) {
            EXPECT_TRUE(sim->wait_for_requests(kStreamStop, 1, 20000)) << "the subscription goes again";
            // Started before the package was asked for, stopped after.
            std::vector<uint32_t> order;
            // Keeps only these three operations, so other requests between them do not disturb the
            // order.
            for (const sim::received_t& r : sim->requests()) {
                const uint32_t op = r.packet.operation;
                if (op == kStreamStart || op == kStreamStop || op == kDiagnosticsData) order.push_back(op);
            }
            const std::vector<uint32_t> expected = {kStreamStart, kDiagnosticsData, kStreamStop};
            EXPECT_EQ(expected, order);
        }
        // Each case starts its own layer and device, so the previous ones are undone here;
        // TearDown's later stop() then does nothing.
        stop();
    }
}

class WholeLibraryTracker : public TrackerFixture {};

TEST_F(WholeLibraryTracker, ARefusedModelIsRefusedBeforeTheLibraryIsLoaded) {
    start("127.0.37.84", "QM7C4-0001");
    ASSERT_NE(nullptr, control);
    const std::string offered = package("1.3.0");
    KorviNyrPackageCompatibility result;
    // Confirms the tracker is connected first, so the refusal below is not caused by a lost
    // connection.
    ASSERT_EQ(KORVI_NYR_STATUS_OK, eyetracker_get_status(tracker)) << "connected by its first lookup";
    EXPECT_EQ(KORVI_NYR_STATUS_FWUPGRADE_NOT_SUPPORTED,
              korvi_nyr_check_firmware_package_compatibility(tracker, offered.data(), offered.size(), &result));
    EXPECT_EQ(KORVI_NYR_STATUS_FWUPGRADE_NOT_SUPPORTED,
              korvi_nyr_upgrade_firmware(tracker, offered.data(), offered.size()));

    // The serial number the tracker keeps is compared whatever its status:
    // a lost connection does not let the model through.
    sim->stop();
    // Waits until the tracker has noticed the lost device, so the next two calls run against a
    // disconnected tracker.
    ASSERT_TRUE(eventually([&] { return eyetracker_get_status(tracker) != KORVI_NYR_STATUS_OK; }));
    EXPECT_EQ(KORVI_NYR_STATUS_FWUPGRADE_NOT_SUPPORTED,
              korvi_nyr_check_firmware_package_compatibility(tracker, offered.data(), offered.size(), &result));
    EXPECT_EQ(KORVI_NYR_STATUS_FWUPGRADE_NOT_SUPPORTED,
              korvi_nyr_upgrade_firmware(tracker, offered.data(), offered.size()));
    EXPECT_STREQ("", control->calls) << "the library was never called";
}

TEST_F(WholeLibraryTracker, DifferingMetadataIsNotCompatibleAndNotUpgraded) {
    start("127.0.37.85", "SIM-0001");
    ASSERT_NE(nullptr, control);
    const std::string other = package("1.3.0", "board 8");
    KorviNyrPackageCompatibility result;
    EXPECT_EQ(KORVI_NYR_STATUS_OK,
              korvi_nyr_check_firmware_package_compatibility(tracker, other.data(), other.size(), &result));
    // Board 8 against the device's board 7 is not compatible, and the relation is NOT_COMPARABLE
    // although both versions parse.
    EXPECT_EQ(0, result.compatible);
    EXPECT_EQ(KORVI_NYR_FIRMWARE_VERSION_NOT_COMPARABLE, result.version_relation);
    EXPECT_STREQ("1.2.3", result.device_firmware_version);
    EXPECT_STREQ("1.3.0", result.package_firmware_version);
    EXPECT_EQ(KORVI_NYR_STATUS_FWUPGRADE_PACKAGE_DEVICE_MISMATCH,
              korvi_nyr_upgrade_firmware(tracker, other.data(), other.size()));
    // No "upgrade" line appears in the call log: the mismatch is found before the library's
    // upgrade function would run.
    EXPECT_EQ(nullptr, strstr(control->calls, "upgrade"));

    // Null package, zero size, null tracker and null result are each refused before any work.
    EXPECT_EQ(KORVI_NYR_STATUS_INVALID_PARAMETER, korvi_nyr_upgrade_firmware(tracker, nullptr, 4));
    EXPECT_EQ(KORVI_NYR_STATUS_INVALID_PARAMETER, korvi_nyr_upgrade_firmware(tracker, other.data(), 0));
    EXPECT_EQ(KORVI_NYR_STATUS_INVALID_PARAMETER, korvi_nyr_upgrade_firmware(nullptr, other.data(), other.size()));
    EXPECT_EQ(KORVI_NYR_STATUS_INVALID_PARAMETER,
              korvi_nyr_check_firmware_package_compatibility(tracker, other.data(), other.size(), nullptr));
}

// A streaming tracker: its subscriptions are taken down before the library
// rewrites the device, and the gaze flows again afterwards.
TEST_F(WholeLibraryTracker, UpgradingAStreamingTrackerResumesItsGaze) {
    start("127.0.37.86", "SIM-0001");
    ASSERT_NE(nullptr, control);
    ASSERT_EQ(KORVI_NYR_STATUS_OK, eyetracker_get_status(tracker)) << "connected by its first lookup";
    gaze_samples = 0;
    ASSERT_EQ(KORVI_NYR_STATUS_OK, korvi_nyr_subscribe_to_gaze_data(tracker, count_gaze, nullptr));
    // Waits for 10 samples, so the stream is surely running before the upgrade starts.
    ASSERT_TRUE(eventually([] { return gaze_samples.load() >= 10; }));

    const std::string newer = package("1.3.0");
    EXPECT_EQ(KORVI_NYR_STATUS_OK, korvi_nyr_upgrade_firmware(tracker, newer.data(), newer.size()));
    EXPECT_STREQ("1.3.0", control->device_version);
    EXPECT_EQ(KORVI_NYR_STATUS_OK, eyetracker_get_status(tracker));
    // At least two connections show that the layer connected again after the library had rewritten
    // the device.
    EXPECT_GE(sim->connections(), 2) << "connected again after the upgrade";
    EXPECT_GE(sim->request_count(kStreamStop), 1u) << "the gaze stream was stopped for the upgrade";

    const int before = gaze_samples.load();
    // Another 10 samples after the upgrade show that the resumed subscription delivers again.
    EXPECT_TRUE(eventually([&] { return gaze_samples.load() >= before + 10; })) << "gaze flows again";
    EXPECT_EQ(KORVI_NYR_STATUS_OK, korvi_nyr_unsubscribe_from_gaze_data(tracker, count_gaze));
}

// Upgrade and check of a connectable tracker both answer `status`.
void expect_both(KorviNyrEyeTracker* tracker, KorviNyrStatus status) {
    const std::string offered = package("1.3.0");
    KorviNyrPackageCompatibility result;
    // Both calls are made on the same tracker, so each result shows how the library's absence or
    // lack affects that use.
    EXPECT_EQ(status, korvi_nyr_upgrade_firmware(tracker, offered.data(), offered.size()));
    EXPECT_EQ(status, korvi_nyr_check_firmware_package_compatibility(tracker, offered.data(), offered.size(), &result));
}

class MissingFunctionTracker : public TrackerFixture {};

TEST_F(MissingFunctionTracker, BothAreAFatalError) {
    start("127.0.37.87", "SIM-0001");
    // A library lacking a needed function fails to open, and both uses answer FATAL_ERROR, as in
    // the library tests.
    expect_both(tracker, KORVI_NYR_STATUS_FATAL_ERROR);
}

class NoLibraryTracker : public TrackerFixture {};

TEST_F(NoLibraryTracker, BothAreAnInvalidOperation) {
    start("127.0.37.88", "SIM-0001");
    // Without a library file both uses answer INVALID_OPERATION.
    expect_both(tracker, KORVI_NYR_STATUS_INVALID_OPERATION);
}

TEST(NoLibraryLayer, EntryPointsAnswerNotInitialised) {
    KorviNyrDiagnosticsPackage query = {0, 0, 0, nullptr, 0, 0};
    KorviNyrPackageCompatibility result;
    const char bytes[4] = {1, 2, 3, 4};
    KorviNyrEyeTracker* none = nullptr;
    // The layer is never initialised here, and even a null tracker gets NOT_INITIALIZED rather
    // than INVALID_PARAMETER, so the initialisation check comes before the argument checks.
    EXPECT_EQ(KORVI_NYR_STATUS_NOT_INITIALIZED, korvi_nyr_get_diagnostics_package(none, &query));
    EXPECT_EQ(KORVI_NYR_STATUS_NOT_INITIALIZED, korvi_nyr_upgrade_firmware(none, bytes, sizeof bytes));
    EXPECT_EQ(KORVI_NYR_STATUS_NOT_INITIALIZED,
              korvi_nyr_check_firmware_package_compatibility(none, bytes, sizeof bytes, &result));
}

}  // namespace
