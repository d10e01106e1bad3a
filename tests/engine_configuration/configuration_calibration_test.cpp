// Calibration entry points against the simulated eye tracker.
#include "configuration_test_support.h"

#include <string.h>

using namespace device_test;
using namespace configuration_test;

namespace {

// Wraps answered with a count of 1. Each table row below sets the status for the one request that
// row makes, and the row still calls clear_rule afterwards.
sim::reply_rule answered_once(uint32_t status) { return answered(status, 1); }

// Request codes the simulator counts with request_count and matches with set_rule. A wrong code
// here makes a test install its rule on, or count, a different request, so the assertion watches
// nothing. Per-eye discard has no code of its own: DeviceAnswersThroughEachRequestsMap installs
// its rule under OP_REMOVE.
enum : uint32_t {
    OP_START = 1010,
    OP_STOP = 1020,
    OP_ADD = 1030,
    OP_ADD_3D = 1031,
    OP_ADD_PER_EYE = 1032,
    OP_REMOVE = 1080,
    OP_CLEAR = 1060,
    OP_COMPUTE = 1070,
    OP_COMPUTE_PER_EYE = 1071,
    OP_RETRIEVE = 1100,
    OP_APPLY = 1110,
};

// Reads status.flag_8 while a scoped lock holds the device's state_mutex, and the lock is released
// on return. StartAndStopTwice expects 1 after a successful start and 0 after stop.
uint32_t status_flag(korvi_device_t* device) {
    sif_scoped_lock state(device->state_mutex);
    return device->status.flag_8;
}

class CalibrationTest : public device_fixture {};

// A single-eye start is refused as NOT_SUPPORTED before any OP_START is sent, and stop before any
// start is refused as not started. A second start while started is refused without a second
// OP_START. Stop succeeds once, and the repeat is refused without a second OP_STOP.
TEST_F(CalibrationTest, StartAndStopTwice) {
    start("127.0.12.1");
    EXPECT_EQ(KORVI_ERROR_NOT_SUPPORTED, korvi_calibration_start(device, KORVI_ENABLED_EYE_LEFT));
    EXPECT_EQ(0u, sim->request_count(OP_START));
    EXPECT_EQ(KORVI_ERROR_CALIBRATION_NOT_STARTED, korvi_calibration_stop(device));
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_start(device, KORVI_ENABLED_EYE_BOTH));
    EXPECT_EQ(1u, status_flag(device));
    EXPECT_EQ(KORVI_ERROR_CALIBRATION_ALREADY_STARTED, korvi_calibration_start(device, KORVI_ENABLED_EYE_BOTH));
    EXPECT_EQ(1u, sim->request_count(OP_START));
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_stop(device));
    EXPECT_EQ(0u, status_flag(device));
    EXPECT_EQ(KORVI_ERROR_CALIBRATION_NOT_STARTED, korvi_calibration_stop(device));
    EXPECT_EQ(1u, sim->request_count(OP_STOP));
    // Only the refused calls are counted here: the NOT_SUPPORTED and ALREADY_STARTED starts, and
    // the two NOT_STARTED stops, give 2 lines each. The successful start and stop add none.
    EXPECT_EQ(2u, log.count_containing("korvi_calibration_start"));
    EXPECT_EQ(2u, log.count_containing("korvi_calibration_stop"));
}

// Every calibration step before a start must fail locally. The request total stays equal to its
// value before the loop, and the log holds exactly one engine line per step.
TEST_F(CalibrationTest, NotStartedRefusesEveryStepWithoutAskingTheDevice) {
    start("127.0.12.2");
    korvi_enabled_eye_t eyes = KORVI_ENABLED_EYE_LEFT;
    // The per-eye collect and compute get a valid &eyes out-pointer, so their refusal comes from
    // the state check and not from the null-argument check.
    const std::function<korvi_error_t()> steps[] = {
        [&] { return korvi_calibration_collect_data_2d(device, 0.5f, 0.5f); },
        [&] { return korvi_calibration_collect_data_3d(device, 0.5f, 0.5f, 1); },
        [&] { return korvi_calibration_collect_data_per_eye_2d(device, 0.5f, 0.5f, KORVI_ENABLED_EYE_LEFT, &eyes); },
        [&] { return korvi_calibration_discard_data_2d(device, 0.5f, 0.5f); },
        [&] { return korvi_calibration_discard_data_3d(device, 0.5f, 0.5f, 1); },
        [&] { return korvi_calibration_discard_data_per_eye_2d(device, 0.5f, 0.5f, KORVI_ENABLED_EYE_RIGHT); },
        [&] { return korvi_calibration_clear(device); },
        [&] { return korvi_calibration_compute_and_apply(device); },
        [&] { return korvi_calibration_compute_and_apply_per_eye(device, &eyes); },
        [&] { return korvi_calibration_stop(device); },
    };
    // Clears the log from start() so engine_lines counts only the ten refusals below.
    log.clear();
    const size_t before = sim->requests().size();
    for (const auto& step : steps) EXPECT_EQ(KORVI_ERROR_CALIBRATION_NOT_STARTED, step());
    EXPECT_EQ(before, sim->requests().size());
    EXPECT_EQ(10u, engine_lines(log));
}

