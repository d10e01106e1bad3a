/* Stream rows, framing through the parser, and the parser's own checks. */
#include <functional>
#include <random>

#include "parser_fixture.h"

using wire::Bytes;
using wire::W;

namespace {

/* Column values by the kind the protocol gives them. */
enum Kind {
    S64,
    S32,
    U32,
    F16,
    P2,
    P3,
    P3F,
    BLOB,
    SKIPPED_U32,
    SKIPPED_NODE,
    MARK
};

void encode(W& w, Kind k, uint32_t id) {
    switch (k) {
        // For id 1, the only S64 id used in streams(), this writes -1000000007; check() recomputes
        // the same expression from column_id, so the two switches must stay in step.
        case S64: w.s64f(-(int64_t)id * 1000000007LL); break;
        case S32: w.s32f(-(int32_t)id); break;
        case U32:
        case SKIPPED_U32:
        // MARK goes on the wire like a u32 (column 6 gives 18), yet check() expects the decoded
        // column to be type 2 holding 1, so the value seen comes from the parser's step and not
        // from the payload.
        case MARK: w.u32f(id * 3); break;
        // id + 0.5 for ids up to 13 has few enough significant bits to survive half precision
        // exactly, which lets check() compare with EXPECT_EQ instead of a tolerance.
        case F16: w.f16(id + 0.5); break;
        case P2: w.point2d(id, -0.5); break;
        case P3: w.point3d(id, 0.25, -(double)id); break;
        case P3F: w.point3df(id, 0.5, -1); break;
        // A blob of id bytes, each equal to id: column 5 gives five bytes of 5.
        case BLOB: w.blob(Bytes(id, (uint8_t)id)); break;
        // A nested node with two children that no step decodes; the parser must step over the
        // whole node, and check() expects the column left with type 0.
        case SKIPPED_NODE: w.prolog(4321, 2).str("skip me").point3d(1, 2, 3); break;
    }
}

// Asserts the decoded type and payload for each kind by recomputing encode()'s values from the
// column id. ASSERT_EQ returns from this void helper on a size mismatch, so the blob byte read
// below never runs past a wrong size.
void check(const ktp_column_t& c, Kind k) {
    const uint32_t id = c.column_id;
    const ktp_scalar_t& d = c.value.data;
    switch (k) {
        case S64:
            EXPECT_EQ(4u, c.value.type);
            EXPECT_EQ(-(int64_t)id * 1000000007LL, d.s64);
            break;
        case S32:
            EXPECT_EQ(2u, c.value.type);
            EXPECT_EQ(-(int32_t)id, d.s32);
            break;
        case U32:
            EXPECT_EQ(1u, c.value.type);
            EXPECT_EQ(id * 3, d.u32);
            break;
        case F16:
            EXPECT_EQ(5u, c.value.type);
            EXPECT_EQ(id + 0.5f, d.f32);
            break;
        case P2:
            EXPECT_EQ(9u, c.value.type);
            EXPECT_EQ((float)id, d.point2d.x);
            EXPECT_EQ(-0.5f, d.point2d.y);
            break;
        case P3:
            EXPECT_EQ(10u, c.value.type);
            EXPECT_EQ((float)id, d.point3d.x);
            EXPECT_EQ(0.25f, d.point3d.y);
            EXPECT_EQ(-(float)id, d.point3d.z);
            break;
        case P3F:
            EXPECT_EQ(10u, c.value.type);
            EXPECT_EQ((float)id, d.point3d.x);
            EXPECT_EQ(-1.0f, d.point3d.z);
            break;
        case BLOB:
            EXPECT_EQ(13u, c.value.type);
            ASSERT_EQ(id, d.blob.size);
            // An empty blob (id 0) has no last byte to read.
            if (id) {
                EXPECT_EQ((uint8_t)id, d.blob.data[id - 1]);
            }
            break;
        case SKIPPED_U32:
        case SKIPPED_NODE: EXPECT_EQ(0u, c.value.type); break;
        case MARK:
            EXPECT_EQ(2u, c.value.type);
            EXPECT_EQ(1, d.s32);
            break;
    }
}

// device_id goes into the packet header, index is the stream number the package must report, and
// columns list ids and kinds in wire order.
struct StreamCase {
    const char* name;
    uint32_t device_id;
    uint32_t index;
    std::vector<std::pair<uint32_t, Kind>> columns;
};

/* Every column id each stream decodes, with unknown ones mixed in. */
const std::vector<StreamCase>& streams() {
    // Built once on first call; tests index into it by position, so the gaze entry must stay
    // first.
    static const std::vector<StreamCase> s = {
        {"gaze", 1280, 1, {{1, S64},           {2, P3},    {3, P3},           {4, P3},           {5, P2},
                           {6, F16},           {7, U32},   {8, P3},           {9, P3},           {10, P3},
                           {11, P2},           {12, F16},  {13, U32},         {14, U32},         {15, SKIPPED_U32},
                           {16, SKIPPED_NODE}, {17, U32},  {18, SKIPPED_U32}, {19, SKIPPED_U32}, {20, U32},
                           {21, U32},          {22, U32},  {23, P3},          {24, P3},          {25, SKIPPED_NODE},
                           {26, SKIPPED_U32},  {27, U32},  {28, P2},          {29, SKIPPED_U32}, {100, P3},
                           {101, SKIPPED_U32}, {102, P3},  {103, U32},        {104, P3},         {105, SKIPPED_NODE},
                           {106, P3},          {107, U32}, {108, SKIPPED_U32}}},
        /* Ids past those the step keeps a table for. */
        {"gaze, high column ids",
         1280,
         1,
         {{127, SKIPPED_U32},
          {1, S64},
          {128, SKIPPED_NODE},
          {4096, SKIPPED_U32},
          {0xFFFFFFFF, SKIPPED_U32},
          {107, U32}}},
        {"eye image",
         1281,
         2,
         {{1, S64}, {2, U32}, {3, U32}, {4, U32}, {9, SKIPPED_NODE}, {5, BLOB}, {6, SKIPPED_U32}}},
        {"clean infrared", 1282, 3, {{1, S64}, {2, U32}, {3, U32}, {4, U32}, {5, BLOB}, {6, MARK}, {7, SKIPPED_U32}}},
        {"user presence", 1284, 5, {{1, S64}, {2, S32}, {3, SKIPPED_U32}}},
        {"wearable", 1285, 6, {{0, SKIPPED_U32}, {1, S64},  {2, P3F},  {3, U32},           {4, P3F},
                               {5, U32},         {6, F16},  {7, F16},  {8, P3F},           {9, U32},
                               {10, P3F},        {11, U32}, {12, F16}, {13, F16},          {14, U32},
                               {15, U32},        {16, P2},  {17, P2},  {18, SKIPPED_NODE}, {40, SKIPPED_U32}}},
        {"custom binary", 6000, 8, {{2, SKIPPED_U32}, {1, BLOB}, {3, SKIPPED_NODE}}},
        {"diagnostics image",
         1286,
         9,
         {{1, S64}, {2, U32}, {3, U32}, {4, U32}, {5, U32}, {6, U32}, {7, BLOB}, {8, SKIPPED_NODE}}},
        {"digital sync port", 1287, 10, {{1, S64}, {2, U32}, {3, U32}, {4, SKIPPED_U32}}},
    };
    return s;
}

// Each column is written as its id followed by a value derived from that id, so the decoded column
// can be checked without any other record. tid defaults to 0 for tests that do not compare
// transaction ids.
Bytes row_packet(uint32_t device_id, const std::vector<std::pair<uint32_t, Kind>>& columns, uint32_t tid = 0) {
    W w;
    w.row((uint32_t)columns.size());
    for (const auto& c : columns) {
        w.column(c.first);
        encode(w, c.second, c.first);
    }
    return wire::packet(wire::S, tid, device_id, w);
}

using StreamParse = ParserFixture;

TEST_F(StreamParse, EveryStreamStepDecodesItsColumns) {
    for (const auto& s : streams()) {
        ktp_package_t p{};
        // parse_first both feeds the bytes and takes the first package; s.name tags any failure
        // with the stream it came from.
        ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, parse_first(row_packet(s.device_id, s.columns), &p)) << s.name;
        EXPECT_EQ(3, p.kind);
        EXPECT_EQ(s.index, p.stream) << s.name;
        ASSERT_EQ(1, p.value_count);
        ASSERT_EQ(16u, p.values[0].type);
        ASSERT_EQ(s.columns.size(), p.values[0].data.row.count) << s.name;
        for (size_t i = 0; i < s.columns.size(); ++i) {
            const ktp_column_t& c = p.values[0].data.row.columns[i];
            EXPECT_EQ(s.columns[i].first, c.column_id) << s.name;
            // Set after the id check so that only failures inside check() carry the stream and
            // column in their trace.
            SCOPED_TRACE(std::string(s.name) + " column " + std::to_string(c.column_id));
            check(c, s.columns[i].second);
        }
        // A second parse with nothing left must ask for data, showing one row packet yields
        // exactly one package.
        EXPECT_EQ(KTP_PARSER_ERROR_NEED_MORE_DATA, ktp_parser_parse(parser, &p));
    }
    // Skipped and unknown columns are passed over without writing any log line.
    EXPECT_TRUE(log.empty());
}

