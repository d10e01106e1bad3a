/*
 * Lays out an outgoing packet in one caller-supplied buffer: header bytes first, then a u16 prefix
 * that stays 0, then the payload. etp_opq_init splits the buffer into a header writer and a
 * payload writer. etp_opq_write_header and the payload writers (etp_opq_write_mem and the short
 * forms) then fill them in either order, and etp_opq_payload_len reports how many bytes follow the
 * header.
 */
#include <cstring>

#include "etp.h"

extern "C" {

int etp_init(void) { return 0; }
int etp_exit(void) { return 0; }
const char* etp_get_version(void) { return "Mar  8 2018"; }

int etp_opq_init(etp_opq_t* q, void* buffer, uint32_t size) {
    if (!q) return -1;
    // A buffer of exactly the header size is accepted with no payload room; one byte more is
    // refused because it cannot hold the 2-byte prefix. On refusal the queue is zeroed, so a later
    // etp_opq_write_header fails on the null header data.
    if (!buffer || size < ETP_HEADER_SIZE || size == ETP_HEADER_SIZE + 1) {
        memset(q, 0, sizeof *q);
        return -1;
    }
    uint8_t* bytes = (uint8_t*)buffer;
    memset(bytes, 0, ETP_HEADER_SIZE);
    if (size > ETP_HEADER_SIZE + 1) {
        bytes[24] = 0; /* the u16 prefix, always 0 */
        bytes[25] = 0;
        sbuff_init_wr(&q->payload, bytes + ETP_HEADER_SIZE + ETP_PREFIX_SIZE, size - ETP_HEADER_SIZE - ETP_PREFIX_SIZE);
    } else {
        sbuff_init_wr(&q->payload, bytes + ETP_HEADER_SIZE, 0);
    }
    sbuff_init_wr(&q->header, bytes, ETP_HEADER_SIZE);
    return 0;
}

int etp_opq_payload_len(const etp_opq_t* q, uint32_t* length) {
    if (!q || !length) return -1;
    // The prefix is counted only once payload bytes exist: 10 bytes written reports 12, none
    // reports 0.
    uint32_t written = q->payload.write_pos;
    *length = written ? written + ETP_PREFIX_SIZE : 0;
    return 0;
}

int etp_opq_write_header(etp_opq_t* q, const etp_header_t* h) {
    if (!q || !h || !q->header.data) return -1;
    /* Reopened each time, so the header can be rewritten. */
    sbuff_t b;
    // A fresh writer at the start of the header area lets a second call overwrite the header
    // instead of failing on a full buffer.
    sbuff_init_wr(&b, q->header.data, ETP_HEADER_SIZE);
    const uint32_t words[6] = {h->kind, h->transaction_id, h->reserved, h->operation_id, h->status, h->payload_length};
    for (uint32_t w : words)
        if (sbuff_write_u32(&b, w)) return -1;
    // The queue's header writer is replaced only after all six words fit.
    q->header = b;
    return 0;
}

int etp_opq_write_mem(etp_opq_t* q, const void* bytes, uint32_t n) {
    return q ? sbuff_write_data(&q->payload, bytes, n) : -1;
}

}  // extern "C"
