// The one bounded text copy every layer uses.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text_copy.h"

namespace {

TEST(TextCopy, CutsToTheRoomAndAlwaysTerminates) {
    const std::string long_text(300, 'x');
    const struct {
        const char* source;
        size_t size;
        const char* expected;
        size_t copied;
    } cases[] = {
        {"abc", 8, "abc", 3},
        {"abcdefg", 8, "abcdefg", 7},   // exactly fills the room
        {"abcdefgh", 8, "abcdefg", 7},  // one too many: cut
        {long_text.c_str(), 4, "xxx", 3},
        {"", 8, "", 0},
        {nullptr, 8, "", 0},  // absent text: the empty one
        {"abc", 1, "", 0},    // room for the terminator only
    };
    for (const auto& c : cases) {
        char room[16];
        std::memset(room, '#', sizeof room);
        EXPECT_EQ(korvi_copy_text(room, c.size, c.source), c.copied) << c.size;
        EXPECT_STREQ(room, c.expected);
        // Nothing is written past the terminator.
        for (size_t i = c.copied + 1; i < sizeof room; ++i) EXPECT_EQ(room[i], '#') << "byte " << i;
    }
}

TEST(TextCopy, NoRoomWritesNothing) {
    char room[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(korvi_copy_text(room, 0, "abc"), 0u);
    EXPECT_EQ(room[0], '#');
    EXPECT_EQ(korvi_copy_text(nullptr, 4, "abc"), 0u);
}

}  // namespace
