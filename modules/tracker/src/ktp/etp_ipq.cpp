#include <cstdlib>
#include <cstring>

#include "etp.h"

namespace {

void give_back(etp_ipq_t* q) {
    if (!q->heap_payload) return;
    if (q->release)
        q->release(q->hook_user, q->heap_payload);
    else
        free(q->heap_payload);
    q->heap_payload = nullptr;
}

uint32_t take_input(etp_ipq_t* q, uint32_t wanted) {
    uint32_t n = q->input_remaining < wanted ? q->input_remaining : wanted;
    q->input += n;
    q->input_remaining -= n;
    return n;
}

/* Drops the payload of the current packet while keeping the framing. */
void start_skipping(etp_ipq_t* q, uint32_t already) {
    q->skipped = already;
    q->state = ETP_IPQ_SKIP_PAYLOAD;
}

/* The header is complete: decode it and decide where the payload goes.
 * Returns ETP_IPQ_PACKET for a header-only packet, else -1 (go on). */
int header_done(etp_ipq_t* q) {
    uint32_t* words[6] = {&q->kind, &q->transaction_id, &q->reserved, &q->operation_id, &q->status, &q->payload_length};
    for (uint32_t* w : words) sbuff_read_u32(&q->header_buffer, w);
    q->prefix = 0;
    /* Nothing of an earlier packet may be read through the payload buffer. */
    sbuff_init_wr(&q->payload, q->inline_area, 0);
    uint32_t length = q->payload_length;
    if (length == 0) {
        q->state = ETP_IPQ_AWAIT_HEADER;
        return ETP_IPQ_PACKET;
    }
    if (length > q->payload_limit) {
        start_skipping(q, 0);
        return -1;
    }
    /* Every payload starts in the inline area and moves to memory of its
     * own only as its bytes arrive (grow_payload): a header alone, whatever
     * length it announces, pins nothing. */
    sbuff_init_wr(&q->payload, q->inline_area, ETP_INLINE_SIZE);
    q->state = ETP_IPQ_READ_PAYLOAD;
    return -1;
}

/* Makes room for `needed` payload bytes of the current packet: at least
 * twice the room there was, never more than the packet's length, so a
 * payload that arrives in small pieces is copied a logarithmic number of
 * times. The bytes received so far move to the new block. Returns -1 when
 * no memory was given. */
int grow_payload(etp_ipq_t* q, uint32_t needed) {
    uint32_t room = q->payload.capacity;
    uint32_t grown = room > q->payload_length / 2 ? q->payload_length : room * 2;
    if (grown < needed) grown = needed;
    void* block = q->allocate ? q->allocate(q->hook_user, grown) : malloc(grown);
    if (!block) return -1;
    const uint8_t* received = q->payload.data;
    const uint32_t count = q->payload.write_pos;
    uint8_t* old_heap = q->heap_payload;
    sbuff_init_wr(&q->payload, block, grown);
    sbuff_write_data(&q->payload, received, count);
    q->heap_payload = (uint8_t*)block;
    if (old_heap) {
        if (q->release)
            q->release(q->hook_user, old_heap);
        else
            free(old_heap);
    }
    return 0;
}

}  // namespace

extern "C" {

int etp_ipq_init(etp_ipq_t* q, uint32_t payload_limit) {
    if (!q || payload_limit < ETP_MIN_PAYLOAD_LIMIT) return -1;
    memset(q, 0, sizeof *q);
    q->payload_limit = payload_limit < ETP_MAX_PAYLOAD ? payload_limit : ETP_MAX_PAYLOAD;
    sbuff_init_wr(&q->payload, q->inline_area, 0);
    return 0;
}

int etp_ipq_set_allocator(etp_ipq_t* q, etp_alloc_fn allocate, etp_free_fn release, void* user) {
    if (!q || !allocate || !release || q->allocate || q->release || q->heap_payload) return -1;
    q->allocate = allocate;
    q->release = release;
    q->hook_user = user;
    return 0;
}

int etp_ipq_append(etp_ipq_t* q, const void* bytes, uint32_t n) {
    /* Unconsumed bytes would be lost: the caller must drain first. */
    if (!q || (n && !bytes) || q->input_remaining) return -1;
    q->input = (const uint8_t*)bytes;
    q->input_remaining = n;
    return 0;
}

int etp_ipq_process(etp_ipq_t* q) {
    if (!q) return -1;
    while (q->input_remaining > 0) {
        switch (q->state) {
            case ETP_IPQ_AWAIT_HEADER:
                /* A new packet supersedes the previous one's payload. */
                give_back(q);
                sbuff_init_wr(&q->header_buffer, q->inline_area, ETP_HEADER_SIZE);
                q->state = ETP_IPQ_READ_HEADER;
                break;
            case ETP_IPQ_READ_HEADER: {
                const uint8_t* at = q->input;
                uint32_t n = take_input(q, q->header_buffer.free_space);
                sbuff_write_data(&q->header_buffer, at, n);
                if (q->header_buffer.free_space == 0 && header_done(q) == ETP_IPQ_PACKET) return ETP_IPQ_PACKET;
                break;
            }
            case ETP_IPQ_READ_PAYLOAD: {
                const uint32_t missing = q->payload_length - q->payload.write_pos;
                const uint32_t arrived = q->input_remaining < missing ? q->input_remaining : missing;
                if (arrived > q->payload.free_space && grow_payload(q, q->payload.write_pos + arrived)) {
                    /* No memory: the packet is passed over like an oversized one. */
                    const uint32_t received = q->payload.write_pos;
                    give_back(q);
                    sbuff_init_wr(&q->payload, q->inline_area, 0);
                    start_skipping(q, received);
                    break;
                }
                const uint8_t* at = q->input;
                uint32_t n = take_input(q, arrived);
                sbuff_write_data(&q->payload, at, n);
                if (q->payload.write_pos == q->payload_length) {
                    q->state = ETP_IPQ_AWAIT_HEADER;
                    uint16_t prefix = 0xFFFF;
                    int bad = sbuff_read_u16(&q->payload, &prefix);
                    q->prefix = prefix;
                    return (bad || prefix != 0) ? ETP_IPQ_BAD_PREFIX : ETP_IPQ_PACKET;
                }
                break;
            }
            case ETP_IPQ_SKIP_PAYLOAD:
                q->skipped += take_input(q, q->payload_length - q->skipped);
                if (q->skipped == q->payload_length) {
                    q->state = ETP_IPQ_AWAIT_HEADER;
                    return ETP_IPQ_SKIPPED;
                }
                break;
            default: return -1;
        }
    }
    return ETP_IPQ_NEED_DATA;
}

int etp_ipq_release(etp_ipq_t* q) {
    if (!q) return -1;
    if (!q->heap_payload) return 0;
    bool assembling = q->state == ETP_IPQ_READ_PAYLOAD;
    uint32_t received = q->payload.write_pos;
    give_back(q);
    sbuff_init_wr(&q->payload, q->inline_area, 0);
    /* Memory taken from a packet still being assembled: pass the rest of
     * that packet over instead of writing into released memory. */
    if (assembling) start_skipping(q, received);
    return 0;
}

int etp_ipq_header(const etp_ipq_t* q, etp_header_t* h) {
    if (!q || !h) return -1;
    h->kind = q->kind;
    h->transaction_id = q->transaction_id;
    h->reserved = q->reserved;
    h->operation_id = q->operation_id;
    h->status = q->status;
    h->payload_length = q->payload_length;
    return 0;
}

}  // extern "C"
