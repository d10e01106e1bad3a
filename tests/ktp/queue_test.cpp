/* The output queue and the input queue's reassembly of packets. */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "etp.h"
#include "wire.h"

using wire::Bytes;

namespace {

TEST(OutputQueue, InitRefusesSizesThatCannotHoldAPacket) {
    uint8_t mem[64];
    // Sizes 0 to 23 and 25 must be refused; 24 and every size from 26 up are accepted. Each size
    // starts from a record filled with 0xAB, so the zero check below catches a refusal that leaves
    // stale bytes behind.
    for (uint32_t size = 0; size <= 26; ++size) {
        etp_opq_t q;
        memset(&q, 0xAB, sizeof q);
        bool ok = size >= 24 && size != 25;
        EXPECT_EQ(ok ? 0 : -1, etp_opq_init(&q, mem, size)) << size;
        if (!ok) {
            etp_opq_t zero{};
            EXPECT_EQ(0, memcmp(&zero, &q, sizeof q)) << "record zeroed for size " << size;
        }
    }
    // Accepted sizes can still be unusable: 24 bytes take only the header, and 26 add just the
    // 2-byte prefix, so the first field write fails in both.
    etp_opq_t q;
    ASSERT_EQ(0, etp_opq_init(&q, mem, 24));
    EXPECT_EQ(-1, etp_opq_write_u32(&q, 1)) << "24 bytes hold only a header";
    ASSERT_EQ(0, etp_opq_init(&q, mem, 26));
    EXPECT_EQ(-1, etp_opq_write_u32(&q, 1)) << "26 bytes hold no field";
    uint32_t len = 1;
    // With nothing written, the reported payload length is 0 and no bare prefix is counted.
    ASSERT_EQ(0, etp_opq_payload_len(&q, &len));
    EXPECT_EQ(0u, len);
}

TEST(OutputQueue, BuildsAPacketInOrder) {
    uint8_t mem[64];
    // The buffer is prefilled with 0xEE so any byte the queue skips shows up in the final
    // comparison.
    memset(mem, 0xEE, sizeof mem);
    etp_opq_t q;
    ASSERT_EQ(0, etp_opq_init(&q, mem, sizeof mem));
    // A blob written with a null pointer and length 3 is expected to put down only the blob's
    // field head. The following write_mem supplies the three bytes, and the whole must equal a
    // wire blob of "abc".
    ASSERT_EQ(0, etp_opq_write_blob(&q, nullptr, 3));
    ASSERT_EQ(0, etp_opq_write_mem(&q, "abc", 3));
    uint32_t len;
    ASSERT_EQ(0, etp_opq_payload_len(&q, &len));
    // The 2-byte prefix, the 9-byte blob head and the 3 data bytes give 14.
    EXPECT_EQ(2u + 9 + 3, len);
    etp_header_t h{0x52, 5, 0, 1700, 0, len};
    ASSERT_EQ(0, etp_opq_write_header(&q, &h));
    // Writing the header twice must succeed and leave the same bytes, since it rewrites the fixed
    // first 24 bytes.
    ASSERT_EQ(0, etp_opq_write_header(&q, &h)) << "the header can be written again";
    wire::W fields;
    fields.blob({'a', 'b', 'c'});
    // The expected bytes are the 24-byte header followed by len payload bytes.
    EXPECT_EQ(wire::packet(wire::R, 5, 1700, fields), Bytes(mem, mem + 24 + len));
}

/* One completed packet as the input queue presents it. */
struct Seen {
    int result;
    etp_header_t header;
    Bytes payload; /* what follows the prefix */
    // Whether the payload sat in a heap block, taken before the release. The equality below
    // ignores it, because chunking decides it.
    bool heap;
    bool operator==(const Seen& o) const {
        return result == o.result && memcmp(&header, &o.header, sizeof header) == 0 && payload == o.payload;
    }
};

// Allocator hooks that count calls so tests can match allocations against releases.
struct Hooks {
    int allocations = 0;
    int releases = 0;
    size_t last_size = 0;
    // When set, alloc returns null without counting an allocation, but last_size still records the
    // request.
    bool fail = false;
    static void* alloc(void* user, size_t size) {
        auto* h = (Hooks*)user;
        h->last_size = size;
        if (h->fail) return nullptr;
        ++h->allocations;
        return malloc(size);
    }
    static void release(void* user, void* memory) {
        ++((Hooks*)user)->releases;
        free(memory);
    }
};

struct Feeder {
    etp_ipq_t q;
    Hooks hooks;
    std::vector<Seen> seen;
    // The default limit is far above the payload cap, so the queue's own cap is what applies
    // unless a test passes a smaller limit.
    explicit Feeder(uint32_t limit = 0x40000000u) {
        EXPECT_EQ(0, etp_ipq_init(&q, limit));
        EXPECT_EQ(0, etp_ipq_set_allocator(&q, Hooks::alloc, Hooks::release, &hooks));
    }
    ~Feeder() { etp_ipq_release(&q); }
    // Appends one chunk, then drains every result the queue can produce from it. The append is
    // asserted to succeed, which holds only if the previous chunk was fully consumed.
    void feed(const uint8_t* data, size_t n) {
        ASSERT_EQ(0, etp_ipq_append(&q, data, (uint32_t)n));
        for (;;) {
            int r = etp_ipq_process(&q);
            if (r == ETP_IPQ_NEED_DATA) break;
            // Every result other than NEED_DATA is recorded, including skipped and bad packets, so
            // a test can see each one exactly once.
            Seen s{r, {}, {}, q.heap_payload != nullptr};
            etp_ipq_header(&q, &s.header);
            // Only a complete packet has payload bytes to copy; they run from read_pos for unread
            // bytes, past the prefix.
            if (r == ETP_IPQ_PACKET)
                s.payload.assign(q.payload.data + q.payload.read_pos,
                                 q.payload.data + q.payload.read_pos + q.payload.unread);
            seen.push_back(s);
            // Releasing after each result frees any heap block, so the allocation and release
            // counts can be compared at the end.
            etp_ipq_release(&q);
        }
        // Nothing may stay unconsumed after draining, or the next append would be refused.
        EXPECT_EQ(0u, q.input_remaining);
    }
    void feed(const Bytes& b) { feed(b.data(), b.size()); }
};

// Deterministic bytes that vary with position and seed, e.g. seed 1 gives 1, 8, 15, ...
Bytes filler(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed + i * 7);
    return b;
}

