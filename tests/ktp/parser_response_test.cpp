/* Responses and notifications: the response schema, value decoding,
 * device status codes, notification ids. */
#include <cmath>
#include <functional>
#include <map>

#include "parser_fixture.h"

using wire::Bytes;
using wire::W;

namespace {

/* The schema as the protocol defines it, kept here independently of the
 * parser's own table. */
struct SchemaRow {
    // Operation code of the response.
    uint32_t op;
    // Value ids in wire order; they may repeat, as for 1400.
    std::vector<uint32_t> ids;
    // Schema type of each value, parallel to ids.
    std::vector<uint32_t> types;
};

// Built once on first call; any op not listed must report zero values.
const std::vector<SchemaRow>& schema() {
    static const std::vector<SchemaRow> rows = {
        {1000, {0}, {1}},
        {1032, {52}, {1}},
        {1071, {52}, {1}},
        {1090, {1}, {11}},
        {1100, {2}, {13}},
        {1200, {3}, {14}},
        {1210, {4}, {15}},
        {1310, {32}, {18}},
        {1330, {45}, {21}},
        {1350, {51}, {22}},
        {1400, {6, 6, 6, 6, 6, 6, 6, 6}, {10, 10, 10, 10, 10, 10, 10, 10}},
        {1420, {7, 8, 9, 10}, {7, 7, 7, 7}},
        {1430, {14, 15, 16}, {10, 10, 10}},
        {1450, {14, 15, 16}, {10, 10, 10}},
        {1460, {17}, {1}},
        {1480, {19, 20}, {10, 10}},
        {1485, {21}, {1}},
        {1490, {46}, {21}},
        {1510, {41}, {13}},
        {1610, {23}, {5}},
        {1640, {23}, {5}},
        {1630, {24}, {6}},
        {1650, {47}, {23}},
        {1680, {47}, {23}},
        {1670, {48}, {24}},
        {1700, {25}, {7}},
        {1810, {26}, {20}},
        {1820, {27}, {20}},
        {1920, {40}, {1}},
        {2010, {34}, {7}},
        {2030, {33}, {8}},
        {2110, {35, 36, 37, 38, 39}, {1, 5, 5, 10, 10}},
        {3060, {42}, {8}},
        {3080, {43, 44}, {7, 13}},
        {3110, {31}, {1}},
        {3170, {50}, {1}},
        {3180, {50}, {1}},
        {3200, {53}, {7}},
        {3210, {54}, {7}},
        {3220, {49}, {1}},
        {3300, {55}, {7}},
        {3330, {55}, {7}},
        {3320, {56}, {8}},
        {5000, {22}, {13}},
    };
    return rows;
}

/* One sample value per schema type: how it goes on the wire and what the
 * parser must store for it. */
struct TypeSample {
    // Appends the sample value to a field writer.
    std::function<void(W&)> encode;
    // Type tag the parsed value must carry; every entry here equals its schema type.
    uint32_t stored;
    // Checks the decoded value against what encode wrote.
    std::function<void(const ktp_value_t&)> check;
};

const std::map<uint32_t, TypeSample>& samples() {
    static const std::map<uint32_t, TypeSample> m = {
        {1, {[](W& w) { w.u32f(0xDEADBEEF); }, 1, [](const ktp_value_t& v) { EXPECT_EQ(0xDEADBEEFu, v.data.u32); }}},
        {5, {[](W& w) { w.f16(-2.5); }, 5, [](const ktp_value_t& v) { EXPECT_EQ(-2.5f, v.data.f32); }}},
        {6,
         {[](W& w) {
              w.f16vec({30, 60, 120});
          },
          6,
          [](const ktp_value_t& v) {
              ASSERT_EQ(3u, v.data.floats.count);
              EXPECT_EQ(120.0f, v.data.floats.values[2]);
          }}},
        {7, {[](W& w) { w.str("ET"); }, 7, [](const ktp_value_t& v) { EXPECT_STREQ("ET", v.data.text); }}},
        {8,
         {[](W& w) {
              w.strvec({"Default", "Bright"});
          },
          8,
          [](const ktp_value_t& v) {
              ASSERT_EQ(2u, v.data.texts.count);
              EXPECT_STREQ("Bright", v.data.texts.texts[1]);
          }}},
        {10,
         {[](W& w) { w.point3d(-0.25, 0.5, 600); }, 10,
          [](const ktp_value_t& v) {
              EXPECT_EQ(-0.25f, v.data.point3d.x);
              EXPECT_EQ(0.5f, v.data.point3d.y);
              EXPECT_EQ(600.0f, v.data.point3d.z);
          }}},
        {13,
         {[](W& w) {
              w.blob({1, 2, 3});
          },
          13,
          [](const ktp_value_t& v) {
              ASSERT_EQ(3u, v.data.blob.size);
              EXPECT_EQ(3, v.data.blob.data[2]);
          }}},
        {14,
         {[](W& w) { w.list(2).sttype(1287, "sync", "digital sync port", 5).sttype(4242, "x", "y", 6); }, 14,
          [](const ktp_value_t& v) {
              ASSERT_EQ(2u, v.data.stream_types.count);
              EXPECT_EQ(10u, v.data.stream_types.items[0].stream);
              EXPECT_EQ(5u, v.data.stream_types.items[0].number);
              EXPECT_STREQ("sync", v.data.stream_types.items[0].name);
              EXPECT_STREQ("digital sync port", v.data.stream_types.items[0].description);
              EXPECT_EQ(0u, v.data.stream_types.items[1].stream) << "unknown device stream id";
          }}},
        {15,
         {[](W& w) { w.list(1).stcol(11, "col", "a column", 12, 13); }, 15,
          [](const ktp_value_t& v) {
              ASSERT_EQ(1u, v.data.stream_columns.count);
              const ktp_stream_column_t& c = v.data.stream_columns.items[0];
              EXPECT_EQ(11u, c.first);
              EXPECT_EQ(12u, c.second);
              EXPECT_EQ(13u, c.third);
              EXPECT_STREQ("col", c.name);
              EXPECT_STREQ("a column", c.description);
          }}},
        {18,
         {[](W& w) { w.confkey_head("key", 5).u32f(77); }, 18,
          [](const ktp_value_t& v) { EXPECT_EQ(77u, v.data.config.u32); }}},
        {20,
         {[](W& w) { w.list(1).ext(1, 2, "ext", 3); }, 20,
          [](const ktp_value_t& v) {
              ASSERT_EQ(1u, v.data.extensions.count);
              EXPECT_EQ(2u, v.data.extensions.items[0].second);
              EXPECT_STREQ("ext", v.data.extensions.items[0].name);
              EXPECT_EQ(3u, v.data.extensions.items[0].third);
          }}},
        {21,
         {[](W& w) { w.kv(0, "true").kv(7, "0x10"); }, 21,
          [](const ktp_value_t& v) {
              ASSERT_EQ(2u, v.data.keyvalues.count);
              EXPECT_EQ(7u, v.data.keyvalues.items[1].key);
              EXPECT_STREQ("0x10", v.data.keyvalues.items[1].text);
          }}},
        {22,
         {[](W& w) { w.list(2).kv(3, "true").kv(4, "false"); }, 22,
          [](const ktp_value_t& v) {
              ASSERT_EQ(2u, v.data.keyvalues.count);
              EXPECT_EQ(3u, v.data.keyvalues.items[0].key);
              EXPECT_STREQ("false", v.data.keyvalues.items[1].text);
          }}},
        {23,
         {[](W& w) { w.pair(60, 120); }, 23,
          [](const ktp_value_t& v) {
              EXPECT_EQ(60u, v.data.pair.first);
              EXPECT_EQ(120u, v.data.pair.second);
          }}},
        {24,
         {[](W& w) { w.list(2).pair(1, 2).pair(3, 4); }, 24,
          [](const ktp_value_t& v) {
              ASSERT_EQ(2u, v.data.pairs.count);
              EXPECT_EQ(4u, v.data.pairs.items[1].second);
          }}},
    };
    return m;
}

TEST(ResponseSchema, TableMatchesTheProtocol) {
    std::map<uint32_t, const SchemaRow*> by_op;
    for (const auto& row : schema()) by_op[row.op] = &row;
    // Scans every op below 6000, so an entry the parser has but this table lacks shows up as a
    // nonzero count.
    for (uint32_t op = 0; op < 6000; ++op) {
        ktp_response_definition_t d;
        // Filled with 0xCC so a count the parser fails to write is not mistaken for zero.
        memset(&d, 0xCC, sizeof d);
        ktp_response_definition(op, &d);
        auto it = by_op.find(op);
        if (it == by_op.end()) {
            ASSERT_EQ(0u, d.count) << op;
            continue;
        }
        ASSERT_EQ(it->second->types.size(), d.count) << op;
        for (size_t i = 0; i < d.count; ++i) {
            EXPECT_EQ(it->second->ids[i], d.value_ids[i]) << op;
            EXPECT_EQ(it->second->types[i], (uint32_t)d.types[i]) << op;
        }
    }
}

using ResponseParse = ParserFixture;

/* Every schema row, parsed from a packet built by the tests' encoder. */
TEST_F(ResponseParse, EverySchemaRowDecodes) {
    for (const auto& row : schema()) {
        bool refused = false;
        W fields;
        for (uint32_t t : row.types) {
            // Types 11 and 12 have no sample; they are sent as a one-element list of 2D points,
            // which the parser must refuse.
            if (t == 11 || t == 12) {
                refused = true;
                fields.list(1).point2d(1, 2);
                continue;
            }
            // at() throws for a type without an entry, so every other schema type needs a sample.
            samples().at(t).encode(fields);
        }
        ktp_package_t p{};
        // Transaction id and op are both row.op, so the transaction id check below compares
        // against the op.
        ktp_parser_error_t e = parse_first(wire::packet(wire::R, row.op, row.op, fields), &p);
        // Kind 2 is what the parser reports for responses, refused or not.
        EXPECT_EQ(2, p.kind);
        EXPECT_EQ(row.op, p.transaction_id);
        if (refused) {
            EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, e) << "lists of points are refused, op " << row.op;
            // Even a refused response is consumed whole, leaving nothing to parse.
            EXPECT_EQ(KTP_PARSER_ERROR_NEED_MORE_DATA, ktp_parser_parse(parser, &p));
            continue;
        }
        ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, e) << row.op;
        ASSERT_EQ((int32_t)row.types.size(), p.value_count) << row.op;
        for (size_t i = 0; i < row.types.size(); ++i) {
            const TypeSample& s = samples().at(row.types[i]);
            EXPECT_EQ(s.stored, p.values[i].type) << row.op << " value " << i;
            s.check(p.values[i]);
        }
        // Exactly one package per packet; this also drains it before the next row's bytes replace
        // held.
        EXPECT_EQ(KTP_PARSER_ERROR_NEED_MORE_DATA, ktp_parser_parse(parser, &p));
    }
}

