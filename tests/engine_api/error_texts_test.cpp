/*
 * Pins the text that string_from_korvi_error and korvi_error_message return for every defined
 * error code, and the hexadecimal fallback text for codes that have no entry. Known codes yield
 * fixed strings. Unknown codes are formatted on demand, and the third test checks that this
 * happens in a per-thread buffer, so a pointer returned on one thread keeps its text while another
 * thread formats its own codes.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "error_names.h"
#include "korvi_error.h"

namespace {

// Code 2 has no defined text, so it is left out here; the next test expects the fallback for it.
TEST(ErrorTexts, EveryCodeHasItsNameAndMessage) {
    const struct {
        int code;
        const char* name;
        const char* message;
    } table[] = {
        {0, "KORVI_ERROR_NO_ERROR", "No error."},
        {1, "KORVI_ERROR_INTERNAL", "Internal error. Not recoverable. Please contact support."},
        {3, "KORVI_ERROR_NOT_SUPPORTED", "Attempt to use a feature which is not supported."},
        {4, "KORVI_ERROR_NOT_AVAILABLE", "No device is available."},
        {5, "KORVI_ERROR_CONNECTION_FAILED", "Connection to the eye tracker was lost or could not be established."},
        {6, "KORVI_ERROR_TIMED_OUT", "The wait timed out after the specified time period."},
        {7, "KORVI_ERROR_ALLOCATION_FAILED", "Memory could not be allocated."},
        {8, "KORVI_ERROR_INVALID_PARAMETER", "API usage error: Invalid parameter."},
        {9, "KORVI_ERROR_CALIBRATION_ALREADY_STARTED", "API usage error: Calibration already started."},
        {10, "KORVI_ERROR_CALIBRATION_NOT_STARTED", "API usage error: Calibration not started."},
        {11, "KORVI_ERROR_ALREADY_SUBSCRIBED", "API usage error: Already subscribed."},
        {12, "KORVI_ERROR_NOT_SUBSCRIBED", "API usage error: Not subscribed."},
        {13, "KORVI_ERROR_OPERATION_FAILED", "Operation failed."},
        {14, "KORVI_ERROR_CONFLICTING_API_INSTANCES", "API usage error: Conflicting API instances."},
        {15, "KORVI_ERROR_CALIBRATION_BUSY", "Another device is currently calibrating."},
        {16, "KORVI_ERROR_CALLBACK_IN_PROGRESS",
         "API usage error: An API function was called from within an API callback"},
        {17, "KORVI_ERROR_TOO_MANY_SUBSCRIBERS", "Too many subscribers for requested stream"},
    };
    for (const auto& row : table) {
        const korvi_error_t code = static_cast<korvi_error_t>(row.code);
        EXPECT_STREQ(string_from_korvi_error(code), row.name) << row.code;
        EXPECT_STREQ(korvi_error_message(code), row.message) << row.code;
    }
}

// The hex digits are lowercase and unpadded: 18 becomes 0x12 and 99 becomes 0x63. -1 prints as
// 0xffffffff, so the code is formatted as a 32-bit unsigned value.
TEST(ErrorTexts, UnknownCodesAreFormattedInHex) {
    const struct {
        int code;
        const char* name;
        const char* message;
    } table[] = {
        {2, "Undefined korvi error (0x2).", "Undefined error (0x2). Please contact support."},
        {18, "Undefined korvi error (0x12).", "Undefined error (0x12). Please contact support."},
        {99, "Undefined korvi error (0x63).", "Undefined error (0x63). Please contact support."},
        {-1, "Undefined korvi error (0xffffffff).", "Undefined error (0xffffffff). Please contact support."},
    };
    for (const auto& row : table) {
        const korvi_error_t code = static_cast<korvi_error_t>(row.code);
        EXPECT_STREQ(string_from_korvi_error(code), row.name) << row.code;
        EXPECT_STREQ(korvi_error_message(code), row.message) << row.code;
    }
}

/* Each thread formats unknown codes into its own buffer, so a text handed
 * out on one thread is not overwritten by another thread's formatting. */
TEST(ErrorTexts, UnknownCodeTextsAreNotSharedBetweenThreads) {
    // Only the returned pointers are kept, not copies, so the later checks read whatever the
    // buffers hold after the other thread has run.
    const char* mine = string_from_korvi_error(static_cast<korvi_error_t>(40));
    const char* my_message = korvi_error_message(static_cast<korvi_error_t>(40));
    // The other thread formats a hundred different unknown codes; if it wrote into this thread's
    // buffers, the texts below would no longer read 0x28.
    std::thread other([] {
        for (int code = 100; code < 200; ++code) {
            string_from_korvi_error(static_cast<korvi_error_t>(code));
            korvi_error_message(static_cast<korvi_error_t>(code));
        }
    });
    other.join();
    // 40 is 0x28 in hex; both texts must be unchanged after the other thread has joined.
    EXPECT_STREQ(mine, "Undefined korvi error (0x28).");
    EXPECT_STREQ(my_message, "Undefined error (0x28). Please contact support.");
}

}  // namespace