/* A full gaze row (every decoded id and more) fits the value area the
 * tracker's 8,192 bytes leave. */
TEST_F(StreamParse, FullGazeRowFitsTrackerMemory) {
    // The gaze list holds 38 columns, so ids 200 to 225 are added as skipped nodes to reach 64.
    std::vector<std::pair<uint32_t, Kind>> cols = streams()[0].columns;
    for (uint32_t id = 200; cols.size() < 64; ++id) cols.push_back({id, SKIPPED_NODE});
    ktp_package_t p{};
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, parse_first(row_packet(1280, cols), &p));
    EXPECT_EQ(64u, p.values[0].data.row.count);
    // At 32 bytes, 64 column entries take 2,048 bytes of the value area.
    EXPECT_LE(sizeof(ktp_column_t), 32u) << "row entries stay compact";
}

TEST_F(StreamParse, RowLimits) {
    ktp_package_t p{};
    // A row with zero columns is still a valid package with one row value.
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, parse_first(row_packet(1280, {}), &p));
    ASSERT_EQ(1, p.value_count);
    EXPECT_EQ(0u, p.values[0].data.row.count);
    // Drains the parser so that the next parse_first starts from empty.
    ktp_parser_parse(parser, &p);

    /* More columns than the value area holds: refused before decoding. */
    std::vector<std::pair<uint32_t, Kind>> many(4095, {15, SKIPPED_U32});
    // 4,095 columns exceed the value area, so the gaze step fails with BUFFER_TOO_SMALL and logs
    // its own name.
    EXPECT_EQ(KTP_PARSER_ERROR_BUFFER_TOO_SMALL, parse_first(row_packet(1280, many), &p));
    EXPECT_TRUE(logged("in function \"parse_gazedata\""));
    ktp_parser_parse(parser, &p);

    /* Streams only named in stream-type lists produce a package without
     * values; ids outside the table fail. */
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, parse_first(row_packet(1283, {{1, S64}}), &p));
    // Device 1283 maps to stream 4 but yields no values, while 1288 has no entry and fails in the
    // subscription step.
    EXPECT_EQ(4u, p.stream);
    EXPECT_EQ(0, p.value_count);
    ktp_parser_parse(parser, &p);
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, parse_first(row_packet(1288, {{1, S64}}), &p));
    EXPECT_TRUE(logged("in function \"parse_subscription\""));
    ktp_parser_parse(parser, &p);
}

