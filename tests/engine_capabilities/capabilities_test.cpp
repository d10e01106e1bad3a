// The capability and stream-support queries: the per-model lists, the
// device's own answers, the answer cache and its emptying at a reconnection,
// and the column-support test.
#include "device_test_support.h"

#include "capability_test_support.h"

#include "sim_service.h"

using namespace device_test;
using namespace capability_test;

namespace {

// Device stream ids.
const uint32_t kGaze = 1280, kImage = 1281, kCleanIr = 1282, kWearable = 1285, kSyncport = 1287;

// Only the id varies; the name, description and trailing zeros are fixed for every column these
// tests build.
sim::column_entry column(uint32_t id) { return {id, "column", "a column", 0, 0}; }

// One capability query scenario: the simulated device at address is prepared, then queried twice.
// operation, first_requests and cached bound how many requests of that kind the two queries may
// cause.
struct capability_case {
    const char* name;
    const char* address;
    std::function<void(sim::device&)> prepare;
    int capability;  // 0 to 6; 100 for the internal capability 0
    korvi_error_t result;
    korvi_supported_t answer;
    uint32_t operation;     // the request the answer needs; 0 for none
    size_t first_requests;  // of that operation by the first query
    bool cached;            // a second query makes no further request
};

// The cases use info[0] as the serial and info[2] as the generation.
void identity(sim::device& d, const char* serial, const char* generation) {
    d.with_state([&](sim::device_state& s) {
        s.info[0] = serial;
        s.info[2] = generation;
    });
}

std::function<void(sim::device&)> model(const char* serial, const char* generation = "Generation 1") {
    return [=](sim::device& d) { identity(d, serial, generation); };
}

std::function<void(sim::device&)> writable(uint32_t value) {
    return [=](sim::device& d) { d.with_state([&](sim::device_state& s) { s.display_area_writable = value; }); };
}

// Keys 0 to 2 are fixed. Only keys 3 and 4 vary, and the cases expect capability 4 to follow key 3
// and capability 6 to follow key 4.
std::function<void(sim::device&)> capability_flags(const char* key_3, const char* key_4) {
    return [=](sim::device& d) {
        d.with_state([&](sim::device_state& s) {
            s.capabilities = {{0, "true"}, {1, "false"}, {2, "true"}, {3, key_3}, {4, key_4}};
        });
    };
}

// Only a non-gaze stream is appended to the stream list; the gaze stream only gets its columns.
// The column list is replaced as a whole, so duplicate ids stay duplicated.
std::function<void(sim::device&)> stream_columns(uint32_t stream, std::vector<uint32_t> ids) {
    return [=](sim::device& d) {
        d.with_state([&](sim::device_state& s) {
            if (stream != kGaze) s.stream_types.push_back({stream, 20, "listed", "listed stream"});
            s.columns[stream].clear();
            for (uint32_t id : ids) s.columns[stream].push_back(column(id));
        });
    };
}

class CapabilityTest : public device_fixture {};

TEST_F(CapabilityTest, ModelListsDeviceAnswersAndCache) {
    // For a listed serial prefix, the answer comes without any request and overrides the device's
    // own value: QM7D2-1 reads not writable though the device says 1. A bare QM7E matches no
    // prefix, so the answer falls through to one request. A refusal as unsupported is cached as 0,
    // while an invalid payload gives INTERNAL and is asked again.
    const capability_case cases[] = {
        // Display area: the listed models answer without a request.
        {"serial QM7D2 not writable", "127.0.11.1",
         [](sim::device& d) {
             model("QM7D2-1")(d);
             writable(1)(d);
         },
         0, KORVI_ERROR_NO_ERROR, 0, kDisplayAreaWritable, 0, true},
        {"serial QM7H7 not writable", "127.0.11.2", model("QM7H7"), 0, KORVI_ERROR_NO_ERROR, 0, kDisplayAreaWritable, 0,
         true},
        {"serial QM7E6 writable", "127.0.11.3",
         [](sim::device& d) {
             model("QM7E6x")(d);
             writable(0)(d);
         },
         0, KORVI_ERROR_NO_ERROR, 1, kDisplayAreaWritable, 0, true},
        {"serial QM7E only four characters", "127.0.11.4",
         [](sim::device& d) {
             model("QM7E")(d);
             writable(0)(d);
         },
         0, KORVI_ERROR_NO_ERROR, 0, kDisplayAreaWritable, 1, true},
        {"device says writable", "127.0.11.5", writable(1), 0, KORVI_ERROR_NO_ERROR, 1, kDisplayAreaWritable, 1, true},
        {"device says not writable", "127.0.11.6", writable(0), 0, KORVI_ERROR_NO_ERROR, 0, kDisplayAreaWritable, 1,
         true},
        {"device does not support the question", "127.0.11.7", refuse(kDisplayAreaWritable, kStatusUnsupported), 0,
         KORVI_ERROR_NO_ERROR, 0, kDisplayAreaWritable, 1, true},
        {"device fails the question: not cached", "127.0.11.8", refuse(kDisplayAreaWritable, kStatusInvalidPayload), 0,
         KORVI_ERROR_INTERNAL, 0, kDisplayAreaWritable, 1, false},
        // Calibration with 2-D points: exactly QM7P5QWR, or a generation beginning QX, cannot.
        {"2-D on generation QM7P5QWR", "127.0.11.9", model("S1", "QM7P5QWR"), 1, KORVI_ERROR_NO_ERROR, 0, 0, 0, true},
        {"2-D on generation QM7P5QWR2", "127.0.11.10", model("S1", "QM7P5QWR2"), 1, KORVI_ERROR_NO_ERROR, 1, 0, 0,
         true},
        {"2-D on generation QX", "127.0.11.11", model("S1", "QX12"), 1, KORVI_ERROR_NO_ERROR, 0, 0, 0, true},
        {"3-D on generation QX", "127.0.11.12", model("S1", "QX12"), 2, KORVI_ERROR_NO_ERROR, 1, 0, 0, true},
        {"3-D on generation Q", "127.0.11.13", model("S1", "Q"), 2, KORVI_ERROR_NO_ERROR, 0, 0, 0, true},
        // Persistent files: whether the device can list them.
        {"files listed", "127.0.11.14", nullptr, 3, KORVI_ERROR_NO_ERROR, 1, kFiles, 1, true},
        {"files not supported", "127.0.11.15", refuse(kFiles, kStatusUnsupported), 3, KORVI_ERROR_NO_ERROR, 0, kFiles,
         1, true},
        // Per-eye calibration and face type: keys 3 and 4 of the capability record.
        {"per-eye calibration", "127.0.11.16", capability_flags("true", "false"), 4, KORVI_ERROR_NO_ERROR, 1,
         kCapabilities, 1, true},
        {"no per-eye calibration", "127.0.11.17", capability_flags("false", "true"), 4, KORVI_ERROR_NO_ERROR, 0,
         kCapabilities, 1, true},
        {"face type", "127.0.11.18", capability_flags("false", "true"), 6, KORVI_ERROR_NO_ERROR, 1, kCapabilities, 1,
         true},
        {"no face type", "127.0.11.19", capability_flags("true", "false"), 6, KORVI_ERROR_NO_ERROR, 0, kCapabilities, 1,
         true},
        // Wearable data: the stream and its four columns.
        {"no wearable stream: not cached", "127.0.11.20", nullptr, 5, KORVI_ERROR_NO_ERROR, 0, kColumns, 0, true},
        {"wearable, all columns", "127.0.11.21", stream_columns(kWearable, {5, 18, 19, 20, 21}), 5,
         KORVI_ERROR_NO_ERROR, 1, kColumns, 1, true},
        {"wearable, three columns: 0 cached", "127.0.11.22", stream_columns(kWearable, {18, 19, 20}), 5,
         KORVI_ERROR_NO_ERROR, 0, kColumns, 1, true},
        {"wearable, a column listed twice", "127.0.11.23", stream_columns(kWearable, {18, 19, 20, 20}), 5,
         KORVI_ERROR_NO_ERROR, 0, kColumns, 1, true},
        {"wearable, columns refused", "127.0.11.24",
         [](sim::device& d) {
             // The columns are listed, but the request for them is refused with an invalid
             // payload; the query then reports CONNECTION_FAILED, and nothing is cached, so the
             // second query asks again.
             stream_columns(kWearable, {18, 19, 20, 21})(d);
             refuse(kColumns, kStatusInvalidPayload)(d);
         },
         5, KORVI_ERROR_CONNECTION_FAILED, 0, kColumns, 1, false},  // the tracker map's answer to its internal error
        // Internal capability 0: the gaze stream's columns 23 and 24.
        {"gaze columns 23 and 24", "127.0.11.25", stream_columns(kGaze, {1, 23, 24}), 100, KORVI_ERROR_NO_ERROR, 1,
         kColumns, 1, true},
        {"gaze column 23 twice", "127.0.11.26", stream_columns(kGaze, {23, 23}), 100, KORVI_ERROR_NO_ERROR, 0, kColumns,
         1, true},
    };
    // Wearable data needs all four columns 18 to 21 as distinct ids, and extra ids do no harm; a
    // listed duplicate does not stand in for 21. The internal gaze capability likewise needs both
    // 23 and 24.
    for (const capability_case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.address, c.prepare);
        // Requests made while connecting are captured in before, so only the queries' own requests
        // are compared.
        const size_t before = c.operation != 0 ? sim->request_count(c.operation) : 0;
        auto query = [&](korvi_supported_t* answer) {
            return c.capability == 100 ? korvi_internal_capability_supported(device, 0, answer)
                                       : korvi_capability_supported(device, korvi_capability_t(c.capability), answer);
        };
        // answer starts at -1 so an untouched value is caught; the failing cases expect 0, so the
        // answer is written even when the query fails.
        korvi_supported_t answer = -1;
        EXPECT_EQ(c.result, query(&answer));
        EXPECT_EQ(c.answer, answer);
        if (c.operation != 0) {
            EXPECT_EQ(c.first_requests, sim->request_count(c.operation) - before);
        }
        answer = -1;
        EXPECT_EQ(c.result, query(&answer));
        EXPECT_EQ(c.answer, answer);
        if (c.operation != 0) {
            // A cached answer adds no request on the second query, while an uncached failure
            // repeats the first query's requests and doubles the count.
            EXPECT_EQ(c.cached ? c.first_requests : 2 * c.first_requests, sim->request_count(c.operation) - before);
        }
        // The fixture is reset by hand between cases, and each case also uses its own address, so
        // connections, caches and request counts do not carry over.
        TearDown();
        SetUp();
    }
}

