#include "legacy_pipe_reply.h"

#include <string.h>

namespace {

int32_t read_i32_le(const uint8_t* bytes) {
    const uint32_t value =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    int32_t signed_value;
    memcpy(&signed_value, &value, sizeof signed_value);
    return signed_value;
}

}  // namespace

legacy_pipe_reply_result_t legacy_pipe_reply_read(const void* reply, uint64_t bytes_read,
                                                  legacy_pipe_name_receiver_t receiver, void* user_data,
                                                  uint32_t* skipped) {
    if (skipped != nullptr) *skipped = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(reply);
    // The status decides first: a service that has no list may send anything
    // after it.
    if (bytes == nullptr || bytes_read < 4) return LEGACY_PIPE_REPLY_NO_LIST;
    if (read_i32_le(bytes) != 1) return LEGACY_PIPE_REPLY_NO_LIST;
    if (bytes_read < LEGACY_PIPE_HEADER_SIZE || bytes_read > LEGACY_PIPE_REPLY_SIZE) return LEGACY_PIPE_REPLY_BAD_SIZE;
    const int32_t count = read_i32_le(bytes + 4);
    // The count is checked before any arithmetic, and the size is compared
    // in 64 bits: no count can make a short reply look whole.
    if (count < 0 || uint32_t(count) > LEGACY_PIPE_MAX_NAMES) return LEGACY_PIPE_REPLY_BAD_SIZE;
    if (bytes_read != uint64_t(count) * LEGACY_PIPE_NAME_FIELD_SIZE + LEGACY_PIPE_HEADER_SIZE)
        return LEGACY_PIPE_REPLY_BAD_SIZE;
    for (int32_t i = 0; i < count; ++i) {
        const char* field =
            reinterpret_cast<const char*>(bytes + LEGACY_PIPE_HEADER_SIZE + size_t(i) * LEGACY_PIPE_NAME_FIELD_SIZE);
        if (memchr(field, '\0', LEGACY_PIPE_NAME_FIELD_SIZE) == nullptr) {
            if (skipped != nullptr) ++*skipped;
            continue;
        }
        if (receiver != nullptr) receiver(field, user_data);
    }
    return LEGACY_PIPE_REPLY_LISTED;
}
