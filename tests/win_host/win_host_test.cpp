// The Windows module in a host of the project's own: the stand-in host
// library provides the mex*/mx* functions, this program plays the script. It
// loads the built module with LoadLibrary and calls mexFunction as a script
// would, against a simulated eye tracker on 127.0.52.1 run on threads of this
// process. The steps share one loaded module and run in order, from loading
// to clearing it, so they are one program and one test.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim_device.h"
#include "stand_in_host.h"
#include "thread_count.h"

// After the simulator's headers: some of their names are macros here.
#include <windows.h>

namespace {

const char* kAddress = "127.0.52.1";

// One host call's inputs: text, a number or a tracker handle.
struct input_t {
    enum {
        text,
        number,
        handle,
        pair
    } kind;
    std::string s;
    double x = 0, y = 0;
    uint64_t h = 0;
};
input_t make(decltype(input_t::text) kind, const std::string& s, double x, double y, uint64_t h) {
    input_t i;
    i.kind = kind;
    i.s = s;
    i.x = x;
    i.y = y;
    i.h = h;
    return i;
}
input_t text(const std::string& s) { return make(input_t::text, s, 0, 0, 0); }
input_t number(double x) { return make(input_t::number, "", x, 0, 0); }
input_t handle(uint64_t h) { return make(input_t::handle, "", 0, 0, h); }
input_t pair(double x, double y) { return make(input_t::pair, "", x, y, 0); }

mxArray* make_input(const input_t& in) {
    switch (in.kind) {
        case input_t::text: return mxCreateString(in.s.c_str());
        case input_t::number: return mxCreateDoubleScalar(in.x);
        case input_t::handle: {
            mxArray* a = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
            memcpy(mxGetData(a), &in.h, sizeof in.h);
            return a;
        }
        case input_t::pair: {
            mxArray* a = mxCreateDoubleMatrix(1, 2, mxREAL);
            mxGetPr(a)[0] = in.x;
            mxGetPr(a)[1] = in.y;
            return a;
        }
    }
    return nullptr;
}

// What one call gave the script: its outputs (destroyed with the result),
// the error it raised, the warnings raised during it and the arrays it made
// and left to the host.
struct result_t {
    bool raised = false;
    std::string identifier, message, warnings;
    std::vector<mxArray*> outputs;
    size_t dropped = 0;
    result_t() = default;
    result_t(const result_t&) = delete;
    result_t(result_t&& o) noexcept
        : raised(o.raised),
          identifier(o.identifier),
          message(o.message),
          warnings(o.warnings),
          outputs(o.outputs),
          dropped(o.dropped) {
        o.outputs.clear();
    }
    ~result_t() {
        for (mxArray* a : outputs) stand_in_destroy(a);
    }
    mxArray* out(size_t i = 0) const { return i < outputs.size() ? outputs[i] : nullptr; }
};

std::string text_of(const mxArray* a) {
    if (a == nullptr || !mxIsChar(a)) return "<not text>";
    char* t = mxArrayToString(a);
    std::string s = t != nullptr ? t : "";
    mxFree(t);
    return s;
}

const mxArray* field(const mxArray* a, const char* name, size_t index = 0) {
    return a != nullptr && mxIsStruct(a) ? mxGetField(a, static_cast<mwIndex>(index), name) : nullptr;
}

// A field left unset reads as empty in the script.
bool has_field(const mxArray* a, const char* name) { return a != nullptr && mxGetFieldNumber(a, name) >= 0; }
size_t count_of(const mxArray* a) { return a != nullptr ? mxGetNumberOfElements(a) : 0; }

uint64_t u64(const mxArray* a, size_t i = 0) {
    uint64_t v = 0;
    if (a != nullptr && mxGetClassID(a) == mxUINT64_CLASS && i < mxGetNumberOfElements(a))
        memcpy(&v, static_cast<const uint8_t*>(mxGetData(a)) + i * 8, 8);
    return v;
}

// The image a thread was started in (its start address' module).
std::string start_module(DWORD id) {
    typedef LONG(WINAPI * query_t)(HANDLE, int, PVOID, ULONG, PULONG);
    query_t query = reinterpret_cast<query_t>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    if (t == nullptr || query == nullptr) return "?";
    void* start = nullptr;
    LONG status = query(t, 9 /* ThreadQuerySetWin32StartAddress */, &start, sizeof start, nullptr);
    CloseHandle(t);
    if (status != 0) return "?";
    HMODULE m = nullptr;
    char name[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(start), &m))
        GetModuleFileNameA(m, name, sizeof name);
    return name;
}

