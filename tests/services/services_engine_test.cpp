// The services client inside the engine: allocation and log lines go through
// the engine API context, at the levels the engine log expects.

#include "korvi_api.h"
#include "services_client.h"
#include "sim_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Collects what the engine API context routes through its custom allocator and log hooks, so the
// tests can check log levels and that allocations and frees balance.
struct api_log {
    std::mutex mutex;
    std::vector<std::pair<int32_t, std::string>> lines;
    int allocations = 0;
    int frees = 0;

    // Lines can arrive from threads other than the test's, hence the lock; the test takes the same
    // mutex before reading lines.
    static void log(void* user, korvi_log_level_t level, const char* text) {
        api_log* self = static_cast<api_log*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(level, text);
    }
    static void* alloc(void* user, size_t size) {
        ++static_cast<api_log*>(user)->allocations;
        return std::malloc(size);
    }
    // Null blocks still go to std::free, which ignores them, but are not counted, so the balance
    // check reflects only real blocks.
    static void release(void* user, void* block) {
        if (block) ++static_cast<api_log*>(user)->frees;
        std::free(block);
    }
};

struct services_in_engine : ::testing::Test {
    api_log sink;
    korvi_api_t* api = nullptr;
    std::unique_ptr<services_context_t> context{new services_context_t()};

    void SetUp() override {
        korvi_custom_alloc_t alloc{&sink, api_log::alloc, api_log::release};
        korvi_custom_log_t log{&sink, api_log::log};
        ASSERT_EQ(KORVI_ERROR_NO_ERROR, korvi_api_create(&api, &alloc, &log));
    }
    // The client is terminated before the API context it was initialised with is destroyed;
    // afterwards every counted allocation needs a counted free.
    void TearDown() override {
        services_term(context.get());
        EXPECT_EQ(KORVI_ERROR_NO_ERROR, korvi_api_destroy(api));
        EXPECT_EQ(sink.allocations, sink.frees);
    }
};

}  // namespace

TEST_F(services_in_engine, WithoutAServiceTheFailureReachesTheEngineLogAtLevel3) {
    // No simulated service is started here, so init has to fail with not-available, and every sink
    // line must be at level 3 with one naming that error.
    EXPECT_EQ(SERVICES_ERROR_NOT_AVAILABLE, services_init(api, context.get(), "vam-tcp://192.0.2.1"));
    std::lock_guard<std::mutex> lock(sink.mutex);
    ASSERT_FALSE(sink.lines.empty());
    bool services_line = false;
    for (const auto& line : sink.lines) {
        EXPECT_EQ(3, line.first) << line.second;
        services_line = services_line || line.second.find("SERVICES_ERROR_NOT_AVAILABLE") != std::string::npos;
    }
    EXPECT_TRUE(services_line);
}

// Checks that init stores the API pointer, that the allocation count rises during init, and that
// the string passed to services_init is recorded as the client name of the first request.
TEST_F(services_in_engine, ProtocolBuffersComeFromTheApiAllocator) {
    sim_service sim;
    sim.set_capabilities({1});
    ASSERT_TRUE(sim.start());
    const int before = sink.allocations;
    ASSERT_EQ(SERVICES_ERROR_NO_ERROR, services_init(api, context.get(), "vam-tcp://192.0.2.1"));
    EXPECT_EQ(api, context->api);
    EXPECT_GT(sink.allocations, before);
    EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_headpose_start(context.get()));
    // Two requests are awaited so that both the connection setup and the head pose start have
    // reached the service.
    ASSERT_TRUE(sim.wait_for_requests(2));
    EXPECT_EQ("vam-tcp://192.0.2.1", sim.requests()[0].client_name);
    services_term(context.get());
    sim.stop();
}
