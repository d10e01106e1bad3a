/*
 * Tests the API context's life: korvi_api_create with optional allocator and log records, the
 * monotonic clock query, and the per-thread callback flag that blocks destroy. The records come
 * from counting_allocator and recording_log, whose counters, sizes and kept lines the tests read
 * afterwards. Each refusal is checked three ways: for its return code, for whether the out pointer
 * was left alone or cleared, and for the exact log line it writes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "api_context.h"
#include "korvi_api.h"
#include "test_sinks.h"

namespace {

/* "<file>(<digits>)<rest>" */
bool is_failure_line(const std::string& text, const std::string& file, const std::string& rest) {
    // The text must start with the file name followed by "("; compare gives 0 only when that whole
    // prefix matches, and a shorter text compares unequal.
    if (text.compare(0, file.size() + 1, file + "(") != 0) {
        return false;
    }
    size_t position = file.size() + 1;
    const size_t digits_start = position;
    // Skips the run of digits, e.g. in "korvi_api.cpp(123)..." the file name has 13 characters, so
    // the scan starts at 14 and stops at the ")" at 17.
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        ++position;
    }
    // At least one digit is required, and ")" plus rest must match to the very end, so "file()..."
    // or extra trailing text is rejected.
    return position > digits_start && text.compare(position, std::string::npos, ")" + rest) == 0;
}

TEST(ApiCreate, WithoutRecordsUsesTheCLibraryAndLogsNothing) {
    korvi_api_t* api = nullptr;
    // Null allocator and log records both select defaults, and alloc and free must still work
    // through the context.
    ASSERT_EQ(korvi_api_create(&api, nullptr, nullptr), KORVI_ERROR_NO_ERROR);
    ASSERT_NE(api, nullptr);
    void* block = internal_api_alloc(api, 32);
    EXPECT_NE(block, nullptr);
    internal_api_free(api, block);
    // Without a log record the line is dropped; the call only has to return.
    internal_logf(api, 0, "dropped %d", 1); /* the default sink does nothing */
    EXPECT_EQ(korvi_api_destroy(api), KORVI_ERROR_NO_ERROR);
}

TEST(ApiCreate, AllocatesAndFreesTheRecordThroughTheGivenAllocator) {
    counting_allocator allocator;
    korvi_custom_alloc_t alloc = allocator.record();
    korvi_api_t* api = nullptr;
    ASSERT_EQ(korvi_api_create(&api, &alloc, nullptr), KORVI_ERROR_NO_ERROR);
    // The record itself is the first allocation, sized exactly as korvi_api_t; the 10-byte block
    // makes two, and destroy freeing the record brings the frees to two.
    EXPECT_EQ(allocator.allocations, 1);
    EXPECT_EQ(allocator.sizes.at(0), sizeof(korvi_api_t));
    void* block = internal_api_alloc(api, 10);
    internal_api_free(api, block);
    EXPECT_EQ(allocator.allocations, 2);
    EXPECT_EQ(korvi_api_destroy(api), KORVI_ERROR_NO_ERROR);
    EXPECT_EQ(allocator.frees, 2);
}

