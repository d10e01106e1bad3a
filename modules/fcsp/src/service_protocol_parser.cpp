// Reassembly of frames from the bytes of a stream connection.

#include "service_protocol_internal.h"

#include <cstdint>
#include <cstring>

namespace {

// Drops everything buffered: after bad data there is no telling where the next
// frame starts, so the owner renews the connection.
fcsp_error_t invalid_data(fcsp_context_t* c, int line) {
    std::memset(c->reassembly, 0, c->reassembly_capacity);
    c->reassembly_fill = 0;
    fcsp_log_failure(c, __FILE__, line, FCSP_ERROR_INVALID_DATA, "fcsp_parse_message");
    return FCSP_ERROR_INVALID_DATA;
}

// Moves the unconsumed bytes from offset to the start of the buffer.
void consume(fcsp_context_t* c, size_t offset) {
    if (offset == 0) return;
    std::memmove(c->reassembly, c->reassembly + offset, c->reassembly_fill - offset);
    c->reassembly_fill -= offset;
}

bool append(fcsp_context_t* c, const void* data, size_t size) {
    if (size > SIZE_MAX / 2 - c->reassembly_fill) return false;
    const size_t need = c->reassembly_fill + size;
    if (c->reassembly_capacity < need) {
        size_t capacity = 2 * c->reassembly_capacity;
        if (capacity < need) capacity = need;
        uint8_t* grown = static_cast<uint8_t*>(fcsp_alloc(c, capacity));
        if (!grown) return false;
        std::memcpy(grown, c->reassembly, c->reassembly_fill);
        fcsp_free(c, c->reassembly);
        c->reassembly = grown;
        c->reassembly_capacity = capacity;
    }
    std::memcpy(c->reassembly + c->reassembly_fill, data, size);
    c->reassembly_fill = need;
    return true;
}

}  // namespace

fcsp_error_t fcsp_parse_message(fcsp_context_t* c, const void* data, size_t size, fcsp_message_handler_t handler,
                                void* user_data) {
    if (!c) return FCSP_ERROR_INVALID_PARAMETER;
    if (!data || size == 0 || !handler || !c->reassembly) {
        FCSP_LOG(c, FCSP_ERROR_INVALID_PARAMETER);
        return FCSP_ERROR_INVALID_PARAMETER;
    }
    if (!append(c, data, size)) return invalid_data(c, __LINE__);

    fcsp_error_t result = FCSP_ERROR_NEED_MORE_DATA;
    size_t offset = 0;
    while (c->reassembly_fill - offset > FCSP_FRAME_HEADER_SIZE) {
        const uint8_t* frame = c->reassembly + offset;
        if (fcsp_read_le32(frame) != FCSP_FRAME_MAGIC) return invalid_data(c, __LINE__);
        const uint32_t length = fcsp_read_le32(frame + 4);
        if (fcsp_read_le32(frame + 8) != (length ^ FCSP_FRAME_MAGIC)) return invalid_data(c, __LINE__);
        // A negative or oversized length is garbage, not a frame to wait for.
        if ((int32_t)length < 0 || length > FCSP_MAX_PAYLOAD_SIZE) return invalid_data(c, __LINE__);
        if (c->reassembly_fill - offset < (size_t)length + FCSP_FRAME_HEADER_SIZE) {
            consume(c, offset);
            FCSP_LOG(c, FCSP_ERROR_NEED_MORE_DATA);
            return FCSP_ERROR_NEED_MORE_DATA;
        }
        // The readers need the payload 4-byte aligned; a frame behind one whose
        // length is not a multiple of 4 is moved to the start first.
        if (reinterpret_cast<uintptr_t>(frame + FCSP_FRAME_HEADER_SIZE) % 4 != 0) {
            consume(c, offset);
            offset = 0;
            frame = c->reassembly;
        }
        if (fcsp_decode_payload(c, frame + FCSP_FRAME_HEADER_SIZE, length, handler, user_data) != FCSP_ERROR_NO_ERROR)
            return invalid_data(c, __LINE__);
        offset += (size_t)length + FCSP_FRAME_HEADER_SIZE;
        if (offset == c->reassembly_fill) result = FCSP_ERROR_NO_ERROR;
    }
    consume(c, offset);
    return result;
}