// Each bad packet (tid 1) is followed by a good digital sync port packet (tid 2), so the test
// shows that a type error drops only its own packet and the parser carries on at the next one.
TEST_F(StreamParse, WrongColumnTypeFailsOnlyThatPacket) {
    struct Case {
        const char* name;
        uint32_t device_id;
        std::vector<std::pair<uint32_t, Kind>> columns;
        const char* step;
    };
    const Case cases[] = {
        {"gaze origin as u32", 1280, {{1, S64}, {2, U32}}, "parse_gazedata"},
        {"gaze time stamp as s32", 1280, {{1, S32}}, "parse_gazedata"},
        {"wearable origin as a double-precision point", 1285, {{2, P3}}, "parse_wearable"},
        {"image pixels as u32", 1281, {{5, U32}}, "parse_image"},
        {"presence as u32", 1284, {{2, U32}}, "parse_presence"},
        {"diagnostics pixels as a point", 1286, {{7, P3}}, "parse_diagnostics_image"},
        {"custom data as u32", 6000, {{1, U32}}, "parse_custom_binary"},
    };
    for (const auto& c : cases) {
        log.clear();
        // The trailing packet's column 3 is a u32, which that stream's table accepts.
        Bytes bytes = wire::cat({row_packet(c.device_id, c.columns, 1), row_packet(1287, {{1, S64}, {3, U32}}, 2)});
        held = bytes;
        ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_parser_add_data(parser, held.data(), (uint32_t)held.size()));
        ktp_package_t p{};
        // The failure is logged twice, once by the step named in the case and once by
        // ktp_parser_parse.
        EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, ktp_parser_parse(parser, &p)) << c.name;
        EXPECT_TRUE(logged(std::string("in function \"") + c.step + "\"")) << c.name;
        EXPECT_TRUE(logged("in function \"ktp_parser_parse\"")) << c.name;
        ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_parser_parse(parser, &p)) << c.name;
        EXPECT_EQ(2u, p.transaction_id);
        EXPECT_EQ(10u, p.stream);
        EXPECT_EQ(KTP_PARSER_ERROR_NEED_MORE_DATA, ktp_parser_parse(parser, &p));
    }
}