/* Records without their functions are refused before anything is written. */
TEST(ApiCreate, RefusesIncompleteRecordsAndLeavesTheOutPointer) {
    counting_allocator allocator;
    recording_log log;
    const korvi_custom_alloc_t no_free = {&allocator, counting_allocator::malloc_func, nullptr};
    const korvi_custom_alloc_t no_malloc = {&allocator, nullptr, counting_allocator::free_func};
    const korvi_custom_log_t no_log = {&log, nullptr};
    const struct {
        const char* what;
        const korvi_custom_alloc_t* alloc;
        const korvi_custom_log_t* log;
    } cases[] = {
        {"free function NULL", &no_free, nullptr},
        {"malloc function NULL", &no_malloc, nullptr},
        {"log function NULL", nullptr, &no_log},
    };
    // A non-null marker shows whether create wrote the out pointer; it is only compared, never
    // dereferenced.
    korvi_api_t* const marker = reinterpret_cast<korvi_api_t*>(0x1234);
    for (const auto& c : cases) {
        korvi_api_t* api = marker;
        EXPECT_EQ(korvi_api_create(&api, c.alloc, c.log), KORVI_ERROR_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(api, marker) << c.what;
    }
    // A null out pointer is refused as well; across all these refusals nothing was allocated or
    // logged.
    EXPECT_EQ(korvi_api_create(nullptr, nullptr, nullptr), KORVI_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(allocator.allocations, 0);
    EXPECT_TRUE(log.lines.empty());
}

TEST(ApiCreate, AllocationFailureClearsTheOutPointer) {
    counting_allocator allocator;
    // With fail_from 0 the very first request, the record itself, fails, and unlike the parameter
    // refusals create must set the out pointer to null.
    allocator.fail_from = 0;
    korvi_custom_alloc_t alloc = allocator.record();
    korvi_api_t* api = reinterpret_cast<korvi_api_t*>(0x1234);
    EXPECT_EQ(korvi_api_create(&api, &alloc, nullptr), KORVI_ERROR_ALLOCATION_FAILED);
    EXPECT_EQ(api, nullptr);
}

TEST(ApiVersion, Reports2_2_0_2842) {
    // Each field starts at -1, so a field the call leaves unwritten fails its check.
    korvi_version_t version = {-1, -1, -1, -1};
    ASSERT_EQ(korvi_get_api_version(&version), KORVI_ERROR_NO_ERROR);
    EXPECT_EQ(version.major, 2);
    EXPECT_EQ(version.minor, 2);
    EXPECT_EQ(version.revision, 0);
    EXPECT_EQ(version.build, 2842);
    EXPECT_EQ(korvi_get_api_version(nullptr), KORVI_ERROR_INVALID_PARAMETER);
}

class ApiWithLog : public ::testing::Test {
protected:
    void SetUp() override {
        // log_ is a fixture member, so it stays valid for the whole life of api_.
        korvi_custom_log_t record = log_.record();
        ASSERT_EQ(korvi_api_create(&api_, nullptr, &record), KORVI_ERROR_NO_ERROR);
    }
    void TearDown() override {
        if (api_ != nullptr) {
            // Clears the flag a test may have left set on this thread, since destroy refuses while
            // it is set.
            set_callback_in_progress(api_, false);
            EXPECT_EQ(korvi_api_destroy(api_), KORVI_ERROR_NO_ERROR);
        }
    }

    recording_log log_;
    korvi_api_t* api_ = nullptr;
};

TEST_F(ApiWithLog, SystemClockReadsTheMonotonicMicroseconds) {
    int64_t first = 0;
    int64_t second = 0;
    ASSERT_EQ(korvi_system_clock(api_, &first), KORVI_ERROR_NO_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(korvi_system_clock(api_, &second), KORVI_ERROR_NO_ERROR);
    EXPECT_GT(first, 0);
    // The stamps are microseconds, so a 5 ms sleep must show as a difference of at least 5000.
    EXPECT_GE(second - first, 5000);
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ApiWithLog, SystemClockRefusalsAndTheirLogLine) {
    int64_t stamp = 0;
    EXPECT_EQ(korvi_system_clock(nullptr, &stamp), KORVI_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(log_.lines.empty()) << "a missing API context is not logged";

    // With a context the refusal is logged at level 0 as file(line): error "name" (code) in
    // function "name", the code zero-padded to eight digits.
    EXPECT_EQ(korvi_system_clock(api_, nullptr), KORVI_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(log_.lines[0].level, 0);
    EXPECT_TRUE(
        is_failure_line(log_.lines[0].text, "korvi_api.cpp",
                        ": error \"KORVI_ERROR_INVALID_PARAMETER\" (00000008) in function \"korvi_system_clock\""))
        << log_.lines[0].text;
}

/* The callback flag belongs to the thread that set it; on that thread the
 * context cannot be destroyed. */
TEST_F(ApiWithLog, CallbackFlagIsPerThreadAndBlocksDestroy) {
    EXPECT_FALSE(is_callback_in_progress(api_));
    set_callback_in_progress(api_, true);
    EXPECT_TRUE(is_callback_in_progress(api_));

    bool other_sees = true;
    // Another thread reads false while this one has the flag set, which shows the flag is kept per
    // thread.
    std::thread other([&] { other_sees = is_callback_in_progress(api_); });
    other.join();
    EXPECT_FALSE(other_sees);

    // Destroy is refused while the calling thread's flag is set, and the refusal is logged with
    // its code.
    EXPECT_EQ(korvi_api_destroy(api_), KORVI_ERROR_CALLBACK_IN_PROGRESS);
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_NE(
        log_.lines[0].text.find("\"KORVI_ERROR_CALLBACK_IN_PROGRESS\" (00000010) in function \"korvi_api_destroy\""),
        std::string::npos)
        << log_.lines[0].text;

    /* Not counted: setting twice and clearing once clears. */
    set_callback_in_progress(api_, true);
    // The flag is a plain boolean, not a count, so one clear undoes two sets.
    set_callback_in_progress(api_, false);
    EXPECT_FALSE(is_callback_in_progress(api_));
    {
        // A guard sets the flag for its scope; a nested guard leaves the flag as it found it, so
        // the outer guard's flag survives the inner one ending.
        callback_in_progress_guard guard(api_);
        EXPECT_TRUE(is_callback_in_progress(api_));
        { callback_in_progress_guard nested(api_); }
        EXPECT_TRUE(is_callback_in_progress(api_)) << "a nested guard keeps its caller's flag";
    }
    EXPECT_FALSE(is_callback_in_progress(api_));
}

// A null context gives INVALID_PARAMETER; there is no context whose log record could take a line.
TEST(ApiDestroy, NullIsRefusedSilently) { EXPECT_EQ(korvi_api_destroy(nullptr), KORVI_ERROR_INVALID_PARAMETER); }

}  // namespace