TEST_F(ResponseParse, NameResponseExampleAndItsErrorForm) {
    const Bytes example = wire::hex(
        "00 00 00 52 00 00 00 05 00 00 00 00 00 00 06 A4 00 00 00 00 00 00 00 0D 00 00 14 00 00 00 06 00 00 00 02 "
        "45 54");
    ktp_package_t p{};
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, parse_first(example, &p));
    EXPECT_EQ(5u, p.transaction_id);
    EXPECT_EQ(2, p.kind);
    EXPECT_EQ(0u, p.stream);
    ASSERT_EQ(1, p.value_count);
    EXPECT_EQ(7u, p.values[0].type);
    EXPECT_STREQ("ET", p.values[0].data.text);
    EXPECT_TRUE(log.empty());
    // Drains the package so the next parse_first starts on new bytes.
    ktp_parser_parse(parser, &p);

    Bytes failed = example;
    // Writes 0x20000504 into the four bytes at offset 16, the status the log line below reports
    // and which maps to PROTOCOL_UNKNOWN_ID.
    failed[16] = 0x20, failed[17] = 0x00, failed[18] = 0x05, failed[19] = 0x04;
    ktp_package_t q{};
    EXPECT_EQ(KTP_PARSER_ERROR_PROTOCOL_UNKNOWN_ID, parse_first(failed, &q));
    // A failed response still reports its transaction id and kind.
    EXPECT_EQ(5u, q.transaction_id);
    EXPECT_EQ(2, q.kind);
    // Both the function that met the status and ktp_parser_parse log the failure, and the lines
    // carry a source location.
    EXPECT_TRUE(logged("error \"KTP protocol error\" (20000504) in function \"parse_message\""));
    EXPECT_TRUE(logged("error \"KTP_PARSER_ERROR_PROTOCOL_UNKNOWN_ID\" (0000000d) in function \"ktp_parser_parse\""));
    EXPECT_TRUE(logged("ktp_parser.cpp("));
}

