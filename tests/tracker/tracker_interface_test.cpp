// The tracker boundary: error names, creation by URL scheme in caller memory,
// destruction. None of these reach a device.

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tracker.h"
#include "tracker_custom.h"
#include "tracker_ktp.h"
#include "tracker_test_support.h"

using namespace tracker_test;

namespace {

TEST(TrackerErrors, NamesAndUndefinedCodes) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "TRACKER_ERROR_NO_ERROR"},
        {1, "TRACKER_ERROR_INTERNAL"},
        {4, "TRACKER_ERROR_CONNECTION_FAILED"},
        {8, "TRACKER_ERROR_FIRMWARE_NO_RESPONSE"},
        {10, "TRACKER_ERROR_TOO_MANY_SUBSCRIBERS"},
        {11, "Undefined tracker error (0xb)."},
        {42, "Undefined tracker error (0x2a)."},
        {-1, "Undefined tracker error (0xffffffff)."},
    };
    for (const auto& c : cases) EXPECT_STREQ(tracker_string_from_error(tracker_error_t(c.code)), c.text) << c.code;
}

TEST(TrackerErrors, UndefinedCodeTextsDoNotMixAcrossThreads) {
    // Each thread formats its own code many times; a buffer shared between
    // threads would hand one thread the other's text.
    auto check = [](int code, bool* ok) {
        char expected[64];
        // Formats the code the way the tracker does; 12 gives "Undefined tracker error (0xc).".
        snprintf(expected, sizeof expected, "Undefined tracker error (0x%x).", unsigned(code));
        // The loop ends at the first mismatch, because a false *ok stops it.
        for (int i = 0; i < 20000 && *ok; ++i)
            *ok = strcmp(expected, tracker_string_from_error(tracker_error_t(code))) == 0;
    };
    bool ok_a = true, ok_b = true;
    // Both codes are undefined, so each thread gets a formatted text. Each flag is written only by
    // its own thread and read only after join.
    std::thread a(check, 12, &ok_a), b(check, 13, &ok_b);
    a.join();
    b.join();
    EXPECT_TRUE(ok_a);
    EXPECT_TRUE(ok_b);
}

