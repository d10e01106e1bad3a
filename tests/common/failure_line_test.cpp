// The one failure line every module writes.

#include <gtest/gtest.h>

#include <string>

#include "failure_line.h"

namespace {

// Both slash kinds count as folder separators, even when mixed. A trailing separator leaves an
// empty name, and NULL reads as the empty text.
TEST(FailureLine, FileNameLosesItsFolders) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/a/b/file.cpp", "file.cpp"},
        {"a\\b\\file.cpp", "file.cpp"},
        {"/a/b\\c/file.cpp", "file.cpp"},
        {"C:\\x/y\\file.cpp", "file.cpp"},
        {"file.cpp", "file.cpp"},
        {"transport", "transport"},
        {"/a/b/", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(korvi_file_basename(c.path), c.name) << (c.path ? c.path : "NULL");
}

TEST(FailureLine, Format) {
    char text[KORVI_FAILURE_LINE_SIZE];
    // The line reads basename(line): error "name" (eight lowercase hex digits) in function
    // "function". A return of 1 means the line was made.
    ASSERT_EQ(korvi_format_failure_line(text, "/src/dir/tracker_ktp.cpp", 42, "TRACKER_ERROR_INTERNAL", 1,
                                        "tracker_ktp_connect"),
              1);
    EXPECT_STREQ(text,
                 "tracker_ktp.cpp(42): error \"TRACKER_ERROR_INTERNAL\" (00000001) in function "
                 "\"tracker_ktp_connect\"");
    // A NULL name and a NULL function print as empty quotes, and a negative line number keeps its
    // sign.
    ASSERT_EQ(korvi_format_failure_line(text, "x", -1, nullptr, 0xFFFFFFFFu, nullptr), 1);
    EXPECT_STREQ(text, "x(-1): error \"\" (ffffffff) in function \"\"");
}

TEST(FailureLine, ALineOfMoreThan255CharactersIsNotPassedOn) {
    const std::string prefix = "f.cpp(1): error \"E\" (00000002) in function \"\"";
    char text[KORVI_FAILURE_LINE_SIZE];
    // The filler is sized so the whole line comes to exactly 255 characters. One character more
    // makes the call return 0.
    const std::string fits(255 - prefix.size(), 'x');
    ASSERT_EQ(korvi_format_failure_line(text, "f.cpp", 1, "E", 2, fits.c_str()), 1);
    EXPECT_EQ(std::string(text).size(), 255u);
    const std::string one_more(256 - prefix.size(), 'x');
    EXPECT_EQ(korvi_format_failure_line(text, "f.cpp", 1, "E", 2, one_more.c_str()), 0);
}

}  // namespace