TEST(ParserErrors, StatusCodesAndNames) {
    // Four different statuses map to OPERATION_FAILED; a code past the last known one, in the gap
    // just below 0x20000510, or outside the range maps to UNKNOWN.
    const std::pair<uint32_t, ktp_parser_error_t> statuses[] = {
        {0, KTP_PARSER_ERROR_NO_ERROR},
        {0x20000402, KTP_PARSER_ERROR_PROTOCOL_LEGACY_BAD_FORMAT},
        {0x2000040A, KTP_PARSER_ERROR_PROTOCOL_LEGACY_MISSING_UPGRADE},
        {0x20000500, KTP_PARSER_ERROR_PROTOCOL_UNKNOWN_OPERATION},
        {0x20000501, KTP_PARSER_ERROR_PROTOCOL_UNSUPPORTED_OPERATION},
        {0x20000407, KTP_PARSER_ERROR_PROTOCOL_OPERATION_FAILED},
        {0x20000502, KTP_PARSER_ERROR_PROTOCOL_OPERATION_FAILED},
        {0x20000511, KTP_PARSER_ERROR_PROTOCOL_OPERATION_FAILED},
        {0x20000514, KTP_PARSER_ERROR_PROTOCOL_OPERATION_FAILED},
        {0x20000503, KTP_PARSER_ERROR_PROTOCOL_INVALID_PAYLOAD},
        {0x20000504, KTP_PARSER_ERROR_PROTOCOL_UNKNOWN_ID},
        {0x20000505, KTP_PARSER_ERROR_PROTOCOL_UNAUTHORIZED},
        {0x20000506, KTP_PARSER_ERROR_PROTOCOL_EXTENSION_REQUIRED},
        {0x20000507, KTP_PARSER_ERROR_PROTOCOL_INTERNAL_ERROR},
        {0x20000508, KTP_PARSER_ERROR_PROTOCOL_STATE_ERROR},
        {0x20000509, KTP_PARSER_ERROR_PROTOCOL_INVALID_PARAMETER},
        {0x20000510, KTP_PARSER_ERROR_PROTOCOL_OPERATION_ABORTED},
        {0x20000515, KTP_PARSER_ERROR_PROTOCOL_NOT_ENABLED},
        {0x20000516, KTP_PARSER_ERROR_PROTOCOL_TOO_MANY_SUBSCRIBERS},
        {0x20000517, KTP_PARSER_ERROR_UNKNOWN},
        {0x20000510 - 1, KTP_PARSER_ERROR_UNKNOWN},
        {1, KTP_PARSER_ERROR_UNKNOWN},
        {0xFFFFFFFF, KTP_PARSER_ERROR_UNKNOWN},
    };
    for (const auto& s : statuses)
        EXPECT_EQ(s.second, ktp_parser_error_from_protocol_error(s.first)) << std::hex << s.first;

    // Names are the enumerators spelled out.
    EXPECT_STREQ("KTP_PARSER_ERROR_NO_ERROR", ktp_parser_string_from_error(KTP_PARSER_ERROR_NO_ERROR));
    EXPECT_STREQ("KTP_PARSER_ERROR_PROTOCOL_STATE_ERROR",
                 ktp_parser_string_from_error(KTP_PARSER_ERROR_PROTOCOL_STATE_ERROR));
    EXPECT_STREQ("KTP_PARSER_ERROR_PROTOCOL_TOO_MANY_SUBSCRIBERS",
                 ktp_parser_string_from_error(KTP_PARSER_ERROR_PROTOCOL_TOO_MANY_SUBSCRIBERS));
    // Values outside the enum, above it or negative, get the fallback text.
    EXPECT_STREQ("Unknown ktp_parser error", ktp_parser_string_from_error((ktp_parser_error_t)22));
    EXPECT_STREQ("Unknown ktp_parser error", ktp_parser_string_from_error((ktp_parser_error_t)-1));
}