TEST_F(StreamParse, TruncatedRowsFail) {
    /* The row announces more columns than the payload carries, or a column
     * node is cut short. */
    W w;
    // Announces three columns but carries one.
    w.row(3).column(1).s64f(5);
    ktp_package_t p{};
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, parse_first(wire::packet(wire::S, 0, 1280, w), &p));
    ktp_parser_parse(parser, &p);
    W v;
    // A node prolog that claims two children, with no bytes after it.
    v.row(1).prolog(3001, 2);
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, parse_first(wire::packet(wire::S, 0, 1280, v), &p));
    ktp_parser_parse(parser, &p);
}

/* The same packets fed whole, byte by byte, in random chunks and two per
 * chunk give the same packages. */
TEST_F(StreamParse, ChunkingDoesNotChangePackages) {
    // Mixes S, R and N packets, and includes a 3,000-byte blob, so that framing is exercised
    // across packet kinds and sizes.
    std::vector<Bytes> packets = {
        row_packet(1280, streams()[0].columns, 1),
        wire::packet(wire::R, 2, 1010),
        row_packet(1281, {{1, S64}, {5, BLOB}}, 3),
        wire::packet(wire::N, 4, 1410),
        wire::packet(wire::R, 5, 1100, W().blob(Bytes(3000, 0x5A))),
        wire::packet(wire::N, 6, 1040),
        wire::packet(wire::R, 7, 1700, W().str("name")),
    };
    Bytes stream;
    for (const auto& pk : packets) stream.insert(stream.end(), pk.begin(), pk.end());

    /* A summary of each package that does not depend on where it lives. */
    auto summary = [](const ktp_package_t& p) {
        std::string s = std::to_string(p.transaction_id) + "/" + std::to_string(p.kind) + "/" +
                        std::to_string(p.stream) + "/" + std::to_string(p.value_count);
        if (p.kind == 6) s += "/n" + std::to_string(p.notification);
        for (int i = 0; i < p.value_count; ++i) {
            const ktp_value_t& v = p.values[i];
            s += "/t" + std::to_string(v.type);
            if (v.type == 7) s += v.data.text;
            // Reads the blob's first byte, so an empty blob value would not be valid here.
            if (v.type == 13) s += "b" + std::to_string(v.data.blob.size) + ":" + std::to_string(v.data.blob.data[0]);
            if (v.type == 16) {
                for (uint32_t c = 0; c < v.data.row.count; ++c) {
                    const ktp_column_t& col = v.data.row.columns[c];
                    // Appends the raw 64-bit view of each column's scalar union, which catches
                    // differences in any column type without a switch on the type.
                    s += "|" + std::to_string(col.column_id) + ":" + std::to_string(col.value.type) + ":" +
                         std::to_string(col.value.data.u64);
                }
            }
        }
        return s;
    };

    // Feeds each chunk and then parses until NEED_MORE_DATA, because the parser refuses new data
    // while buffered packets remain.
    auto run = [&](const std::vector<Bytes>& chunks) {
        std::vector<std::string> out;
        for (const Bytes& chunk : chunks) {
            EXPECT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_parser_add_data(parser, chunk.data(), (uint32_t)chunk.size()));
            for (;;) {
                ktp_package_t p{};
                ktp_parser_error_t e = ktp_parser_parse(parser, &p);
                if (e == KTP_PARSER_ERROR_NEED_MORE_DATA) break;
                EXPECT_EQ(KTP_PARSER_ERROR_NO_ERROR, e);
                out.push_back(summary(p));
            }
        }
        return out;
    };

    std::vector<Bytes> whole = {stream};
    std::vector<Bytes> bytes;
    for (uint8_t b : stream) bytes.push_back(Bytes{b});
    std::vector<Bytes> random;
    // A fixed seed keeps the chunk boundaries (1 to 900 bytes, the last one clipped) the same on
    // every run.
    std::mt19937 rng(7);
    for (size_t at = 0; at < stream.size();) {
        size_t n = std::min<size_t>(std::uniform_int_distribution<size_t>(1, 900)(rng), stream.size() - at);
        random.emplace_back(stream.begin() + at, stream.begin() + at + n);
        at += n;
    }
    std::vector<Bytes> pairs;
    // Seven packets give three pairs and one packet alone.
    for (size_t i = 0; i < packets.size(); i += 2)
        pairs.push_back(i + 1 < packets.size() ? wire::cat({packets[i], packets[i + 1]}) : packets[i]);

    // The whole-buffer run is the reference the other three runs must match, and it must yield one
    // summary per packet.
    const auto expected = run(whole);
    ASSERT_EQ(packets.size(), expected.size());
    EXPECT_EQ(expected, run(bytes));
    EXPECT_EQ(expected, run(random));
    EXPECT_EQ(expected, run(pairs));
    // Four runs each decode the 3,000-byte blob once, which gives at least four block allocations.
    EXPECT_GE(allocations, 4) << "the 3,000-byte blob used a block of its own each time";
}