/* Packets of every size class: header only, small, exactly inline, just
 * above inline, large; header-only packets right after payload packets. */
std::vector<Bytes> sample_packets() {
    std::vector<Bytes> p;
    p.push_back(wire::packet(wire::R, 1, 1010));
    p.push_back(wire::packet(wire::R, 2, 1700, wire::W().str("ET")));
    p.push_back(wire::packet(wire::N, 3, 1410));
    p.push_back(wire::packet(wire::S, 4, 1280, wire::W().raw(filler(1022, 1)))); /* payload 1,024 */
    p.push_back(wire::packet(wire::R, 5, 1020));
    p.push_back(wire::packet(wire::S, 6, 1281, wire::W().raw(filler(1023, 2)))); /* payload 1,025 */
    p.push_back(wire::packet(wire::R, 7, 1060));
    p.push_back(wire::packet(wire::S, 8, 1281, wire::W().raw(filler(5000, 3))));
    p.push_back(wire::packet(wire::R, 9, 1700, wire::W().str("tail")));
    return p;
}

// Builds what the queue should report for each packet by reading the 24-byte header as six
// big-endian words. The words are stored from kind onward, which relies on the header's six fields
// being consecutive 32-bit values.
std::vector<Seen> expected_for(const std::vector<Bytes>& packets) {
    std::vector<Seen> out;
    for (const Bytes& p : packets) {
        Seen s{ETP_IPQ_PACKET, {}, {}, false};
        uint32_t* w = &s.header.kind;
        for (int i = 0; i < 6; ++i)
            w[i] = (uint32_t)p[4 * i] << 24 | p[4 * i + 1] << 16 | p[4 * i + 2] << 8 | p[4 * i + 3];
        // The payload seen is everything after the header and the 2-byte prefix, so a 24-byte
        // header-only packet gives an empty payload.
        if (p.size() > 26) s.payload.assign(p.begin() + 26, p.end());
        out.push_back(s);
    }
    return out;
}