/* Every notification id, with the values its schema row gives. */
TEST_F(ResponseParse, NotificationTable) {
    struct Case {
        uint32_t device_id;
        uint32_t number;
        std::vector<uint32_t> types;
    };
    // Device ids 1000 and 9999 have no notification number and give 0, yet still parse without
    // error.
    const Case cases[] = {
        {1040, 1, {}},   {1050, 2, {}},   {1240, 4, {}},   {1250, 5, {}},   {1260, 6, {}},
        {1270, 7, {}},   {1271, 8, {}},   {1272, 9, {}},   {1410, 10, {}},  {1450, 11, {10, 10, 10}},
        {1640, 12, {5}}, {3020, 13, {}},  {3030, 14, {}},  {3110, 15, {1}}, {1680, 16, {23}},
        {3220, 17, {1}}, {3180, 18, {1}}, {3200, 19, {7}}, {3210, 20, {7}}, {3330, 21, {7}},
        {1000, 0, {}},   {9999, 0, {}},
    };
    for (const auto& c : cases) {
        W fields;
        for (uint32_t t : c.types) samples().at(t).encode(fields);
        if (c.types.empty()) fields.u32f(1); /* whatever follows is not read */
        ktp_package_t p{};
        ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, parse_first(wire::packet(wire::N, 3, c.device_id, fields), &p))
            << c.device_id;
        // Kind 6 marks notifications.
        EXPECT_EQ(6, p.kind);
        // The device id is translated to the parser's own notification number.
        EXPECT_EQ(c.number, p.notification) << c.device_id;
        ASSERT_EQ((int32_t)c.types.size(), p.value_count) << c.device_id;
        for (size_t i = 0; i < c.types.size(); ++i) samples().at(c.types[i]).check(p.values[i]);
        EXPECT_EQ(KTP_PARSER_ERROR_NEED_MORE_DATA, ktp_parser_parse(parser, &p));
    }
    /* Values that do not decode fail the notification like a response. */
    ktp_package_t p{};
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, parse_first(wire::packet(wire::N, 3, 3110, W().str("x")), &p));
}