TEST_F(StreamParse, AddingBeforeEverythingIsConsumedIsRefused) {
    Bytes two = wire::cat({wire::packet(wire::R, 1, 1010), wire::packet(wire::R, 2, 1020)});
    held = two;
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_parser_add_data(parser, held.data(), (uint32_t)held.size()));
    ktp_package_t p{};
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_parser_parse(parser, &p));
    EXPECT_EQ(1u, p.transaction_id);
    // The second packet is still buffered, so adding data is refused and logged, while the
    // buffered packet remains available.
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, ktp_parser_add_data(parser, held.data(), (uint32_t)held.size()));
    EXPECT_TRUE(logged("in function \"ktp_parser_add_data\""));
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_parser_parse(parser, &p));
    EXPECT_EQ(2u, p.transaction_id);
    EXPECT_EQ(KTP_PARSER_ERROR_NEED_MORE_DATA, ktp_parser_parse(parser, &p));
    // Once the parser has reported NEED_MORE_DATA, the same bytes are accepted again.
    EXPECT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_parser_add_data(parser, held.data(), (uint32_t)held.size()));
    while (ktp_parser_parse(parser, &p) != KTP_PARSER_ERROR_NEED_MORE_DATA) {
    }
}

/* Oversized packets, by the protocol's limit and by the payload cap, are
 * consumed and reported once; the next packet parses normally. */
TEST_F(StreamParse, OversizedPacketsAreSkipped) {
    // One size is just over the protocol's payload maximum and the other just over the parser's
    // payload cap; each must be skipped.
    for (uint32_t announced : {ETP_MAX_PAYLOAD + 1, KTP_PARSER_PAYLOAD_LIMIT + 1}) {
        log.clear();
        // A hand-built header whose last word announces the payload length, sent with no payload
        // yet.
        Bytes head = W().u32(wire::S).u32(1).u32(0).u32(1281).u32(0).u32(announced).b;
        std::vector<ktp_parser_error_t> results = parse_all(head);
        // A header alone yields no result, not even an error.
        EXPECT_TRUE(results.empty());
        // Static so that the 4 MiB zero buffer is made once and shared by both sizes.
        static Bytes zeros(4u << 20);
        uint32_t left = announced;
        // Streams the announced payload in 4 MiB pieces, draining after each, so that all results
        // from the skip are collected.
        while (left > 0) {
            uint32_t n = std::min<uint32_t>(left, (uint32_t)zeros.size());
            ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_parser_add_data(parser, zeros.data(), n));
            ktp_package_t p;
            ktp_parser_error_t e;
            while ((e = ktp_parser_parse(parser, &p)) != KTP_PARSER_ERROR_NEED_MORE_DATA) results.push_back(e);
            left -= n;
        }
        auto next = parse_all(wire::packet(wire::R, 2, 1700, W().str("ok")));
        // Exactly one error for the whole oversized payload, not one per chunk.
        ASSERT_EQ(1u, results.size()) << announced;
        EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, results[0]);
        ASSERT_EQ(1u, next.size());
        EXPECT_EQ(KTP_PARSER_ERROR_NO_ERROR, next[0]);
        // Skipping discards the payload without buffering it in an allocated block.
        EXPECT_EQ(0, allocations) << "nothing was allocated for the skipped payload";
    }
}

