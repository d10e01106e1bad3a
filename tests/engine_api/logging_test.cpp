/*
 * Tests the engine's logging path through an API context: formatted lines and their heap fallback
 * for long text, failure lines that name the source file, line, error and function, the remapping
 * of each module's log levels onto engine levels, behaviour with no context, and the bounded
 * string copy helper. The fixture creates a context with a counting allocator and a recording log.
 * Each test can therefore see how many allocations a line cost and exactly what text and level
 * reached the sink.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "api_context.h"
#include "failure_log.h"
#include "module_log.h"
#include "string_copy.h"
#include "test_sinks.h"

namespace {

class EngineLog : public ::testing::Test {
protected:
    // The allocation count after creation is stored as the base, so line_allocations counts only
    // what logging allocates and not the context record itself.
    void SetUp() override {
        korvi_custom_alloc_t alloc = allocator_.record();
        korvi_custom_log_t log = log_.record();
        ASSERT_EQ(korvi_api_create(&api_, &alloc, &log), KORVI_ERROR_NO_ERROR);
        base_allocations_ = allocator_.allocations;
    }
    void TearDown() override { EXPECT_EQ(korvi_api_destroy(api_), KORVI_ERROR_NO_ERROR); }

    int line_allocations() const { return allocator_.allocations - base_allocations_; }

    counting_allocator allocator_;
    recording_log log_;
    korvi_api_t* api_ = nullptr;
    int base_allocations_ = 0;
};

/* Up to 254 characters go through the stack; 255 and more through the heap,
 * whole; when the heap fails the line is cut to 255 characters. */
TEST_F(EngineLog, LongLinesAreDeliveredWhole) {
    // Each row gives the text length, whether the heap should fail, the expected heap allocations
    // for that line, and the characters delivered. At 254 the text still fits the stack buffer,
    // 255 needs one allocation, and with a failing heap 300 characters are cut to 255.
    const struct {
        size_t length;
        bool fail_heap;
        int allocations;
        size_t delivered;
    } cases[] = {
        {10, false, 0, 10},   {254, false, 0, 254},   {255, false, 1, 255},
        {300, false, 1, 300}, {4000, false, 1, 4000}, {300, true, 0, 255},
    };
    for (const auto& c : cases) {
        log_.lines.clear();
        // Setting fail_from to the current count makes the very next allocation fail; -1 lets
        // every allocation succeed.
        allocator_.fail_from = c.fail_heap ? allocator_.allocations : -1;
        const int before = line_allocations();
        const std::string text(c.length, 'x');
        internal_logf(api_, 2, "%s", text.c_str());
        ASSERT_EQ(log_.lines.size(), 1u);
        EXPECT_EQ(log_.lines[0].level, 2);
        EXPECT_EQ(log_.lines[0].text.size(), c.delivered) << c.length;
        EXPECT_EQ(log_.lines[0].text, text.substr(0, c.delivered));
        EXPECT_EQ(line_allocations() - before, c.allocations) << c.length;
    }
    allocator_.fail_from = -1;
    EXPECT_EQ(allocator_.frees, allocator_.allocations - base_allocations_)
        << "every heap line is freed again (the context record is still held)";
}

TEST_F(EngineLog, FailureLineNamesFileLineCodeAndFunction) {
    const struct {
        korvi_error_t error;
        const char* expected_name_and_code;
    } cases[] = {
        {KORVI_ERROR_NOT_SUPPORTED, "error \"KORVI_ERROR_NOT_SUPPORTED\" (00000003)"},
        {static_cast<korvi_error_t>(18), "error \"Undefined korvi error (0x12).\" (00000012)"},
    };
    for (const auto& c : cases) {
        log_.lines.clear();
        // __LINE__ + 1 is the line of the macro call below, because the macro records its own call
        // site.
        const int line = __LINE__ + 1;
        // The macro returns the error it was given, so it can wrap a return expression without
        // changing the result.
        EXPECT_EQ(KORVI_LOG_FAILURE(api_, c.error, "korvi_get_display_area"), c.error);
        ASSERT_EQ(log_.lines.size(), 1u);
        EXPECT_EQ(log_.lines[0].level, 0);
        // The code is printed as eight zero-padded hex digits, so 3 becomes 00000003 and 18
        // becomes 00000012. The quoted name is the same text string_from_korvi_error gives,
        // including the fallback for undefined codes.
        const std::string expected = "logging_test.cpp(" + std::to_string(line) + "): " + c.expected_name_and_code +
                                     " in function \"korvi_get_display_area\"";
        EXPECT_EQ(log_.lines[0].text, expected);
    }
    log_.lines.clear();
    EXPECT_EQ(KORVI_LOG_FAILURE(api_, KORVI_ERROR_NO_ERROR, "korvi_x"), KORVI_ERROR_NO_ERROR);
    EXPECT_TRUE(log_.lines.empty()) << "success is not logged";
}