std::string module_path() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path, n);
    return p.substr(0, p.find_last_of("\\/") + 1) + "korviresearch.mex";
}

struct session_t {
    std::unique_ptr<sim::device> device;
    HMODULE module = nullptr;
    stand_in_entry_t entry = nullptr;
    std::set<int> threads_before;
    uint64_t tracker = 0;

    result_t call(int nlhs, const std::string& command, const std::vector<input_t>& rest = {}) {
        std::vector<const mxArray*> inputs;
        inputs.push_back(mxCreateString(command.c_str()));
        for (const input_t& in : rest) inputs.push_back(make_input(in));
        result_t r;
        std::vector<mxArray*> outputs(nlhs > 0 ? nlhs : 1, nullptr);
        r.raised = stand_in_call(entry, nlhs, outputs.data(), static_cast<int>(inputs.size()), inputs.data()) != 0;
        r.dropped = stand_in_dropped_arrays();
        if (r.raised) {
            r.identifier = stand_in_error_identifier();
            r.message = stand_in_error_message();
        }
        // Every array a command makes is an output or inside one: one made
        // and then replaced is memory the call took for nothing.
        if (!r.raised) {
            EXPECT_EQ(r.dropped, 0u) << command << " made arrays it did not return";
        }
        r.warnings = stand_in_take_warnings();
        for (mxArray* o : outputs)
            if (o != nullptr) r.outputs.push_back(o);
        for (const mxArray* in : inputs) stand_in_destroy(const_cast<mxArray*>(in));
        return r;
    }
};

session_t& session() {
    static session_t s;
    return s;
}

#define EXPECT_NO_ERROR(r) EXPECT_FALSE((r).raised) << (r).identifier << ": " << (r).message

// The module's threads and the simulator's run beside this one: the stand-in
// library counts any host function called from elsewhere.
#define EXPECT_NO_HOST_FAULT() EXPECT_EQ(stand_in_fault_count(), 0) << stand_in_first_fault()

TEST(WinHost, LoadsTheModuleWithItsEntryPoint) {
    session_t& s = session();
    sim::options options;
    options.address = kAddress;
    s.device = std::make_unique<sim::device>(options);
    const std::string serial = std::string("SIM-") + kAddress;
    s.device->with_state([&serial](sim::device_state& st) {
        st.info[0] = serial;
        // Eye images (device stream 1286) are listed as the device's stream.
        st.stream_types.push_back({1286, 20 + 1286 % 100, "stream 1286", "Listed by the test"});
        // The frequencies the device offers.
        st.frequency_pairs = {{30, 30}, {60, 60}, {120, 120}};
    });
    ASSERT_TRUE(s.device->start());
    // The address file the module reads from the working folder at start.
    FILE* f = fopen("eyetrackers.txt", "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "%s\n", s.device->url().c_str());
    fclose(f);

    s.threads_before = thread_ids();
    s.module = LoadLibraryA(module_path().c_str());
    ASSERT_NE(s.module, nullptr) << module_path() << " error " << GetLastError();
    s.entry = reinterpret_cast<stand_in_entry_t>(reinterpret_cast<void*>(GetProcAddress(s.module, "mexFunction")));
    ASSERT_NE(s.entry, nullptr);
    EXPECT_NE(GetProcAddress(s.module, "korvi_nyr_upgrade_firmware"), nullptr);
}

TEST(WinHost, VersionAndSystemTimeStamp) {
    session_t& s = session();
    ASSERT_NE(s.entry, nullptr);
    result_t v = s.call(1, "GetSDKVersion");
    EXPECT_NO_ERROR(v);
    EXPECT_EQ(text_of(v.out()), "1.5.0.28");

    const int64_t before = sim::device::monotonic_us();
    result_t t = s.call(1, "GetSystemTimeStamp");
    const int64_t after = sim::device::monotonic_us();
    EXPECT_NO_ERROR(t);
    ASSERT_NE(t.out(), nullptr);
    ASSERT_EQ(mxGetClassID(t.out()), mxINT64_CLASS);
    ASSERT_EQ(mxGetNumberOfElements(t.out()), 1u);
    int64_t stamp;
    memcpy(&stamp, mxGetData(t.out()), sizeof stamp);
    // The module's system clock is the performance counter, as the
    // simulator's monotonic clock here: the same time within the call.
    EXPECT_GE(stamp, before - 1000);
    EXPECT_LE(stamp, after + 1000);

    // A command that returns a value, called without an output.
    result_t none = s.call(0, "GetSDKVersion");
    EXPECT_TRUE(none.raised);
    EXPECT_EQ(none.identifier, "GetSDKVersion:no_output");
    EXPECT_NO_HOST_FAULT();
}

TEST(WinHost, FindsTheTrackerOfTheAddressFileAndGetsIt) {
    session_t& s = session();
    ASSERT_NE(s.entry, nullptr);
    const std::string url = s.device->url();
    // The cached tracker connects at its next check, 2000 ms apart.
    size_t found = 0;
    for (int attempt = 0; attempt < 40 && found == 0; ++attempt) {
        result_t all = s.call(1, "FindAllEyeTrackers");
        ASSERT_FALSE(all.raised) << all.identifier << ": " << all.message;
        ASSERT_NE(all.out(), nullptr);
        found = mxGetNumberOfElements(all.out());
        if (found == 1) {
            EXPECT_EQ(text_of(field(all.out(), "address")), url);
            EXPECT_EQ(text_of(field(all.out(), "serial_number")), std::string("SIM-") + kAddress);
        }
        if (found == 0) Sleep(500);
    }
    EXPECT_EQ(found, 1u);

    result_t got = s.call(1, "EyeTrackerGet", {text(url)});
    EXPECT_NO_ERROR(got);
    EXPECT_EQ(text_of(field(got.out(), "address")), url);
    EXPECT_EQ(text_of(field(got.out(), "device_name")), "Simulated tracker");
    const mxArray* h = field(got.out(), "core_eyetracker");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mxGetClassID(h), mxUINT64_CLASS);
    s.tracker = u64(h);
    EXPECT_NE(s.tracker, 0u);
    EXPECT_NO_HOST_FAULT();
}