TEST_F(CapabilityTest, ReconnectionEmptiesTheCache) {
    start("127.0.11.30", writable(1));
    korvi_supported_t answer = -1;
    ASSERT_EQ(KORVI_ERROR_NO_ERROR,
              korvi_capability_supported(device, KORVI_CAPABILITY_DISPLAY_AREA_WRITABLE, &answer));
    EXPECT_EQ(1, answer);
    ASSERT_EQ(KORVI_ERROR_NO_ERROR,
              korvi_capability_supported(device, KORVI_CAPABILITY_DISPLAY_AREA_WRITABLE, &answer));
    EXPECT_EQ(1u, sim->request_count(kDisplayAreaWritable));

    // Now the device is a model that lists the wearable stream, cannot write
    // its display area and names its serial QM7D2.
    sim->with_state([](sim::device_state& s) { s.display_area_writable = 0; });
    // The device now reports not writable and lists the wearable stream with all four columns, but
    // the first connection's cached answers and stream list are still in use.
    stream_columns(kWearable, {18, 19, 20, 21})(*sim);
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_capability_supported(device, KORVI_CAPABILITY_WEARABLE_DATA, &answer));
    EXPECT_EQ(0, answer);  // the stream list of the first connection lacks it
    // Dropping the simulator's connections makes the next reconnect build a new connection;
    // eventually retries until it succeeds.
    sim->close_connections();
    ASSERT_TRUE(eventually([&] { return korvi_device_reconnect(device) == KORVI_ERROR_NO_ERROR; }));

    // After reconnecting the cache is empty: the display-area question is sent again, a second
    // request, and now reads 0.
    ASSERT_EQ(KORVI_ERROR_NO_ERROR,
              korvi_capability_supported(device, KORVI_CAPABILITY_DISPLAY_AREA_WRITABLE, &answer));
    EXPECT_EQ(0, answer);
    EXPECT_EQ(2u, sim->request_count(kDisplayAreaWritable));
    // The wearable check now sees the stream list of the new connection.
    ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_capability_supported(device, KORVI_CAPABILITY_WEARABLE_DATA, &answer));
    EXPECT_EQ(1, answer);
}

