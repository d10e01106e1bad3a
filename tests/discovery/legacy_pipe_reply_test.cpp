// The older device service's pipe reply read as hostile bytes: status, count
// and size checks (in 64 bits) and names that must end inside their field.

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "legacy_pipe_reply.h"

namespace {

// A reply with the given header and 512-byte fields; each name is copied
// into its field with a NUL after it when it fits (a 512-character name
// fills the field with no NUL).
std::vector<uint8_t> reply(int32_t status, int32_t count, const std::vector<std::string>& names) {
    std::vector<uint8_t> bytes(8 + names.size() * 512, 0);
    const uint32_t header[2] = {uint32_t(status), uint32_t(count)};
    for (int h = 0; h < 2; ++h)
        for (int b = 0; b < 4; ++b) bytes[h * 4 + b] = uint8_t(header[h] >> (8 * b));
    for (size_t i = 0; i < names.size(); ++i) memcpy(&bytes[8 + i * 512], names[i].data(), names[i].size());
    return bytes;
}

void collect(const char* name, void* user_data) { static_cast<std::vector<std::string>*>(user_data)->push_back(name); }

TEST(LegacyPipeReply, StatusCountSizeAndNames) {
    const std::string full(512, 'F');     // no room for the NUL
    const std::string longest(511, 'L');  // NUL in the last byte
    std::vector<uint8_t> seven_bytes = reply(1, 0, {});
    seven_bytes.pop_back();
    std::vector<uint8_t> one_short = reply(1, 2, {"ET-A", "ET-B"});
    one_short.pop_back();
    std::vector<uint8_t> one_long = reply(1, 2, {"ET-A", "ET-B"});
    one_long.push_back(0);
    const std::vector<std::string> seven = {"a", "b", "c", "d", "e", "f", "g"};
    const std::vector<std::string> eight = {"a", "b", "c", "d", "e", "f", "g", "h"};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        legacy_pipe_reply_result_t result;
        std::vector<std::string> names;
        uint32_t skipped;
    } cases[] = {
        {"two names in 1,032 bytes", reply(1, 2, {"ET-A", "ET-B"}), LEGACY_PIPE_REPLY_LISTED, {"ET-A", "ET-B"}, 0},
        {"one byte short (1,031)", one_short, LEGACY_PIPE_REPLY_BAD_SIZE, {}, 0},
        {"one byte long (1,033)", one_long, LEGACY_PIPE_REPLY_BAD_SIZE, {}, 0},
        {"count 0", reply(1, 0, {}), LEGACY_PIPE_REPLY_LISTED, {}, 0},
        {"count 7 fills the buffer", reply(1, 7, seven), LEGACY_PIPE_REPLY_LISTED, seven, 0},
        {"count 8 is more than the buffer holds", reply(1, 8, eight), LEGACY_PIPE_REPLY_BAD_SIZE, {}, 0},
        {"count -1", reply(1, -1, {}), LEGACY_PIPE_REPLY_BAD_SIZE, {}, 0},
        // 8,388,608 x 512 + 8 is 8 in 32 bits.
        {"count 8,388,608 with 8 bytes", reply(1, 8388608, {}), LEGACY_PIPE_REPLY_BAD_SIZE, {}, 0},
        {"count -8,388,608 with 8 bytes", reply(1, -8388608, {}), LEGACY_PIPE_REPLY_BAD_SIZE, {}, 0},
        {"status 0", reply(0, 2, {"ET-A", "ET-B"}), LEGACY_PIPE_REPLY_NO_LIST, {}, 0},
        {"status -1 with a wrong size", reply(-1, 9, {}), LEGACY_PIPE_REPLY_NO_LIST, {}, 0},
        {"status only, 4 bytes", {1, 0, 0, 0}, LEGACY_PIPE_REPLY_BAD_SIZE, {}, 0},
        {"header cut at 7 bytes", seven_bytes, LEGACY_PIPE_REPLY_BAD_SIZE, {}, 0},
        {"three bytes", {1, 0, 0}, LEGACY_PIPE_REPLY_NO_LIST, {}, 0},
        {"empty", {}, LEGACY_PIPE_REPLY_NO_LIST, {}, 0},
        {"a name without a NUL is skipped",
         reply(1, 3, {"ET-A", full, "ET-C"}),
         LEGACY_PIPE_REPLY_LISTED,
         {"ET-A", "ET-C"},
         1},
        {"a 511-character name ends in its field", reply(1, 1, {longest}), LEGACY_PIPE_REPLY_LISTED, {longest}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is copied to a buffer of exactly its size, so a read past
        // it shows under AddressSanitizer.
        std::vector<uint8_t> exact(c.bytes);
        std::vector<std::string> names;
        uint32_t skipped = 99;
        EXPECT_EQ(
            legacy_pipe_reply_read(exact.empty() ? nullptr : exact.data(), exact.size(), collect, &names, &skipped),
            c.result);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(skipped, c.skipped);
    }
}

TEST(LegacyPipeReply, ByteCountIsNotCutTo32Bits) {
    // A byte count above 4 GiB whose low 32 bits equal 2 x 512 + 8.
    const std::vector<uint8_t> bytes = reply(1, 2, {"ET-A", "ET-B"});
    std::vector<std::string> names;
    EXPECT_EQ(legacy_pipe_reply_read(bytes.data(), (uint64_t(1) << 32) + bytes.size(), collect, &names, nullptr),
              LEGACY_PIPE_REPLY_BAD_SIZE);
    EXPECT_TRUE(names.empty());
}

}  // namespace