TEST(InputQueue, ReassemblyIsIndependentOfChunking) {
    auto packets = sample_packets();
    Bytes stream;
    for (const Bytes& p : packets) stream.insert(stream.end(), p.begin(), p.end());
    const auto expected = expected_for(packets);

    struct Mode {
        const char* name;
        std::function<void(Feeder&)> run;
        bool whole_payloads; /* every payload arrives in one chunk */
    };
    // A fixed seed makes the random chunk sizes the same on every run.
    std::mt19937 rng(12345);
    const Mode modes[] = {
        {"whole", [&](Feeder& f) { f.feed(stream); }, true},
        {"byte by byte",
         [&](Feeder& f) {
             for (uint8_t c : stream) f.feed(&c, 1);
         },
         false},
        {"random chunks",
         [&](Feeder& f) {
             size_t at = 0;
             std::uniform_int_distribution<size_t> len(1, 700);
             while (at < stream.size()) {
                 size_t n = std::min(len(rng), stream.size() - at);
                 // The chunk is destroyed after feed returns, so any bytes the queue keeps from it
                 // must have been copied by then.
                 Bytes chunk(stream.begin() + at, stream.begin() + at + n); /* the chunk's own memory */
                 f.feed(chunk);
                 at += n;
             }
         },
         false},
        {"two per chunk",
         [&](Feeder& f) {
             // Packets go in pairs, with the ninth sent alone, so some chunks end exactly on a
             // packet boundary.
             for (size_t i = 0; i < packets.size(); i += 2)
                 f.feed(i + 1 < packets.size() ? wire::cat({packets[i], packets[i + 1]}) : packets[i]);
         },
         true},
    };
    for (const auto& m : modes) {
        // A fresh Feeder per mode keeps allocation counts separate.
        Feeder f;
        m.run(f);
        ASSERT_EQ(expected.size(), f.seen.size()) << m.name;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(expected[i] == f.seen[i]) << m.name << " packet " << i;
        }
        /* A payload that arrives whole takes one block; one that arrives in
         * pieces grows into a few. Every block is given back. */
        if (m.whole_payloads) EXPECT_EQ(2, f.hooks.allocations) << m.name << ": only the payloads above 1,024 bytes";
        EXPECT_GE(f.hooks.allocations, 2) << m.name;
        EXPECT_EQ(f.hooks.allocations, f.hooks.releases) << m.name;
    }
}

TEST(InputQueue, InlineUpTo1024BytesThenOneExactBlock) {
    // The two sizes on either side of the inline limit; filler is 2 bytes shorter because the
    // prefix counts toward the payload.
    for (size_t payload : {1024u, 1025u}) {
        Feeder f;
        Bytes p = wire::packet(wire::S, 1, 1281, wire::W().raw(filler(payload - 2, 9)));
        ASSERT_EQ(0, etp_ipq_append(&f.q, p.data(), (uint32_t)p.size()));
        ASSERT_EQ(ETP_IPQ_PACKET, etp_ipq_process(&f.q));
        if (payload == 1024) {
            EXPECT_EQ(nullptr, f.q.heap_payload);
            EXPECT_EQ(0, f.hooks.allocations);
        } else {
            EXPECT_NE(nullptr, f.q.heap_payload);
            EXPECT_EQ(1, f.hooks.allocations);
            // The block is sized to the announced payload exactly, with no rounding up.
            EXPECT_EQ(1025u, f.hooks.last_size);
        }
        EXPECT_EQ(0, etp_ipq_release(&f.q));
        EXPECT_EQ(nullptr, f.q.heap_payload);
        EXPECT_EQ(payload == 1024 ? 0 : 1, f.hooks.releases);
    }
}