TEST_F(ResponseParse, ValueLimits) {
    std::vector<double> twelve(12, 60.0);
    ktp_package_t p{};
    // Op 1630 expects a float vector; twelve floats still parse, but only the first ten are kept.
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, parse_first(wire::packet(wire::R, 1, 1630, W().f16vec(twelve)), &p));
    EXPECT_EQ(10u, p.values[0].data.floats.count) << "at most 10 floats kept";
    ktp_parser_parse(parser, &p);

    std::vector<std::string> ten(10, "mode"), eleven(11, "mode");
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, parse_first(wire::packet(wire::R, 2, 2030, W().strvec(ten)), &p));
    EXPECT_EQ(10u, p.values[0].data.texts.count);
    ktp_parser_parse(parser, &p);
    // For string vectors eleven entries fail outright, unlike floats, which are cut.
    EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, parse_first(wire::packet(wire::R, 3, 2030, W().strvec(eleven)), &p));
    ktp_parser_parse(parser, &p);

    /* Texts copied into records are cut to their width minus one. */
    const std::string long_text(700, 'a');
    // 700 characters into a record of width 120 keep 119 plus the terminator.
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, parse_first(wire::packet(wire::R, 4, 1330, W().kv(1, long_text)), &p));
    EXPECT_EQ(119u, strlen(p.values[0].data.keyvalues.items[0].text));
    ktp_parser_parse(parser, &p);
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR,
              parse_first(wire::packet(wire::R, 5, 1200, W().list(1).sttype(1280, long_text, long_text, 1)), &p));
    // Stream type name and description are both cut to 63 characters.
    EXPECT_EQ(63u, strlen(p.values[0].data.stream_types.items[0].name));
    EXPECT_EQ(63u, strlen(p.values[0].data.stream_types.items[0].description));
    ktp_parser_parse(parser, &p);
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR,
              parse_first(wire::packet(wire::R, 6, 1310, W().confkey_head("k", 5).str(long_text)), &p));
    EXPECT_EQ(18u, p.values[0].type);
    // A string value after the key head is cut to 511 characters, and the value type stays 18.
    EXPECT_EQ(511u, strlen(p.values[0].data.config.text));
    ktp_parser_parse(parser, &p);
}

TEST_F(ResponseParse, ConfigurationKeyForms) {
    struct Case {
        const char* name;
        W key;
        ktp_parser_error_t result;
    };
    // Both accepted cases pass 5 to confkey_head; 4 with nothing after it fails, and a key whose
    // value is only another key fails.
    const Case cases[] = {
        {"s32", W().confkey_head("k", 5).s32f(-5), KTP_PARSER_ERROR_NO_ERROR},
        {"double", W().confkey_head("k", 5).f22(0.5), KTP_PARSER_ERROR_NO_ERROR},
        {"no value", W().confkey_head("k", 4), KTP_PARSER_ERROR_UNKNOWN},
        {"nested keys only", W().confkey_head("k", 5).confkey_head("n", 5).u32f(1), KTP_PARSER_ERROR_UNKNOWN},
    };
    for (const auto& c : cases) {
        ktp_package_t p{};
        // Every case drains its package afterwards, success or not.
        EXPECT_EQ(c.result, parse_first(wire::packet(wire::R, 1, 1310, c.key), &p)) << c.name;
        if (c.result == KTP_PARSER_ERROR_NO_ERROR) {
            EXPECT_EQ(18u, p.values[0].type);
            if (std::string(c.name) == "s32") {
                // A signed value is read from config.s32.
                EXPECT_EQ(-5, p.values[0].data.config.s32);
            }
            if (std::string(c.name) == "double") {
                // The f22 value is read back from config.f64.
                EXPECT_EQ(0.5, p.values[0].data.config.f64);
            }
        }
        ktp_parser_parse(parser, &p);
    }
}