TEST(WinHost, ChangesTheGazeOutputFrequency) {
    session_t& s = session();
    ASSERT_NE(s.tracker, 0u);
    result_t all = s.call(1, "GetAllGazeOutputFrequencies", {handle(s.tracker)});
    EXPECT_NO_ERROR(all);
    ASSERT_TRUE(all.out() != nullptr && mxIsDouble(all.out()));
    std::vector<double> offered(mxGetPr(all.out()), mxGetPr(all.out()) + mxGetNumberOfElements(all.out()));
    EXPECT_EQ(offered, (std::vector<double>{30, 60, 120}));

    result_t set = s.call(0, "SetGazeOutputFrequency", {handle(s.tracker), number(120)});
    EXPECT_NO_ERROR(set);
    result_t now = s.call(1, "GetGazeOutputFrequency", {handle(s.tracker)});
    EXPECT_NO_ERROR(now);
    ASSERT_NE(now.out(), nullptr);
    EXPECT_EQ(mxGetScalar(now.out()), 120.0);

    // A frequency the tracker does not offer.
    result_t bad = s.call(0, "SetGazeOutputFrequency", {handle(s.tracker), number(77)});
    EXPECT_TRUE(bad.raised);
    EXPECT_EQ(bad.identifier, "SetGazeOutputFrequency:error209");
    EXPECT_NO_HOST_FAULT();
}