TEST(InputQueue, UnusablePacketsAreReportedOnceAndFramingHolds) {
    const Bytes next = wire::packet(wire::R, 77, 1700, wire::W().str("ok"));
    struct Case {
        const char* name;
        uint32_t limit;
        bool fail_alloc;
        Bytes bad;
        int result;
        int allocations;
    };
    // Byte 25 is the second prefix byte, right after the 24-byte header; setting it to 1 makes the
    // prefix nonzero.
    Bytes bad_prefix = wire::packet(wire::R, 1, 1700, wire::W().u32f(1));
    bad_prefix[25] = 1;
    // A header that announces a 1-byte payload cannot hold the 2-byte prefix, so it must be
    // rejected as a bad prefix.
    Bytes one_byte_payload = wire::W().u32(wire::R).u32(1).u32(0).u32(1700).u32(0).u32(1).u8(0).b;
    // Over the limit, a 602-byte payload against a limit of 512 is skipped without allocating. A
    // failed allocation is also skipped, with zero counted because the failing hook does not
    // count.
    const Case cases[] = {
        {"above the limit", 512, false, wire::packet(wire::S, 1, 1281, wire::W().raw(filler(600, 1))), ETP_IPQ_SKIPPED,
         0},
        {"allocation fails", 0x40000000u, true, wire::packet(wire::S, 1, 1281, wire::W().raw(filler(3000, 1))),
         ETP_IPQ_SKIPPED, 0},
        {"prefix not 0", 0x40000000u, false, bad_prefix, ETP_IPQ_BAD_PREFIX, 0},
        {"payload of one byte", 0x40000000u, false, one_byte_payload, ETP_IPQ_BAD_PREFIX, 0},
    };
    for (const auto& c : cases) {
        // Each case is fed byte by byte and then as one chunk larger than the stream, so the
        // result cannot depend on where chunks split.
        for (size_t chunk : {(size_t)1, (size_t)100000}) {
            Feeder f(c.limit);
            f.hooks.fail = c.fail_alloc;
            Bytes stream = wire::cat({c.bad, next});
            for (size_t at = 0; at < stream.size(); at += chunk) {
                Bytes part(stream.begin() + at, stream.begin() + std::min(stream.size(), at + chunk));
                f.feed(part);
            }
            ASSERT_EQ(2u, f.seen.size()) << c.name << " chunk " << chunk;
            EXPECT_EQ(c.result, f.seen[0].result) << c.name;
            EXPECT_EQ(ETP_IPQ_PACKET, f.seen[1].result) << c.name;
            // Recognising the following packet by its transaction id shows that the bad packet's
            // bytes were passed over exactly and framing was not lost.
            EXPECT_EQ(77u, f.seen[1].header.transaction_id) << c.name;
            EXPECT_EQ(c.allocations, f.hooks.allocations) << c.name;
        }
    }
}