// One calibration request answered with a device status, per row.
struct answer_case {
    const char* name;
    uint32_t operation;
    // Status the simulator puts into its one answer to operation.
    uint32_t status;
    std::function<korvi_error_t(korvi_device_t*)> call;
    // Engine error expected for that status. The same status maps differently per request:
    // kUnsupported gives INTERNAL for plain collect but NOT_SUPPORTED for the per-eye requests.
    korvi_error_t expected;
    // Whether device->calibration_started is still true after the call. Only the kStateError rows
    // clear it.
    bool still_started;
};

// Every row answers one request with a status and checks the error the engine turns it into. It
// also checks that exactly one engine line is logged and whether calibration stays started. For
// example, kInvalidParameter is INVALID_PARAMETER for collect but INTERNAL for clear, and
// kOperationFailed is INTERNAL for discard.
TEST_F(CalibrationTest, DeviceAnswersThroughEachRequestsMap) {
    start("127.0.12.3");
    korvi_enabled_eye_t eyes = KORVI_ENABLED_EYE_LEFT;
    auto collect = [](korvi_device_t* d) { return korvi_calibration_collect_data_2d(d, 0.1f, 0.2f); };
    auto collect_eye = [&eyes](korvi_device_t* d) {
        return korvi_calibration_collect_data_per_eye_2d(d, 0.1f, 0.2f, KORVI_ENABLED_EYE_BOTH, &eyes);
    };
    auto discard_eye = [](korvi_device_t* d) {
        return korvi_calibration_discard_data_per_eye_2d(d, 0.1f, 0.2f, KORVI_ENABLED_EYE_LEFT);
    };
    auto compute = [](korvi_device_t* d) { return korvi_calibration_compute_and_apply(d); };
    auto compute_eye = [&eyes](korvi_device_t* d) { return korvi_calibration_compute_and_apply_per_eye(d, &eyes); };
    auto clear = [](korvi_device_t* d) { return korvi_calibration_clear(d); };
    auto discard = [](korvi_device_t* d) { return korvi_calibration_discard_data_2d(d, 0.1f, 0.2f); };
    auto collect_3d = [](korvi_device_t* d) { return korvi_calibration_collect_data_3d(d, 0.1f, 0.2f, 3); };
    const answer_case cases[] = {
        {"collect, internal", OP_ADD, kInternal, collect, KORVI_ERROR_INTERNAL, true},
        {"collect, invalid parameter", OP_ADD, kInvalidParameter, collect, KORVI_ERROR_INVALID_PARAMETER, true},
        {"collect, operation failed", OP_ADD, kOperationFailed, collect, KORVI_ERROR_OPERATION_FAILED, true},
        {"collect, unsupported", OP_ADD, kUnsupported, collect, KORVI_ERROR_INTERNAL, true},
        {"collect 3-D, operation failed", OP_ADD_3D, kOperationFailed, collect_3d, KORVI_ERROR_OPERATION_FAILED, true},
        {"collect per eye, unsupported", OP_ADD_PER_EYE, kUnsupported, collect_eye, KORVI_ERROR_NOT_SUPPORTED, true},
        {"discard, operation failed", OP_REMOVE, kOperationFailed, discard, KORVI_ERROR_INTERNAL, true},
        {"discard per eye, unsupported", OP_REMOVE, kUnsupported, discard_eye, KORVI_ERROR_NOT_SUPPORTED, true},
        {"clear, invalid parameter", OP_CLEAR, kInvalidParameter, clear, KORVI_ERROR_INTERNAL, true},
        {"compute, operation failed", OP_COMPUTE, kOperationFailed, compute, KORVI_ERROR_OPERATION_FAILED, true},
        {"compute per eye, unsupported", OP_COMPUTE_PER_EYE, kUnsupported, compute_eye, KORVI_ERROR_NOT_SUPPORTED,
         true},
        {"collect, state error", OP_ADD, kStateError, collect, KORVI_ERROR_CALIBRATION_NOT_STARTED, false},
        {"discard per eye, state error", OP_REMOVE, kStateError, discard_eye, KORVI_ERROR_CALIBRATION_NOT_STARTED,
         false},
        {"compute per eye, state error", OP_COMPUTE_PER_EYE, kStateError, compute_eye,
         KORVI_ERROR_CALIBRATION_NOT_STARTED, false},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A previous state-error row left calibration stopped. The simulator's calibrating flag is
        // reset first so its state agrees with the engine's before the fresh start.
        if (!device->calibration_started) {
            sim->with_state([](sim::device_state& s) { s.calibrating = false; });
            ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_start(device, KORVI_ENABLED_EYE_BOTH));
        }
        sim->set_rule(c.operation, answered_once(c.status));
        log.clear();
        EXPECT_EQ(c.expected, c.call(device));
        // Each mapped failure, whatever its error, produces exactly one engine log line.
        EXPECT_EQ(1u, engine_lines(log));
        // Removes the rule so the restart and the following rows get normal answers.
        sim->clear_rule(c.operation);
        EXPECT_EQ(c.still_started, bool(device->calibration_started));
        // After a state error the engine treats calibration as stopped. A second call is refused
        // as NOT_STARTED and sends no further request of that operation.
        if (!c.still_started) {
            // The engine no longer asks the device.
            const size_t asked = sim->request_count(c.operation);
            EXPECT_EQ(KORVI_ERROR_CALIBRATION_NOT_STARTED, c.call(device));
            EXPECT_EQ(asked, sim->request_count(c.operation));
        }
    }
}