TEST(WinHost, CalibratesFivePointsWithANotificationRaisedAtTheNextCall) {
    session_t& s = session();
    ASSERT_NE(s.tracker, 0u);
    EXPECT_NO_ERROR(s.call(0, "EnableNotifications", {handle(s.tracker)}));
    result_t enter = s.call(0, "EnterCalibrationMode", {handle(s.tracker)});
    EXPECT_NO_ERROR(enter);
    // The layer's task thread queues the notification; the host thread
    // raises it as a warning at a later call (the stand-in counts a fault if
    // any other thread raised it).
    std::string warnings = enter.warnings;
    for (int i = 0; i < 100 && warnings.find("KORVI:NOTIFICATION:calibration_mode_entered") == std::string::npos; ++i) {
        Sleep(50);
        warnings += s.call(1, "GetSystemTimeStamp").warnings;
    }
    EXPECT_NE(warnings.find("KORVI:NOTIFICATION:calibration_mode_entered\tThe calibration mode was entered"),
              std::string::npos)
        << warnings;

    const double points[5][2] = {{0.5, 0.5}, {0.1, 0.1}, {0.1, 0.9}, {0.9, 0.1}, {0.9, 0.9}};
    for (const auto& p : points) {
        result_t c = s.call(1, "ScreenBasedCalibrationCollectData", {handle(s.tracker), pair(p[0], p[1])});
        EXPECT_NO_ERROR(c);
        EXPECT_EQ(mxGetScalar(c.out()), 1.0) << p[0] << "," << p[1];
    }
    size_t collected = 0;
    s.device->with_state([&collected](sim::device_state& st) { collected = st.points.size(); });
    EXPECT_EQ(collected, 5u);
    // The device's calibration holds the five points (its own compute keeps
    // only its record of them): the point table's offset, the count, then
    // per point its position, left sample and validity (used), right sample
    // and validity (valid, not used).
    std::vector<uint8_t> blob;
    auto put = [&blob](const void* p, size_t n) {
        blob.insert(blob.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const int32_t head[2] = {0, 5};
    put(head, sizeof head);
    for (const auto& p : points) {
        const float left[4] = {float(p[0]), float(p[1]), float(p[0]) + 0.01f, float(p[1]) + 0.02f};
        const int32_t left_validity[2] = {1, 0};
        const float right[2] = {float(p[0]) + 0.03f, float(p[1]) + 0.04f};
        const int32_t right_validity[2] = {0, 0};
        put(left, sizeof left);
        put(left_validity, sizeof left_validity);
        put(right, sizeof right);
        put(right_validity, sizeof right_validity);
    }
    s.device->with_state([&blob](sim::device_state& st) { st.calibration = blob; });
    sim::reply_rule keep;
    keep.values = sim::fields();
    s.device->set_rule(1070, keep);
    result_t computed = s.call(5, "ScreenBasedCalibrationComputeAndApply", {handle(s.tracker)});
    s.device->clear_rule(1070);
    EXPECT_NO_ERROR(computed);
    ASSERT_EQ(computed.outputs.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mxGetM(computed.out(i)), 5u) << "output " << i;
        EXPECT_EQ(mxGetN(computed.out(i)), 2u) << "output " << i;
    }
    EXPECT_EQ(mxGetScalar(computed.out(4)), 1.0);
    // The positions are the points, in an order of the module's own.
    std::vector<double> xs(mxGetPr(computed.out(0)), mxGetPr(computed.out(0)) + 5);
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<double>{0.1f, 0.1f, 0.5f, 0.9f, 0.9f}));
    EXPECT_NO_ERROR(s.call(0, "LeaveCalibrationMode", {handle(s.tracker)}));
    EXPECT_NO_ERROR(s.call(0, "DisableNotifications", {handle(s.tracker)}));
    EXPECT_NO_HOST_FAULT();
}

// The other ways a compute-and-apply ends, each making its five outputs once
// (every call checks that it left no array of its own behind).
TEST(WinHost, ComputesForOneEyeAndAnswersAFailedComputationWithEmptyOutputs) {
    session_t& s = session();
    ASSERT_NE(s.tracker, 0u);
    EXPECT_NO_ERROR(s.call(0, "EnterCalibrationMode", {handle(s.tracker)}));
    result_t right =
        s.call(1, "ScreenBasedMonocularCalibrationCollectData", {handle(s.tracker), pair(0.8, 0.5), number(1)});
    EXPECT_NO_ERROR(right);
    EXPECT_EQ(mxGetScalar(right.out()), 3.0);
    result_t one_eye = s.call(5, "ScreenBasedMonocularCalibrationComputeAndApply", {handle(s.tracker)});
    EXPECT_NO_ERROR(one_eye);
    ASSERT_EQ(one_eye.outputs.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mxGetM(one_eye.out(i)), 1u) << "output " << i;
        EXPECT_EQ(mxGetN(one_eye.out(i)), 2u) << "output " << i;
    }
    EXPECT_NEAR(mxGetPr(one_eye.out(0))[0], 0.8, 1e-6);
    EXPECT_EQ(mxGetScalar(one_eye.out(4)), 3.0);

    sim::reply_rule failing;
    failing.status = sim::STATUS_OPERATION_FAILED;
    s.device->set_rule(1070, failing);
    result_t failed = s.call(5, "ScreenBasedCalibrationComputeAndApply", {handle(s.tracker)});
    s.device->clear_rule(1070);
    EXPECT_NO_ERROR(failed);
    ASSERT_EQ(failed.outputs.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mxGetM(failed.out(i)), 0u) << "output " << i;
        EXPECT_EQ(mxGetN(failed.out(i)), 0u) << "output " << i;
    }
    EXPECT_EQ(mxGetScalar(failed.out(4)), 0.0);
    EXPECT_NO_ERROR(s.call(0, "LeaveCalibrationMode", {handle(s.tracker)}));
    EXPECT_NO_HOST_FAULT();
}