TEST_F(CapabilityTest, ArgumentChecksAreLoggedInvalidParameters) {
    start("127.0.11.31");
    // answer is preset to 5 so each check can confirm that a refused call leaves it unchanged.
    korvi_supported_t answer = 5;
    struct {
        std::function<korvi_error_t()> call;
        const char* function;
    } const cases[] = {
        {[&] { return korvi_capability_supported(device, korvi_capability_t(7), &answer); },
         "korvi_capability_supported"},
        {[&] { return korvi_capability_supported(device, korvi_capability_t(-1), &answer); },
         "korvi_capability_supported"},
        {[&] { return korvi_capability_supported(device, korvi_capability_t(0), nullptr); },
         "korvi_capability_supported"},
        {[&] { return korvi_capability_supported(device, korvi_capability_t(7), nullptr); },
         "korvi_capability_supported"},
        {[&] { return korvi_stream_supported(device, korvi_stream_t(9), &answer); }, "korvi_stream_supported"},
        {[&] { return korvi_stream_supported(device, korvi_stream_t(-1), &answer); }, "korvi_stream_supported"},
        {[&] { return korvi_stream_supported(device, KORVI_STREAM_GAZE_DATA, nullptr); }, "korvi_stream_supported"},
        {[&] { return korvi_internal_capability_supported(device, 1, &answer); },
         "korvi_internal_capability_supported"},
        {[&] { return korvi_internal_capability_supported(device, -1, &answer); },
         "korvi_internal_capability_supported"},
        {[&] { return korvi_internal_stream_supported(device, 3, &answer); }, "korvi_internal_stream_supported"},
        {[&] { return korvi_internal_stream_supported(device, -1, &answer); }, "korvi_internal_stream_supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        log.clear();
        EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, c.call());
        // Each refusal is logged exactly once under the name of the function that refused it.
        EXPECT_EQ(1u, log.count_containing(c.function));
        EXPECT_EQ(5, answer);
    }
    log.clear();
    // A null device is refused too, but nothing is logged.
    EXPECT_EQ(KORVI_ERROR_INVALID_PARAMETER, korvi_capability_supported(nullptr, KORVI_CAPABILITY_FACE_TYPE, &answer));
    EXPECT_TRUE(log.lines().empty());
}