/* A 24-byte header cannot make the host allocate more than the cap. */
TEST(InputQueue, PayloadIsCappedAt64MiB) {
    Feeder f;
    // The queue was initialised with a far larger limit, so the stored limit must have been
    // lowered to the cap.
    EXPECT_EQ(ETP_MAX_PAYLOAD, f.q.payload_limit);
    const uint32_t announced = ETP_MAX_PAYLOAD + 1;
    Bytes head = wire::W().u32(wire::S).u32(1).u32(0).u32(1281).u32(0).u32(announced).b;
    f.feed(head);
    EXPECT_EQ(0, f.hooks.allocations);
    Bytes zeros(1u << 20);
    uint32_t left = announced;
    // The announced payload is sent in 1 MiB pieces of zeros; the queue must consume and discard
    // every one without allocating.
    while (left > 0) {
        uint32_t n = std::min<uint32_t>(left, (uint32_t)zeros.size());
        f.feed(zeros.data(), n);
        left -= n;
    }
    f.feed(wire::packet(wire::R, 2, 1010));
    ASSERT_EQ(2u, f.seen.size());
    EXPECT_EQ(ETP_IPQ_SKIPPED, f.seen[0].result);
    EXPECT_EQ(ETP_IPQ_PACKET, f.seen[1].result);
    EXPECT_EQ(0, f.hooks.allocations);

    /* A header of 4 GiB is passed over without any allocation either. */
    Feeder g;
    // Only 8 of the 4 GiB announced bytes follow, so the queue must still be in its skipping state
    // afterwards.
    g.feed(wire::W().u32(wire::S).u32(1).u32(0).u32(1281).u32(0).u32(0xFFFFFFFFu).u64(0).b);
    EXPECT_EQ(0, g.hooks.allocations);
    EXPECT_EQ((uint32_t)ETP_IPQ_SKIP_PAYLOAD, g.q.state);
}

/* The payload memory follows the bytes that arrived, not the length a
 * header announces: a header of 64 MiB followed by a trickle pins no more
 * than twice what came, and the blocks grow geometrically, so a payload fed
 * in small pieces is copied only a few times. */
TEST(InputQueue, PayloadMemoryGrowsWithTheBytesThatArrived) {
    // Wraps Hooks to also record the largest single block requested.
    struct Sizes {
        Hooks base;
        size_t largest = 0;
        static void* alloc(void* user, size_t size) {
            auto* h = (Sizes*)user;
            if (size > h->largest) h->largest = size;
            return Hooks::alloc(&h->base, size);
        }
        static void release(void* user, void* memory) { Hooks::release(&((Sizes*)user)->base, memory); }
    };
    struct Case {
        const char* name;
        uint32_t announced;
        uint32_t fed; /* payload bytes that arrive */
        uint32_t chunk;
    };
    const Case cases[] = {
        {"header alone", ETP_MAX_PAYLOAD, 0, 1},
        {"a trickle under a 64 MiB header", ETP_MAX_PAYLOAD, 3000, 7},
        {"1 MiB under a 64 MiB header", ETP_MAX_PAYLOAD, 1u << 20, 4096},
        {"a whole 200,000-byte payload in pieces", 200000, 200000, 1500},
    };
    for (const Case& c : cases) {
        etp_ipq_t q;
        Sizes sizes;
        ASSERT_EQ(0, etp_ipq_init(&q, 0x40000000u));
        ASSERT_EQ(0, etp_ipq_set_allocator(&q, Sizes::alloc, Sizes::release, &sizes));
        // A zero 2-byte prefix follows the header, so fed counts the prefix as payload and the
        // body carries fed minus 2 bytes.
        Bytes head = wire::W().u32(wire::S).u32(1).u32(0).u32(1281).u32(0).u32(c.announced).u16(0).b;
        Bytes body(c.fed > 2 ? c.fed - 2 : 0, 5);
        Bytes stream = wire::cat({head, body});
        int result = ETP_IPQ_NEED_DATA;
        for (size_t at = 0; at < stream.size(); at += c.chunk) {
            const uint32_t n = (uint32_t)std::min<size_t>(c.chunk, stream.size() - at);
            ASSERT_EQ(0, etp_ipq_append(&q, stream.data() + at, n));
            result = etp_ipq_process(&q);
            // Each chunk must be fully consumed before the next append, which the queue would
            // otherwise refuse.
            ASSERT_EQ(0u, q.input_remaining);
        }
        // Arrivals under 1,024 bytes are judged as 1,024, so a first block of up to 2,048 bytes is
        // allowed. For a trickle of 3,000 bytes, no block may exceed 6,000.
        const size_t arrived = std::max<size_t>(c.fed, 1024);
        EXPECT_LE(sizes.largest, 2 * arrived) << c.name;
        EXPECT_LE(sizes.base.allocations, 12) << c.name << ": grown geometrically";
        // Only when all announced bytes arrived is a packet complete; otherwise the last call
        // still asks for data.
        EXPECT_EQ(c.fed == c.announced ? ETP_IPQ_PACKET : ETP_IPQ_NEED_DATA, result) << c.name;
        if (result == ETP_IPQ_PACKET) {
            // The unread bytes plus the 2-byte prefix must add up to the announced length, e.g.
            // 200,000 = 199,998 + 2.
            EXPECT_EQ(c.announced, q.payload.unread + 2) << c.name << ": every byte kept, in place";
            EXPECT_EQ(0, memcmp(q.payload.data + q.payload.read_pos, body.data(), body.size())) << c.name;
        }
        EXPECT_EQ(0, etp_ipq_release(&q));
        EXPECT_EQ(sizes.base.allocations, sizes.base.releases) << c.name;
    }
}