TEST(WinHost, PollsThreeSecondsOfGazeEveryFiftyMilliseconds) {
    session_t& s = session();
    ASSERT_NE(s.tracker, 0u);
    // 360 samples at 120 Hz, each stamped with the device clock when sent.
    const uint64_t total = 360;
    sim::stream_plan plan;
    plan.rate_hz = 120;
    plan.limit = total;
    plan.send_time_stamps = true;
    s.device->set_stream(1, plan);

    std::vector<uint64_t> device_stamps, system_stamps;
    const auto started = std::chrono::steady_clock::now();
    const auto give_up = started + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up &&
           (device_stamps.size() < total || std::chrono::steady_clock::now() < started + std::chrono::seconds(3))) {
        result_t g = s.call(1, "GetGazeData", {handle(s.tracker)});
        ASSERT_FALSE(g.raised) << g.identifier << ": " << g.message;
        ASSERT_TRUE(has_field(g.out(), "device_time_stamp")) << "stream error: " << text_of(field(g.out(), "message"));
        const mxArray* d = field(g.out(), "device_time_stamp");
        const mxArray* y = field(g.out(), "system_time_stamp");
        const size_t n = count_of(d);
        ASSERT_EQ(count_of(y), n);
        if (n > 0) {
            ASSERT_EQ(mxGetClassID(d), mxUINT64_CLASS);
            ASSERT_EQ(mxGetM(field(g.out(), "left_gaze_point_on_display_area")), n);
            ASSERT_EQ(mxGetN(field(g.out(), "left_gaze_point_on_display_area")), 2u);
        }
        for (size_t i = 0; i < n; ++i) {
            device_stamps.push_back(u64(d, i));
            system_stamps.push_back(u64(y, i));
        }
        Sleep(50);
    }
    EXPECT_NO_ERROR(s.call(0, "StopGazeData", {handle(s.tracker)}));
    // Every sample once, in order.
    EXPECT_EQ(device_stamps.size(), total);
    EXPECT_EQ(s.device->samples_sent(1), total);
    for (size_t i = 1; i < device_stamps.size(); ++i)
        ASSERT_GT(device_stamps[i], device_stamps[i - 1]) << "sample " << i;
    // Converted: the system time stamp is the host clock's time at which the
    // device clock showed the device time stamp (the device clock runs
    // 10^12 us ahead). Loose bound: the conversion's error is a few ms.
    size_t off = 0;
    for (size_t i = 0; i < device_stamps.size(); ++i) {
        const int64_t truth = s.device->monotonic_at(static_cast<int64_t>(device_stamps[i]));
        if (llabs(static_cast<int64_t>(system_stamps[i]) - truth) > 50000) ++off;
    }
    EXPECT_EQ(off, 0u) << "of " << device_stamps.size() << " samples";
    EXPECT_NO_HOST_FAULT();
}

TEST(WinHost, StreamsAnEyeImage) {
    session_t& s = session();
    ASSERT_NE(s.tracker, 0u);
    sim::stream_plan quiet;
    quiet.enabled = false;
    s.device->set_stream(9, quiet);
    result_t first = s.call(1, "GetEyeImage", {handle(s.tracker)});
    EXPECT_NO_ERROR(first);
    ASSERT_TRUE(has_field(first.out(), "image")) << "stream error: " << text_of(field(first.out(), "message"));
    EXPECT_EQ(count_of(field(first.out(), "image")), 0u);

    // The subscription reaches the device a moment after the first Get: the
    // image is sent again each second until one arrives.
    int64_t sent_at = 0;
    size_t images = 0;
    for (int i = 0; i < 200 && images == 0; ++i) {
        if (i % 20 == 0) {
            sent_at = s.device->clock_us();
            s.device->send_packet(sim::image_packet(9, sent_at, 100, 60, 8));
        }
        result_t g = s.call(1, "GetEyeImage", {handle(s.tracker)});
        ASSERT_FALSE(g.raised) << g.identifier << ": " << g.message;
        const mxArray* image = field(g.out(), "image");
        ASSERT_TRUE(has_field(g.out(), "image")) << "stream error: " << text_of(field(g.out(), "message"));
        images = image != nullptr ? mxGetN(image) : 0;
        if (images == 0) {
            Sleep(50);
            continue;
        }
        EXPECT_EQ(mxGetClassID(image), mxUINT8_CLASS);
        ASSERT_EQ(mxGetM(image), 6000u);
        const uint8_t* pixels = static_cast<const uint8_t*>(mxGetData(image));
        size_t wrong = 0;
        for (size_t p = 0; p < 6000; ++p)
            if (pixels[p] != static_cast<uint8_t>(p * 7 + 3)) ++wrong;
        EXPECT_EQ(wrong, 0u);
        const mxArray* width = field(g.out(), "width");
        ASSERT_EQ(mxGetClassID(width), mxUINT32_CLASS);
        EXPECT_EQ(*static_cast<const uint32_t*>(mxGetData(width)), 100u);
        const int64_t device_stamp = static_cast<int64_t>(u64(field(g.out(), "device_time_stamp")));
        EXPECT_LE(device_stamp, sent_at);
        const int64_t system = static_cast<int64_t>(u64(field(g.out(), "system_time_stamp")));
        EXPECT_LE(llabs(system - s.device->monotonic_at(device_stamp)), 50000);
    }
    EXPECT_GE(images, 1u);
    EXPECT_NO_ERROR(s.call(0, "StopEyeImage", {handle(s.tracker)}));
    EXPECT_NO_HOST_FAULT();
}