// Public stream ids: 0 gaze point, 1 gaze origin, 2 eye position, 3 user
// presence, 4 head pose, 5 wearable, 6 gaze data, 7 sync port, 8 diagnostics.
struct stream_case {
    const char* name;
    const char* address;
    std::function<void(sim::device&)> prepare;
    // Indexed by the public stream ids listed above.
    int public_answers[9];
    int internal_answers[3];  // image, clean IR, custom
};

TEST_F(CapabilityTest, StreamSupportByModelAndList) {
    // Replaces the device's stream list with ids and sets its serial and generation; every listed
    // stream gets the same placeholder type and description.
    auto streams = [](std::vector<uint32_t> ids, const char* serial = "SIM-0001", const char* generation = "G1") {
        return [=](sim::device& d) {
            d.with_state([&](sim::device_state& s) {
                s.info[0] = serial;
                s.info[2] = generation;
                s.stream_types.clear();
                for (uint32_t id : ids) s.stream_types.push_back({id, 1, "s", "stream"});
            });
        };
    };
    // Answers follow the stream list, with model overrides. Gaze 1280 alone yields public 0, 1, 2
    // and 6. Serial QM7B3 answers 0 for both image streams even though they are listed. Serial
    // QM7C4 adds the sync port, and generation QK9 adds user presence. 1284, 1286 and 6000 give
    // presence, diagnostics and the custom internal stream.
    const stream_case cases[] = {
        {"nothing listed", "127.0.11.40", streams({}), {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}},
        {"gaze, image, clean IR, wearable",
         "127.0.11.41",
         streams({kGaze, kImage, kCleanIr, kWearable}),
         {1, 1, 1, 0, 0, 1, 1, 0, 0},
         {1, 1, 0}},
        {"serial QM7B3 never images",
         "127.0.11.42",
         streams({kGaze, kImage, kCleanIr}, "QM7B3-9"),
         {1, 1, 1, 0, 0, 0, 1, 0, 0},
         {0, 0, 0}},
        {"sync port listed", "127.0.11.43", streams({kSyncport}), {0, 0, 0, 0, 0, 0, 0, 1, 0}, {0, 0, 0}},
        {"serial QM7C4 derives the sync port",
         "127.0.11.44",
         streams({kGaze}, "QM7C4"),
         {1, 1, 1, 0, 0, 0, 1, 1, 0},
         {0, 0, 0}},
        {"generation QK9 derives presence",
         "127.0.11.45",
         streams({kGaze}, "S", "QK9"),
         {1, 1, 1, 1, 0, 0, 1, 0, 0},
         {0, 0, 0}},
        {"presence, diagnostics and custom listed",
         "127.0.11.46",
         streams({1284, 1286, 6000}),
         {0, 0, 0, 1, 0, 0, 0, 0, 1},
         {0, 0, 1}},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.address, c.prepare);
        // Every public id from 0 to 8 is queried, so an answer of 0 is checked as well as 1.
        for (int stream = 0; stream < 9; ++stream) {
            korvi_supported_t answer = -1;
            EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_stream_supported(device, korvi_stream_t(stream), &answer));
            EXPECT_EQ(c.public_answers[stream], answer) << "public stream " << stream;
        }
        for (int stream = 0; stream < 3; ++stream) {
            korvi_supported_t answer = -1;
            EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_internal_stream_supported(device, stream, &answer));
            EXPECT_EQ(c.internal_answers[stream], answer) << "internal stream " << stream;
        }
        TearDown();
        SetUp();
    }
}