// Start answered with kStateError becomes CALIBRATION_BUSY, and calibration_started and the status
// flag stay as they were. Apply is then exercised while calibration is not started and still
// succeeds, so apply does not depend on a running calibration.
TEST_F(CalibrationTest, StartRefusedByABusyDeviceAndApplyMaps) {
    start("127.0.12.4");
    const uint32_t flag = status_flag(device);
    sim->set_rule(OP_START, answered_once(kStateError));
    EXPECT_EQ(KORVI_ERROR_CALIBRATION_BUSY, korvi_calibration_start(device, KORVI_ENABLED_EYE_BOTH));
    EXPECT_FALSE(device->calibration_started);
    EXPECT_EQ(flag, status_flag(device));
    sim->set_rule(OP_START, answered_once(kInternal));
    EXPECT_EQ(KORVI_ERROR_INTERNAL, korvi_calibration_start(device, KORVI_ENABLED_EYE_BOTH));

    const unsigned char data[4] = {1, 2, 3, 4};
    const struct {
        uint32_t status;
        korvi_error_t expected;
    } applies[] = {{kInternal, KORVI_ERROR_OPERATION_FAILED},
                   {kStateError, KORVI_ERROR_CALIBRATION_BUSY},
                   {kInvalidParameter, KORVI_ERROR_OPERATION_FAILED},
                   {kUnsupported, KORVI_ERROR_INTERNAL}};
    for (const auto& a : applies) {
        sim->set_rule(OP_APPLY, answered_once(a.status));
        EXPECT_EQ(a.expected, korvi_calibration_apply(device, data, sizeof data)) << a.status;
    }
    sim->clear_rule(OP_APPLY);
    log.clear();
    // A null pointer with a non-zero size, and a valid pointer with size 0, are both refused with
    // one log line each, before any apply request.
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_calibration_apply(device, nullptr, 4));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_calibration_apply(device, data, 0));
    EXPECT_EQ(2u, engine_lines(log));
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_apply(device, data, sizeof data));
    std::vector<uint8_t> stored;
    sim->with_state([&](sim::device_state& s) { stored = s.calibration; });
    // The simulator keeps exactly the four bytes that were applied.
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4), stored);
}

// Receiver state for korvi_calibration_retrieve. It copies the delivered bytes, then calls
// korvi_calibration_clear from inside the callback and keeps that result in inner.
struct retrieved {
    korvi_api_t* api = nullptr;
    korvi_device_t* device = nullptr;
    std::vector<uint8_t> bytes;
    korvi_error_t inner = KORVI_ERROR_NO_ERROR;
    // Runs inside the engine's retrieve callback. inner is expected to come back as
    // CALLBACK_IN_PROGRESS, which shows that engine calls are refused while the receiver runs.
    static void receive(const void* data, size_t size, void* user) {
        retrieved* self = static_cast<retrieved*>(user);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        self->bytes.assign(p, p + size);
        self->inner = korvi_calibration_clear(self->device);
    }
};