TEST(WinHost, RaisesErrorsWithTheirIdentifiers) {
    session_t& s = session();
    ASSERT_NE(s.entry, nullptr);
    const size_t arrays_before = stand_in_live_arrays();
    struct case_t {
        const char* command;
        std::vector<input_t> inputs;
        const char* identifier;
    };
    const case_t cases[] = {
        {"GetGazeOutputFrequency", {handle(0x5eed1234)}, "GetGazeOutputFrequency:error10"},
        {"GetGazeOutputFrequency", {text("not a handle")}, "GetGazeOutputFrequency:wrong_input"},
        {"NoSuchCommand", {}, "Main:invalid_command"},
        {"EyeTrackerGet", {number(3)}, "EyeTrackerGet:wrong_input"},
    };
    for (const case_t& c : cases) {
        result_t r = s.call(1, c.command, c.inputs);
        EXPECT_TRUE(r.raised) << c.command;
        EXPECT_EQ(r.identifier, c.identifier);
        EXPECT_FALSE(r.message.empty());
        EXPECT_TRUE(r.outputs.empty());
    }
    result_t made_up = s.call(1, "GetGazeOutputFrequency", {handle(0x5eed1234)});
    EXPECT_EQ(made_up.message.rfind("GetGazeOutputFrequency (error-10): ", 0), 0u) << made_up.message;
    // The module still answers after its errors, and they left nothing behind.
    result_t after = s.call(1, "GetSDKVersion");
    EXPECT_NO_ERROR(after);
    EXPECT_EQ(stand_in_live_arrays(), arrays_before + 1);
    EXPECT_NO_HOST_FAULT();
}

TEST(WinHost, ClearingTheModuleEndsEveryThread) {
    session_t& s = session();
    ASSERT_NE(s.module, nullptr);
    // Cleared while gaze streams and log lines are forwarded, as a script
    // that ends without stopping anything.
    if (s.tracker != 0) {
        sim::stream_plan endless;
        endless.rate_hz = 60;
        endless.send_time_stamps = true;
        s.device->set_stream(1, endless);
        EXPECT_NO_ERROR(s.call(0, "EnableLogging"));
        result_t g = s.call(1, "GetGazeData", {handle(s.tracker)});
        EXPECT_NO_ERROR(g);
    }
    EXPECT_EQ(stand_in_run_exit_hooks(), 1);
    EXPECT_TRUE(FreeLibrary(s.module));
    s.module = nullptr;
    s.entry = nullptr;
    // Threads the module started are gone (a thread may take a moment to end
    // after its join).
    std::set<int> extra;
    for (int i = 0; i < 100; ++i) {
        extra.clear();
        for (int id : thread_ids())
            if (s.threads_before.count(id) == 0) extra.insert(id);
        if (extra.empty()) break;
        Sleep(50);
    }
    EXPECT_TRUE(extra.empty()) << extra.size() << " threads left after the module was cleared";
    for (int id : extra) fprintf(stderr, "thread %d left, started in %s\n", id, start_module(DWORD(id)).c_str());
    EXPECT_EQ(stand_in_live_arrays(), 0u);
    EXPECT_EQ(stand_in_live_blocks(), 0u);
    EXPECT_NO_HOST_FAULT();
    s.device->stop();
}

}  // namespace