// A 2,000-byte blob needs one allocated block, which stays held while the package is in use and is
// released by the next parse call.
TEST_F(StreamParse, PayloadBlocksAreGivenBackBeforeTheNextPacket) {
    Bytes big = wire::packet(wire::R, 1, 1100, W().blob(Bytes(2000, 1)));
    ktp_package_t p{};
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, parse_first(big, &p));
    EXPECT_EQ(1, allocations);
    EXPECT_EQ(0, releases) << "the blob is still in use";
    EXPECT_EQ(2000u, p.values[0].data.blob.size);
    EXPECT_EQ(KTP_PARSER_ERROR_NEED_MORE_DATA, ktp_parser_parse(parser, &p));
    EXPECT_EQ(1, releases);
}

TEST(ParserSetUp, CreateRefusals) {
    // A static buffer aligned to 16 bytes, so that mem + 3 below is known to be misaligned.
    alignas(16) static uint8_t mem[8192];
    std::vector<std::string> lines;
    auto log = [](void* user, ktp_parser_log_level_t, const char* text) {
        ((std::vector<std::string>*)user)->push_back(text);
    };
    ktp_parser_t* parser = nullptr;
    // Null output pointer, null memory and memory one byte smaller than the parser struct are each
    // refused and logged once, three lines in all.
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN,
              ktp_parser_create(nullptr, mem, sizeof mem, log, &lines, nullptr, nullptr, nullptr));
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN,
              ktp_parser_create(&parser, nullptr, sizeof mem, log, &lines, nullptr, nullptr, nullptr));
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN,
              ktp_parser_create(&parser, mem, sizeof(ktp_parser_t) - 1, log, &lines, nullptr, nullptr, nullptr));
    EXPECT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("in function \"ktp_parser_create\""));
    // A refused create leaves the output pointer untouched.
    EXPECT_EQ(nullptr, parser);

    /* Misaligned memory still gives an aligned parser. */
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR,
              ktp_parser_create(&parser, mem + 3, 8000, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, (uintptr_t)parser % alignof(ktp_parser_t));
    EXPECT_EQ(0u, (uintptr_t)parser->value_area % alignof(ktp_value_t));
    // Alignment padding comes out of the given 8,000 bytes, and the value area must still end
    // inside them.
    EXPECT_LE(parser->value_area + parser->value_area_size, mem + 3 + 8000);
    ktp_package_t p;
    // Null parser, null package, null data and zero length are each refused with UNKNOWN; this
    // parser was built without a log callback.
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, ktp_parser_parse(nullptr, &p));
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, ktp_parser_parse(parser, nullptr));
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, ktp_parser_add_data(nullptr, mem, 1));
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, ktp_parser_add_data(parser, nullptr, 1));
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, ktp_parser_add_data(parser, mem, 0));
    // A fresh parser has nothing buffered.
    EXPECT_EQ(KTP_PARSER_ERROR_NEED_MORE_DATA, ktp_parser_parse(parser, &p));
    EXPECT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_parser_destroy(parser));
}

}  // namespace

#ifdef KTP_CORPUS_DIR
#include <dirent.h>

#include <fstream>
#include <iterator>

namespace {

/* The fuzzer's seed packets are packets the parser accepts. */
TEST_F(StreamParse, SeedCorpusParses) {
    // KTP_CORPUS_DIR is defined at build time; the test fails outright if the directory cannot be
    // opened.
    DIR* dir = opendir(KTP_CORPUS_DIR);
    ASSERT_NE(nullptr, dir);
    int files = 0;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // Only names with at least one character before ".bin" are read.
        if (name.size() < 5 || name.substr(name.size() - 4) != ".bin") continue;
        std::ifstream in(std::string(KTP_CORPUS_DIR) + "/" + name, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto results = parse_all(bytes);
        ASSERT_FALSE(results.empty()) << name;
        // These two seeds are expected to fail on every result; all other seeds must parse without
        // error.
        const bool expect_failure = name == "status_error.bin" || name == "calibration_start_request.bin";
        for (auto r : results) EXPECT_EQ(expect_failure, r != KTP_PARSER_ERROR_NO_ERROR) << name;
        ++files;
    }
    closedir(dir);
    // Guards against a corpus that is empty or was read from the wrong directory.
    EXPECT_GE(files, 10);
}

}  // namespace
#endif