TEST_F(CalibrationTest, PerEyeMappingsComputeRetrieveAndApply) {
    start("127.0.12.5");
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_start(device, KORVI_ENABLED_EYE_BOTH));
    log.clear();
    const size_t asked = sim->request_count(OP_ADD_PER_EYE);
    korvi_enabled_eye_t collected = KORVI_ENABLED_EYE_BOTH;
    // Eye values 5 and -1 lie outside the enum and are refused without any log line. The null
    // out-pointers below each log one line, which gives the 0-then-2 counts.
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER,
              korvi_calibration_collect_data_per_eye_2d(device, 0.5f, 0.5f, korvi_enabled_eye_t(5), &collected));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER,
              korvi_calibration_discard_data_per_eye_2d(device, 0.5f, 0.5f, korvi_enabled_eye_t(-1)));
    EXPECT_TRUE(engine_lines(log) == 0);
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER,
              korvi_calibration_collect_data_per_eye_2d(device, 0.5f, 0.5f, KORVI_ENABLED_EYE_LEFT, nullptr));
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_calibration_compute_and_apply_per_eye(device, nullptr));
    EXPECT_EQ(2u, engine_lines(log));
    // None of the refused per-eye calls reached the device.
    EXPECT_EQ(asked, sim->request_count(OP_ADD_PER_EYE));

    // The simulated device echoes the requested eye: 1 (left) for 0, 2 for 1, 3 for 2.
    const korvi_enabled_eye_t requests[] = {KORVI_ENABLED_EYE_LEFT, KORVI_ENABLED_EYE_RIGHT, KORVI_ENABLED_EYE_BOTH};
    for (korvi_enabled_eye_t requested : requests) {
        // 77 is not a valid eye, so a value that stays 77 shows the engine wrote nothing back.
        collected = korvi_enabled_eye_t(77);
        EXPECT_EQ(KORVI_ERROR_NO_ERROR,
                  korvi_calibration_collect_data_per_eye_2d(device, 0.25f, 0.75f, requested, &collected));
        EXPECT_EQ(requested, collected);
    }
    // After left, right and both were collected at (0.25, 0.75), the right-eye data there is
    // discarded and one more left point is added at (0.5, 0.5).
    ASSERT_EQ(KORVI_ERROR_NO_ERROR,
              korvi_calibration_discard_data_per_eye_2d(device, 0.25f, 0.75f, KORVI_ENABLED_EYE_RIGHT));
    ASSERT_EQ(KORVI_ERROR_NO_ERROR,
              korvi_calibration_collect_data_per_eye_2d(device, 0.5f, 0.5f, KORVI_ENABLED_EYE_LEFT, &collected));
    korvi_enabled_eye_t calibrated = korvi_enabled_eye_t(77);
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_compute_and_apply_per_eye(device, &calibrated));
    EXPECT_EQ(KORVI_ENABLED_EYE_LEFT, calibrated);  // only left-eye points are left
    // Calibration is stopped before retrieve, so retrieve works outside a running calibration.
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_stop(device));

    // The receiver sees the device's bytes, with engine calls refused.
    retrieved got;
    got.device = device;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_retrieve(device, retrieved::receive, &got));
    std::vector<uint8_t> stored;
    sim->with_state([&](sim::device_state& s) { stored = s.calibration; });
    EXPECT_FALSE(got.bytes.empty());
    // The receiver got exactly the bytes the simulator holds as its calibration, and at least one
    // byte.
    EXPECT_EQ(stored, got.bytes);
    EXPECT_EQ(KORVI_ERROR_CALLBACK_IN_PROGRESS, got.inner);
    // A null receiver is refused.
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_calibration_retrieve(device, nullptr, nullptr));

    // Empties the simulator's stored calibration so the compare below proves that apply wrote the
    // retrieved bytes back.
    sim->with_state([](sim::device_state& s) { s.calibration.clear(); });
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_apply(device, got.bytes.data(), got.bytes.size()));
    sim->with_state([&](sim::device_state& s) { stored = s.calibration; });
    EXPECT_EQ(got.bytes, stored);
}

// Closing the simulator's connections and polling reconnect until calibration_started drops shows
// that a reconnect clears the started state. Collect is then refused locally as NOT_STARTED.
TEST_F(CalibrationTest, ReconnectionForgetsTheCalibration) {
    start("127.0.12.6");
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_calibration_start(device, KORVI_ENABLED_EYE_BOTH));
    sim->close_connections();
    ASSERT_TRUE(eventually([&] {
        korvi_device_reconnect(device);
        return !device->calibration_started;
    }));
    EXPECT_EQ(KORVI_ERROR_CALIBRATION_NOT_STARTED, korvi_calibration_collect_data_2d(device, 0.5f, 0.5f));
}

}  // namespace
