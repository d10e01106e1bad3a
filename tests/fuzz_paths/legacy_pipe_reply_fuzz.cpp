// The older local device service's pipe reply (a Windows enumeration step;
// the parser is plain code, fuzzed natively here): any local process can
// create that pipe, so every reply is hostile.
//
// Besides "no crash" it checks, and aborts when one fails: names are handed
// out only for status 1 with a count of 0 to 7 and exactly count x 512 + 8
// bytes; each name handed out lies inside its own 512-byte field and ends
// there; names handed out plus names skipped make the count.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_input.h"
#include "legacy_pipe_reply.h"

namespace {

void fail(const char* what) { fuzz_input::fail("legacy pipe reply", what); }

struct names_t {
    const uint8_t* reply;
    size_t size;
    uint32_t handed;
};

void on_name(const char* name, void* user) {
    names_t* names = static_cast<names_t*>(user);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
    if (p < names->reply + LEGACY_PIPE_HEADER_SIZE || p >= names->reply + names->size)
        fail("a name outside the reply's fields");
    const size_t offset = size_t(p - names->reply - LEGACY_PIPE_HEADER_SIZE);
    if (offset % LEGACY_PIPE_NAME_FIELD_SIZE != 0) fail("a name that does not start its field");
    if (memchr(p, 0, LEGACY_PIPE_NAME_FIELD_SIZE) == nullptr) fail("a name that does not end inside its field");
    ++names->handed;
}

int32_t little_endian_s32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Like the real read: never more than the 4,096-byte buffer, in a block of
    // exactly the bytes read so that any read past them is caught.
    if (size > LEGACY_PIPE_REPLY_SIZE) size = LEGACY_PIPE_REPLY_SIZE;
    uint8_t* reply = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
    if (reply == nullptr) return 0;
    if (size > 0) memcpy(reply, data, size);

    names_t names = {reply, size, 0};
    uint32_t skipped = 0;
    const legacy_pipe_reply_result_t result = legacy_pipe_reply_read(reply, size, on_name, &names, &skipped);

    bool well_formed = false;
    int32_t count = -1;
    if (size >= LEGACY_PIPE_HEADER_SIZE && little_endian_s32(reply) == 1) {
        count = little_endian_s32(reply + 4);
        well_formed = count >= 0 && uint32_t(count) <= LEGACY_PIPE_MAX_NAMES &&
                      uint64_t(size) == uint64_t(count) * LEGACY_PIPE_NAME_FIELD_SIZE + LEGACY_PIPE_HEADER_SIZE;
    }
    free(reply);
    if ((result == LEGACY_PIPE_REPLY_LISTED) != well_formed) fail("a reply listed other than exactly when it is whole");
    if (result != LEGACY_PIPE_REPLY_LISTED && names.handed != 0) fail("names handed out from a refused reply");
    if (result == LEGACY_PIPE_REPLY_LISTED && names.handed + skipped != uint32_t(count))
        fail("names handed out and skipped do not make the count");
    return 0;
}