TEST_F(EngineLog, ModuleFailureLinesUseTheirOwnNamesAndLevel) {
    // The path mixes '/' and '\' separators; only the part after the last separator of either
    // kind, services_client.cpp, appears in the line, and the caller's level 3 is kept.
    internal_log_failure(api_, 3, "/a/b\\c/services_client.cpp", 77, "SERVICES_ERROR_PROTOCOL", 6, "services_connect");
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(log_.lines[0].level, 3);
    EXPECT_EQ(log_.lines[0].text,
              "services_client.cpp(77): error \"SERVICES_ERROR_PROTOCOL\" (00000006) in function \"services_connect\"");
}

TEST_F(EngineLog, ModuleSinksRemapLevels) {
    /* The typed sinks take their module's level enum; only values that enum
     * can hold are passed to them. */
    using sink_t = void (*)(void*, int32_t, const char*);
    // any_int marks sinks that accept arbitrary integers. No sink here sets it, so rows whose
    // level is outside the enum are skipped for all four sinks.
    const struct {
        const char* name;
        sink_t sink;
        bool any_int;
    } sinks[] = {
        {"tracker",
         [](void* api, int32_t level, const char* text) {
             internal_tracker_log(api, static_cast<tracker_log_level_t>(level), text);
         },
         false},
        {"transport",
         [](void* api, int32_t level, const char* text) {
             internal_transport_log(api, static_cast<transport_log_level_t>(level), text);
         },
         false},
        {"fcsp",
         [](void* api, int32_t level, const char* text) {
             internal_fcsp_log(api, static_cast<fcsp_log_level_t>(level), text);
         },
         false},
        {"discovery",
         [](void* api, int32_t level, const char* text) {
             discovery_log(api, static_cast<discovery_log_level_t>(level), text);
         },
         false},
    };
    // Module levels 0 to 3 all become engine level 3, 4 stays 4, and 5 and 7 fall to 0. The rows
    // outside the enum expect 0 as well.
    const struct {
        int32_t module_level;
        korvi_log_level_t engine_level;
        bool enum_value;
    } levels[] = {{0, 3, true}, {1, 3, true}, {2, 3, true},   {3, 3, true},          {4, 4, true},
                  {5, 0, true}, {7, 0, true}, {-1, 0, false}, {INT32_MIN, 0, false}, {INT32_MAX, 0, false}};
    for (const auto& s : sinks) {
        for (const auto& l : levels) {
            if (!l.enum_value && !s.any_int) {
                continue;
            }
            log_.lines.clear();
            s.sink(api_, l.module_level, "module text");
            ASSERT_EQ(log_.lines.size(), 1u);
            EXPECT_EQ(log_.lines[0].level, l.engine_level) << s.name << " level " << l.module_level;
            EXPECT_EQ(log_.lines[0].text, "module text");
        }
    }
}

// With a null context nothing is logged and every call still returns normally: the failure macro
// passes its error through, allocation gives null, and no callback counts as in progress.
TEST(EngineLogNoContext, NothingHappensWithoutAnApiContext) {
    internal_logf(nullptr, 0, "%s", "nowhere");
    internal_api_log(nullptr, 0, "nowhere");
    EXPECT_EQ(KORVI_LOG_FAILURE(nullptr, KORVI_ERROR_INTERNAL, "f"), KORVI_ERROR_INTERNAL);
    EXPECT_EQ(internal_api_alloc(nullptr, 4), nullptr);
    EXPECT_FALSE(is_callback_in_progress(nullptr));
}

TEST(TerminatedStringCopy, AlwaysTerminatesAndPads) {
    // The rest of the buffer up to size is zero-filled, but the final byte is always a terminator.
    // For example, "abcdefgh" into size 8 keeps seven characters, and size 1 yields an empty
    // string.
    const struct {
        const char* source;
        size_t size;
        const char* expected;
    } cases[] = {
        {"abc", 8, "abc"}, {"abcdefgh", 8, "abcdefg"}, {"abcdefg", 8, "abcdefg"}, {"", 4, ""}, {"abc", 1, ""},
    };
    for (const auto& c : cases) {
        char buffer[16];
        // Pre-filling with 'Z' makes any write at or past size detectable by the final check.
        memset(buffer, 'Z', sizeof(buffer));
        EXPECT_EQ(terminated_string_copy(buffer, c.source, c.size), buffer);
        EXPECT_STREQ(buffer, c.expected);
        for (size_t i = strlen(c.expected); i < c.size; ++i) {
            EXPECT_EQ(buffer[i], '\0') << "padded up to size";
        }
        EXPECT_EQ(buffer[c.size], 'Z') << "nothing written past size";
    }
}

}  // namespace