TEST_F(ResponseParse, OperationsWithoutSchemaCarryNoValues) {
    ktp_package_t p{};
    // Op 1010 has no schema row, so the 40 trailing 0xFF bytes are skipped without being decoded.
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, parse_first(wire::packet(wire::R, 1, 1010, W().raw(Bytes(40, 0xFF))), &p));
    EXPECT_EQ(0, p.value_count);
}

TEST_F(ResponseParse, KeyValuesToTheEndStopAtAnUndecodableNode) {
    ktp_package_t p{};
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR,
              parse_first(wire::packet(wire::R, 1, 1490, W().kv(0, "true").kv(1, "false").u32f(5).kv(2, "x")), &p));
    EXPECT_EQ(2u, p.values[0].data.keyvalues.count);
}

/* Key/value records exactly filling the rest of the value area fit; one
 * byte less does not. */
TEST_F(ResponseParse, KeyValuesExactlyFillingTheValueArea) {
    const uint32_t records = 5;
    /* Place the parser so that the value area starts right after it. */
    const size_t exact = sizeof(ktp_parser_t) + sizeof(ktp_value_t) + records * sizeof(ktp_keyvalue_t);
    W fields;
    for (uint32_t i = 0; i < records; ++i) fields.kv(i, "value");
    const Bytes packet = wire::packet(wire::R, 1, 1330, fields);

    create(exact);
    ktp_package_t p{};
    ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR, parse_first(packet, &p));
    EXPECT_EQ(records, p.values[0].data.keyvalues.count);
    // The end of the fifth record must fall exactly at the end of the value area.
    EXPECT_EQ((uint8_t*)&p.values[0].data.keyvalues.items[records], parser->value_area + parser->value_area_size);
    ktp_parser_parse(parser, &p);

    create(exact - 1);
    // One byte short, the fifth record no longer fits and the whole parse fails.
    EXPECT_EQ(KTP_PARSER_ERROR_BUFFER_TOO_SMALL, parse_first(packet, &p));
    EXPECT_TRUE(logged("KTP_PARSER_ERROR_BUFFER_TOO_SMALL"));
    ktp_parser_parse(parser, &p);

    /* A counted list is checked as a whole before anything is stored. */
    create(sizeof(ktp_parser_t) + sizeof(ktp_value_t) + 2 * sizeof(ktp_stream_type_t));
    W three;
    three.list(3);
    for (int i = 0; i < 3; ++i) three.sttype(1280, "n", "d", 1);
    // Three counted entries are refused as a whole, although two would fit.
    EXPECT_EQ(KTP_PARSER_ERROR_BUFFER_TOO_SMALL, parse_first(wire::packet(wire::R, 1, 1200, three), &p));
    ktp_parser_parse(parser, &p);
}

TEST_F(ResponseParse, KindsThatAreNotDecoded) {
    struct Case {
        uint32_t kind;
        int32_t package_kind;
    };
    // wire::Q, wire::L and wire::C give package kinds 1, 4 and 5; kinds 0x58 and 0x152 give 0.
    const Case cases[] = {{wire::Q, 1}, {wire::L, 4}, {wire::C, 5}, {0x58, 0}, {0x152, 0}};
    for (const auto& c : cases) {
        ktp_package_t p{};
        // None of these kinds is decoded, so each parse fails while still reporting kind and
        // transaction id.
        EXPECT_EQ(KTP_PARSER_ERROR_UNKNOWN, parse_first(wire::packet(c.kind, 9, 1700, W().str("x")), &p)) << c.kind;
        EXPECT_EQ(c.package_kind, p.kind) << c.kind;
        EXPECT_EQ(9u, p.transaction_id);
        // The rejected packet is still consumed whole.
        EXPECT_EQ(KTP_PARSER_ERROR_NEED_MORE_DATA, ktp_parser_parse(parser, &p));
    }
}

}  // namespace