// Head pose support is taken from the running services simulator: a capability list holding 1
// gives 1, and a list of 2 and 3 gives 0. TearDown runs before the service stops, and SetUp then
// prepares a fresh fixture.
TEST_F(CapabilityTest, HeadPoseFromTheEngineService) {
    sim_service service;
    service.set_capabilities({1});
    ASSERT_TRUE(service.start());
    start("127.0.11.47");
    // This guards the answers below, so a 0 cannot come from a missing service connection.
    ASSERT_TRUE(device->services_connected);
    korvi_supported_t answer = -1;
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_stream_supported(device, KORVI_STREAM_HEAD_POSE, &answer));
    EXPECT_EQ(1, answer);
    TearDown();
    service.stop();
    SetUp();

    sim_service without;
    without.set_capabilities({2, 3});
    ASSERT_TRUE(without.start());
    start("127.0.11.48");
    ASSERT_TRUE(device->services_connected);
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_stream_supported(device, KORVI_STREAM_HEAD_POSE, &answer));
    EXPECT_EQ(0, answer);
    TearDown();
    without.stop();
    SetUp();
}

TEST_F(CapabilityTest, QueriesFromInsideAListingAreRefused) {
    start("127.0.11.49");
    struct context {
        korvi_device_t* device;
        std::vector<korvi_error_t> results;
    } seen{device, {}};
    // Both queries made inside the enumeration callback return CALLBACK_IN_PROGRESS.
    ASSERT_EQ(KORVI_ERROR_NO_ERROR,
              korvi_enumerate_stream_types(
                  device,
                  [](const korvi_stream_type_t*, void* user) {
                      context* c = static_cast<context*>(user);
                      korvi_supported_t answer = 0;
                      c->results.push_back(korvi_capability_supported(c->device, KORVI_CAPABILITY_FACE_TYPE, &answer));
                      c->results.push_back(korvi_stream_supported(c->device, KORVI_STREAM_GAZE_DATA, &answer));
                  },
                  &seen));
    // This ensures the callback ran at least once; otherwise the loop would check nothing.
    ASSERT_FALSE(seen.results.empty());
    for (korvi_error_t result : seen.results) EXPECT_EQ(KORVI_ERROR_CALLBACK_IN_PROGRESS, result);
    // The same query made after the enumeration has returned succeeds, so the refusal lasts only
    // while the callback runs.
    korvi_supported_t answer = -1;
    EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_stream_supported(device, KORVI_STREAM_GAZE_DATA, &answer));
    EXPECT_EQ(1, answer);
}

}  // namespace