TEST(InputQueue, ReleasingMidPacketDropsThatPacket) {
    Feeder f;
    // The packet is 24 header bytes plus a 3,002-byte payload, so 1,500 bytes stop inside the
    // payload, after the heap block has been taken.
    Bytes big = wire::packet(wire::S, 1, 1281, wire::W().raw(filler(3000, 5)));
    Bytes stream = wire::cat({big, wire::packet(wire::R, 2, 1010)});
    f.feed(stream.data(), 1500);
    EXPECT_EQ(1, f.hooks.allocations);
    // Releasing mid-packet frees the partial block. The rest of that packet then arrives and is
    // reported as skipped, not as a packet.
    ASSERT_EQ(0, etp_ipq_release(&f.q));
    EXPECT_EQ(1, f.hooks.releases);
    f.feed(stream.data() + 1500, stream.size() - 1500);
    ASSERT_EQ(2u, f.seen.size());
    EXPECT_EQ(ETP_IPQ_SKIPPED, f.seen[0].result);
    EXPECT_EQ(ETP_IPQ_PACKET, f.seen[1].result);
}

TEST(InputQueue, RefusesBadSetUp) {
    etp_ipq_t q;
    // A limit below 512 is refused.
    EXPECT_EQ(-1, etp_ipq_init(&q, 511));
    ASSERT_EQ(0, etp_ipq_init(&q, 512));
    // Both hook functions are required. A second installation is refused even with the same hooks.
    EXPECT_EQ(-1, etp_ipq_set_allocator(&q, Hooks::alloc, nullptr, nullptr));
    EXPECT_EQ(-1, etp_ipq_set_allocator(&q, nullptr, Hooks::release, nullptr));
    Hooks h;
    EXPECT_EQ(0, etp_ipq_set_allocator(&q, Hooks::alloc, Hooks::release, &h));
    EXPECT_EQ(-1, etp_ipq_set_allocator(&q, Hooks::alloc, Hooks::release, &h)) << "already installed";
    uint8_t bytes[4] = {};
    ASSERT_EQ(0, etp_ipq_append(&q, bytes, 4));
    // Append refuses new bytes while earlier ones are still unconsumed.
    EXPECT_EQ(-1, etp_ipq_append(&q, bytes, 4)) << "the first bytes are not consumed yet";
    // Processing consumes the 4 bytes into the unfinished header and asks for more, after which
    // append is accepted again.
    EXPECT_EQ(ETP_IPQ_NEED_DATA, etp_ipq_process(&q));
    EXPECT_EQ(0, etp_ipq_append(&q, bytes, 4));
    EXPECT_EQ(0, etp_init());
    EXPECT_EQ(0, etp_exit());
    EXPECT_STREQ("Mar  8 2018", etp_get_version());
}

}  // namespace