// Each case leaves exactly one argument bad: no out pointer, no config, no memory, or memory one
// byte off its alignment. Every refusal must add exactly one log line and leave out as it was.
TEST(TrackerCreate, RefusesMissingArgumentsWithOneLogLineAndLeavesOutUntouched) {
    recorder rec;
    log_capture log;
    const tracker_custom_log_t log_record = log.record();
    const tracker_config_t config = rec.config("vam-tcp://127.0.1.250");
    std::unique_ptr<tracker_memory> memory(new tracker_memory);
    // A non-null pointer that is never dereferenced; if out still holds it after a refusal,
    // tracker_create did not write to out.
    tracker_t* const sentinel = reinterpret_cast<tracker_t*>(0x1234);
    tracker_t* out = sentinel;
    const struct {
        tracker_t** out;
        const tracker_config_t* config;
        void* memory;
    } cases[] = {
        {nullptr, &config, memory->bytes},
        {&out, nullptr, memory->bytes},
        {&out, &config, nullptr},
        {&out, &config, memory->bytes + 1},  // not aligned for the object
    };
    for (const auto& c : cases) {
        const size_t before = log.size();
        EXPECT_EQ(
            tracker_create(c.out, c.config, nullptr, &log_record, c.memory, TRACKER_MEMORY_SIZE, nullptr, nullptr),
            TRACKER_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(log.size(), before + 1);
        EXPECT_EQ(out, sentinel);
    }
    // Four refusals give four lines, each naming the error, its code 00000003 and tracker_create
    // in the form shown.
    EXPECT_EQ(log.count_containing("tracker("), 4u);
    EXPECT_EQ(
        log.count_containing("error \"TRACKER_ERROR_INVALID_PARAMETER\" (00000003) in function \"tracker_create\""),
        4u);
}

TEST(TrackerCreate, UnknownSchemesAreRefusedSilently) {
    recorder rec;
    log_capture log;
    const tracker_custom_log_t log_record = log.record();
    std::unique_ptr<tracker_memory> memory(new tracker_memory);
    const char* urls[] = {
        "VAM-TCP://127.0.1.250",        "Korvi-Ktp://x", "http://127.0.1.250", "", "vam-tcp:/x", "korvi-custom:/lib.so",
        "korvi-fcsp://rovidurevozadivo"};
    for (const char* url : urls) {
        const tracker_config_t config = rec.config(url);
        tracker_t* out = nullptr;
        EXPECT_EQ(
            tracker_create(&out, &config, nullptr, &log_record, memory->bytes, TRACKER_MEMORY_SIZE, nullptr, nullptr),
            TRACKER_ERROR_INVALID_PARAMETER)
            << url;
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(log.size(), 0u);
}

// Memory one byte smaller than tracker_ktp_t or tracker_custom_t is refused with BUFFER_TOO_SMALL
// and one log line. The custom case reports the size even though its plugin path does not exist,
// so the size is checked before the plugin is looked for.
TEST(TrackerCreate, MemoryTooSmallForTheClass) {
    recorder rec;
    log_capture log;
    const tracker_custom_log_t log_record = log.record();
    std::unique_ptr<tracker_memory> memory(new tracker_memory);
    const struct {
        const char* url;
        size_t size;
    } cases[] = {
        {"vam-tcp://127.0.1.250", sizeof(tracker_ktp_t) - 1},
        {"korvi-ktp://nothing", 1024},
        {"korvi-custom:///nonexistent/plugin.so", sizeof(tracker_custom_t) - 1},
    };
    for (const auto& c : cases) {
        const tracker_config_t config = rec.config(c.url);
        tracker_t* out = nullptr;
        const size_t before = log.size();
        EXPECT_EQ(tracker_create(&out, &config, nullptr, &log_record, memory->bytes, c.size, nullptr, nullptr),
                  TRACKER_ERROR_BUFFER_TOO_SMALL)
            << c.url;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(log.size(), before + 1);
    }
    EXPECT_EQ(log.count_containing("TRACKER_ERROR_BUFFER_TOO_SMALL"), 3u);
}

// A log record with a null function, or an allocator record whose last member is null, is refused
// as INVALID_PARAMETER.
TEST(TrackerCreate, RecordsWithoutFunctionsAreRefused) {
    recorder rec;
    std::unique_ptr<tracker_memory> memory(new tracker_memory);
    const tracker_config_t config = rec.config("vam-tcp://127.0.1.250");
    tracker_custom_log_t log_without_function = {nullptr, nullptr};
    tracker_custom_alloc_t alloc_without_free = {nullptr, [](void*, size_t n) { return malloc(n); }, nullptr};
    tracker_t* out = nullptr;
    EXPECT_EQ(tracker_create(&out, &config, nullptr, &log_without_function, memory->bytes, TRACKER_MEMORY_SIZE, nullptr,
                             nullptr),
              TRACKER_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(tracker_create(&out, &config, &alloc_without_free, nullptr, memory->bytes, TRACKER_MEMORY_SIZE, nullptr,
                             nullptr),
              TRACKER_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(out, nullptr);
}

// Destroying a null tracker answers INTERNAL, not INVALID_PARAMETER.
TEST(TrackerDestroy, NullIsInternal) { EXPECT_EQ(tracker_destroy(nullptr), TRACKER_ERROR_INTERNAL); }

// Nothing listens at this address: the connection fails, initialize undoes
// it and the failure is logged by connect, initialize and tracker_create.
TEST(TrackerCreate, DeviceThatDoesNotListen) {
    recorder rec;
    log_capture log;
    const tracker_custom_log_t log_record = log.record();
    std::unique_ptr<tracker_memory> memory(new tracker_memory);
    const tracker_config_t config = rec.config("vam-tcp://127.0.1.11");
    tracker_t* out = nullptr;
    EXPECT_EQ(tracker_create(&out, &config, nullptr, &log_record, memory->bytes, TRACKER_MEMORY_SIZE, nullptr, nullptr),
              TRACKER_ERROR_CONNECTION_FAILED);
    EXPECT_EQ(out, nullptr);
    // The tracker_ktp layer logs the failure at least twice, in connect and in initialize, but
    // tracker_create adds exactly one line of its own.
    EXPECT_GE(log.count_containing("tracker_ktp("), 2u);
    EXPECT_EQ(log.count_containing("in function \"tracker_create\""), 1u);
    // Every logged level lies in the range 0 to 4.
    for (int level : log.levels) EXPECT_TRUE(level >= 0 && level <= 4);
}

// An object built in place but never initialized: calls that need the connection answer
// CONNECTION_FAILED, head pose is NOT_SUPPORTED whatever the state, and initialize without a
// config answers INTERNAL.
TEST(TrackerKtp, UninitialisedObjectIsSafeToDestroyAndAnswersWithoutConnection) {
    std::unique_ptr<tracker_memory> memory(new tracker_memory);
    memset(memory->bytes, 0, sizeof(tracker_ktp_t));
    tracker_ktp_t* t = new (memory->bytes) tracker_ktp_t();
    tracker_time_out_info_t info;
    EXPECT_EQ(t->wait_for_data(1000, &info, nullptr), TRACKER_ERROR_CONNECTION_FAILED);
    EXPECT_EQ(t->process_data(), TRACKER_ERROR_CONNECTION_FAILED);
    EXPECT_EQ(t->gaze_start(), TRACKER_ERROR_CONNECTION_FAILED);
    EXPECT_EQ(t->head_pose_start(), TRACKER_ERROR_NOT_SUPPORTED);
    // Starts at 1 so that reading 0 afterwards proves the call wrote the value.
    uint32_t version = 1;
    EXPECT_EQ(t->get_device_protocol_version(&version), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(t->get_device_protocol_version(nullptr), TRACKER_ERROR_INTERNAL);
    EXPECT_EQ(t->initialize(nullptr, nullptr, nullptr, nullptr, nullptr), TRACKER_ERROR_INTERNAL);
    // Placement new needs an explicit destructor call; the bytes themselves are freed by the
    // unique_ptr.
    t->~tracker_ktp_t();
}

#if defined(__SANITIZE_ADDRESS__)
// The address-checking build also runs the undefined-behaviour checks.
constexpr bool kUndefinedBehaviourChecks = true;
#else
// Selects the skip of the descriptor case below in builds with the undefined-behaviour checks.
constexpr bool kUndefinedBehaviourChecks = false;
#endif

// Parts of the object that could not be made (no thread-local key left, no
// descriptors for the signals) are remembered: initialize refuses the
// object instead of using them, and destruction stays safe.
TEST(TrackerKtp, UnfinishedConstructionIsRefused) {
    const struct {
        const char* what;
        bool exhaust_keys;
        bool exhaust_descriptors;
    } cases[] = {{"no thread-local key", true, false}, {"no descriptors for the signals", false, true}};
    for (const auto& c : cases) {
        std::vector<pthread_key_t> keys;
        std::vector<int> descriptors;
        rlimit saved{};
        // The original limit is restored after each case, whether or not that case lowered it.
        getrlimit(RLIMIT_NOFILE, &saved);
        if (c.exhaust_keys) {
            pthread_key_t key;
            while (pthread_key_create(&key, nullptr) == 0) keys.push_back(key);
        }
        // No resource has been taken yet in this case, so skipping it here needs no cleanup.
        if (c.exhaust_descriptors && kUndefinedBehaviourChecks) {
            // The undefined-behaviour checker probes memory through a pipe of
            // its own; with no descriptors left it reports every virtual call.
            continue;
        }
        if (c.exhaust_descriptors) {
            rlimit low = saved;
            // A soft limit of 256 keeps the loop of opens short whatever the hard limit is.
            low.rlim_cur = 256;
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
            for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) descriptors.push_back(fd);
            // One descriptor stays free: too few for a signal's pipe, enough
            // for the sanitizers' own needs.
            ASSERT_FALSE(descriptors.empty());
            // Without this close, every descriptor up to the limit would stay open.
            close(descriptors.back());
            descriptors.pop_back();
        }
        std::unique_ptr<tracker_memory> memory(new tracker_memory);
        memset(memory->bytes, 0, sizeof(tracker_ktp_t));
        tracker_ktp_t* t = new (memory->bytes) tracker_ktp_t();
        recorder rec;
        const tracker_config_t config = rec.config("vam-tcp://127.0.1.250");
        // Initialize runs while the resource is still exhausted. Its result is checked only after
        // cleanup, so a failing expectation never leaves keys, descriptors or the low limit in
        // place for later tests.
        const tracker_error_t result = t->initialize(&config, nullptr, nullptr, nullptr, nullptr);
        // Cleanup order: the object first, which must stay safe to destroy, then the keys and
        // descriptors, then the original limit.
        t->~tracker_ktp_t();
        for (pthread_key_t key : keys) pthread_key_delete(key);
        for (int fd : descriptors) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved);
        // Either missing resource makes initialize answer INTERNAL.
        EXPECT_EQ(result, TRACKER_ERROR_INTERNAL) << c.what;
    }
}

}  // namespace
