/* The byte buffer, the field codecs and the node codecs. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "etp.h"
#include "wire.h"

using wire::Bytes;
using wire::hex;

namespace {

// Wraps a 4096-byte array in an sbuff_t, either for writing up to cap bytes or for reading a copy
// of the given bytes.
struct Buf {
    uint8_t mem[4096];
    sbuff_t b;
    Buf(uint32_t cap = sizeof(mem)) { sbuff_init_wr(&b, mem, cap); }
    explicit Buf(const Bytes& in) {
        // The copy is skipped for empty input; input must not exceed the 4096 bytes of mem.
        if (!in.empty()) memcpy(mem, in.data(), in.size());
        // The read view is limited to the input's size, so decoders see exactly those bytes and
        // nothing after them.
        sbuff_init_rd(&b, mem, (uint32_t)in.size());
    }
    // Returns the bytes from the start of mem up to write_pos.
    Bytes written() const { return Bytes(mem, mem + b.write_pos); }
};

/* Every worked field example of the wire format, byte for byte. */
struct EncodeCase {
    const char* name;
    std::function<int(sbuff_t*)> encode;
    // Expected output as hex text, turned into bytes by wire::hex for comparison.
    const char* expected;
};

TEST(Fields, WorkedExamplesEncodeByteExact) {
    const EncodeCase cases[] = {
        {"fixed16x16 1.5", [](sbuff_t* b) { return sbuff_write_fixed16x16(b, 1.5f); }, "00 01 80 00"},
        {"fixed22x42 -0.25", [](sbuff_t* b) { return sbuff_write_fixed22x42(b, -0.25); }, "FF FF FF 00 00 00 00 00"},
        {"u32 field 1", [](sbuff_t* b) { return field_encode_u32(b, 1); }, "02 00 00 00 04 00 00 00 01"},
        {"string ET", [](sbuff_t* b) { return field_encode_string(b, "ET"); }, "14 00 00 00 06 00 00 00 02 45 54"},
        {"calibration x 0.5", [](sbuff_t* b) { return field_encode_fixed22x42(b, 0.5); },
         "04 00 00 00 08 00 00 02 00 00 00 00 00"},
        {"calibration y 0.25", [](sbuff_t* b) { return field_encode_fixed22x42(b, 0.25); },
         "04 00 00 00 08 00 00 01 00 00 00 00 00"},
        {"empty list", [](sbuff_t* b) { return tree_encode_list(b, 0, 12345); },
         "05 00 00 00 04 00 01 01 00 02 00 00 00 04 00 00 30 39"},
        {"empty u32 vector", [](sbuff_t* b) { return field_encode_u32_vector(b, nullptr, 0); },
         "17 00 00 00 04 00 00 00 00"},
        {"empty string vector", [](sbuff_t* b) { return field_encode_string_vector(b, nullptr, 0); },
         "1A 00 00 00 04 00 00 00 00"},
        {"string vector",
         [](sbuff_t* b) {
             const char* t[] = {"a", ""};
             return field_encode_string_vector(b, t, 2);
         },
         "1A 00 00 00 0D 00 00 00 02 00 00 00 01 61 00 00 00 00"},
        {"s64 -2", [](sbuff_t* b) { return field_encode_s64(b, -2); }, "06 00 00 00 08 FF FF FF FF FF FF FF FE"},
        {"blob",
         [](sbuff_t* b) {
             const uint8_t d[] = {9, 8};
             return field_encode_blob(b, d, 2);
         },
         "15 00 00 00 06 00 00 00 02 09 08"},
        {"blob header only", [](sbuff_t* b) { return field_encode_blob(b, nullptr, 300); },
         "15 00 00 01 30 00 00 01 2C"},
    };
    for (const auto& c : cases) {
        // Each case writes into a fresh Buf, so outputs never run together.
        Buf buf;
        ASSERT_EQ(0, c.encode(&buf.b)) << c.name;
        // The whole output is compared, so extra or missing bytes both fail.
        EXPECT_EQ(hex(c.expected), buf.written()) << c.name;
    }
}

/* The prolog word of every node type that has a fixed one. */
TEST(Fields, NodePrologWords) {
    struct Case {
        const char* name;
        std::function<int(sbuff_t*)> encode;
        uint32_t word;
    };
    const tree_u32_pair_t pair{1, 2};
    const tree_point2d_t p2{0, 0};
    const tree_point3d_t p3{0, 0, 0};
    const tree_point3d_f_t p3f{0, 0, 0};
    const tree_xds_sttype_t st{1, 2, "n", "d"};
    const tree_xds_stcol_t sc{1, 2, 3, "n", "d"};
    const tree_extension_t ex{1, 2, 3, "n"};
    const tree_keyvaluepair_t kv{1, "v"};
    // The bare key announces 4 children and the valued one 5, per the expected words, so setting
    // value_kind adds one child.
    tree_confkey_t bare{};
    bare.name = "k";
    tree_confkey_t valued = bare;
    valued.value_kind = TREE_CONFKEY_U32;
    const Case cases[] = {
        {"list of 3", [](sbuff_t* b) { return tree_encode_list(b, 3, 0); }, (4u << 16) | 256},
        {"u32 pair", [&](sbuff_t* b) { return tree_encode_u32_pair(b, &pair); }, 0x00022AF8},
        {"point2d", [&](sbuff_t* b) { return tree_encode_point2d(b, &p2); }, 0x00021F40},
        {"point3d", [&](sbuff_t* b) { return tree_encode_point3d(b, &p3); }, 0x00031F41},
        {"point3d_f", [&](sbuff_t* b) { return tree_encode_point3d_f(b, &p3f); }, 0x00031F42},
        {"stream type", [&](sbuff_t* b) { return tree_encode_xds_sttype(b, &st); }, 0x00041389},
        {"stream column", [&](sbuff_t* b) { return tree_encode_xds_stcol(b, &sc); }, 0x00051388},
        {"extension", [&](sbuff_t* b) { return tree_encode_extension(b, &ex); }, 0x00042328},
        {"key/value", [&](sbuff_t* b) { return tree_encode_keyvaluepair(b, &kv); }, 0x00022710},
        {"column", [](sbuff_t* b) { return tree_encode_xds_column(b, 7); }, 0x00020BB9},
        {"row of 28", [](sbuff_t* b) { return tree_encode_xds_row(b, 28); }, (28u << 16) | 3000},
        {"confkey bare", [&](sbuff_t* b) { return tree_encode_confkey(b, &bare); }, 0x00041770},
        {"confkey valued", [&](sbuff_t* b) { return tree_encode_confkey(b, &valued); }, 0x00051770},
    };
    for (const auto& c : cases) {
        Buf buf;
        ASSERT_EQ(0, c.encode(&buf.b)) << c.name;
        Bytes head = buf.written();
        ASSERT_GE(head.size(), 9u);
        // Only the first 9 bytes, the prolog field, are compared. The word splits as node type in
        // the low 16 bits and child count in the high bits, which is how the case words are fed to
        // wire::W.
        EXPECT_EQ(wire::W().prolog(c.word & 0xFFFF, c.word >> 16).b, Bytes(head.begin(), head.begin() + 9)) << c.name;
    }
}

/* Fixed point: range is checked on the scaled value, before conversion. */
TEST(Fields, FixedPointRangeAndNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case16 {
        float value;
        bool ok;
        uint32_t raw;
    };
    // With a scale of 65536, 1.5 becomes 98304, raw 0x00018000, and -1.5 gives its two's
    // complement 0xFFFE8000. The accepted range runs from -32768 up to 32767.5, and 32768 is
    // refused. 1/131072 scales to 0.5 and is written as raw 0 for both signs.
    const Case16 cases16[] = {
        {1.5f, true, 0x00018000},
        {-1.5f, true, 0xFFFE8000},
        {-32768.0f, true, 0x80000000},
        {32767.5f, true, 0x7FFF8000},
        {32768.0f, false, 0},
        {-32769.0f, false, 0},
        {nan, false, 0},
        {inf, false, 0},
        {-inf, false, 0},
        {1e30f, false, 0},
        {1.0f / 131072, true, 0},
        {-1.0f / 131072, true, 0},
    };
    for (const auto& c : cases16) {
        Buf buf;
        // The bare write and the field encoder must accept and refuse exactly the same values.
        EXPECT_EQ(c.ok ? 0 : -1, sbuff_write_fixed16x16(&buf.b, c.value)) << c.value;
        Buf field;
        EXPECT_EQ(c.ok ? 0 : -1, field_encode_fixed16x16(&field.b, c.value)) << c.value;
        // The field form adds 5 bytes to the 4-byte value; a refused value writes nothing.
        EXPECT_EQ(c.ok ? 9u : 0u, field.b.write_pos) << c.value;
        if (!c.ok) {
            EXPECT_EQ(0u, buf.b.write_pos) << "nothing written for " << c.value;
            continue;
        }
        Bytes w = buf.written();
        // w[0] is taken as the most significant byte, so the value is written most significant
        // byte first.
        uint32_t raw = (uint32_t)w[0] << 24 | (uint32_t)w[1] << 16 | (uint32_t)w[2] << 8 | w[3];
        EXPECT_EQ(c.raw, raw) << c.value;
    }
    struct Case22 {
        double value;
        bool ok;
    };
    // The 22.42 range runs from -2^21 = -2097152 to just below 2^21, so -2097152.5 and 2097152 are
    // refused, as are NaN, infinity and huge values.
    const Case22 cases22[] = {
        {-2097152.0, true},   {2097151.9999, true}, {2097152.0, false}, {-2097152.5, false},
        {(double)nan, false}, {(double)inf, false}, {1e300, false},     {-1e300, false},
    };
    for (const auto& c : cases22) {
        Buf buf;
        EXPECT_EQ(c.ok ? 0 : -1, field_encode_fixed22x42(&buf.b, c.value)) << c.value;
        if (!c.ok) {
            // Only refusals are checked here: they must write nothing.
            EXPECT_EQ(0u, buf.b.write_pos);
        }
    }
    /* Vectors refuse a bad element before writing anything. */
    Buf buf;
    const float bad[] = {1.0f, nan};
    // The NaN is the second element, yet the vector writes nothing at all, not even the first
    // element.
    EXPECT_EQ(-1, field_encode_fixed16x16_vector(&buf.b, bad, 2));
    EXPECT_EQ(0u, buf.b.write_pos);
}

TEST(Fields, FixedPointReadBack) {
    // The 16 bytes hold a 16.16, a 22.42 and a 16.16 value, in that order (4 + 8 + 4 bytes), so a
    // fourth read finds nothing left.
    Buf b(hex("00 01 80 00 FF FF FF 00 00 00 00 00 80 00 00 00"));
    float f;
    double d;
    ASSERT_EQ(0, sbuff_read_fixed16x16(&b.b, &f));
    EXPECT_EQ(1.5f, f);
    ASSERT_EQ(0, sbuff_read_fixed22x42(&b.b, &d));
    EXPECT_EQ(-0.25, d);
    ASSERT_EQ(0, sbuff_read_fixed16x16(&b.b, &f));
    // 0x80000000 reads back as -32768, the smallest 16.16 value.
    EXPECT_EQ(-32768.0f, f);
    EXPECT_EQ(-1, sbuff_read_fixed16x16(&b.b, &f)) << "nothing left";
}

TEST(Fields, BufferBoundsAndFailureChangesNothing) {
    uint8_t mem[6];
    sbuff_t b;
    sbuff_init_wr(&b, mem, sizeof mem);
    EXPECT_EQ(0, sbuff_write_u32(&b, 0x01020304));
    // The failed write leaves free_space at 2 and unread at 4, so no part of it was written.
    EXPECT_EQ(-1, sbuff_write_u32(&b, 5)) << "only 2 bytes free";
    EXPECT_EQ(2u, b.free_space);
    EXPECT_EQ(4u, b.unread);
    uint64_t v64;
    // An 8-byte read from 4 unread bytes fails and leaves those bytes for the u32 read.
    EXPECT_EQ(-1, sbuff_read_u64(&b, &v64));
    uint32_t v;
    EXPECT_EQ(0, sbuff_read_u32(&b, &v));
    EXPECT_EQ(0x01020304u, v);
    EXPECT_EQ(-1, sbuff_read_u32(&b, &v));
    EXPECT_EQ(0, sbuff_write_u8(&b, 7));
    uint8_t out[4];
    uint32_t n = 99;
    // sbuff_read_data copies at most the given capacity and reports in n how many bytes it took: 1
    // here, replacing the preset 99.
    EXPECT_EQ(0, sbuff_read_data(&b, out, &n, sizeof out));
    EXPECT_EQ(1u, n);
    EXPECT_EQ(7, out[0]);
}

/* Decoders: tag, length and count checks against what is really there. */
TEST(Fields, DecodersRejectMalformedInput) {
    struct Case {
        const char* name;
        Bytes in;
        std::function<int(sbuff_t*)> decode;
    };
    auto u32 = [](sbuff_t* b) {
        uint32_t v;
        return field_decode_u32(b, &v);
    };
    auto u64 = [](sbuff_t* b) {
        uint64_t v;
        return field_decode_u64(b, &v);
    };
    auto str = [](sbuff_t* b) {
        char* t;
        return field_decode_string(b, &t);
    };
    auto blob = [](sbuff_t* b) {
        const uint8_t* d;
        uint32_t n;
        return field_decode_blob(b, &d, &n);
    };
    auto vec = [](sbuff_t* b) {
        uint32_t d[4];
        uint32_t n;
        return field_decode_u32_vector(b, d, &n, 4);
    };
    auto svec = [](sbuff_t* b) {
        char* d[4];
        uint32_t n;
        return field_decode_string_vector(b, d, &n, 4);
    };
    // Cases cover a wrong tag, a length that does not fit the type, truncation, and counts larger
    // than the remaining bytes. Some counts are large enough that count times element size could
    // wrap 32 bits.
    const Case cases[] = {
        {"wrong tag", wire::W().s32f(1).b, u32},
        {"u32 with length 8", hex("02 00 00 00 08 00 00 00 01 00 00 00 00"), u32},
        {"u64 with length 4", hex("07 00 00 00 04 00 00 00 01"), u64},
        {"truncated u32", hex("02 00 00 00 04 00 00 01"), u32},
        {"string count past end", hex("14 00 00 00 06 00 00 00 05 45 54"), str},
        {"string count 2^32-1", hex("14 00 00 00 06 FF FF FF FF 45 54"), str},
        {"blob count past end", hex("15 00 00 00 06 00 00 00 03 45 54"), blob},
        {"vector element missing", hex("17 00 00 00 0C 00 00 00 02 00 00 00 01"), vec},
        {"vector count wraps 32 bits", hex("17 00 00 00 0C 40 00 00 01 00 00 00 01"), vec},
        {"vector count 2^32-1", hex("17 00 00 00 0C FF FF FF FF 00 00 00 01"), vec},
        {"string vector text past end", hex("1A 00 00 00 0C 00 00 00 01 00 00 00 09 41"), svec},
        {"string vector count past end", hex("1A 00 00 00 0C 00 00 00 03 00 00 00 00"), svec},
    };
    for (const auto& c : cases) {
        Buf b(c.in);
        // The snapshot lets the test check that read_pos did not move.
        sbuff_t before = b.b;
        EXPECT_EQ(-1, c.decode(&b.b)) << c.name;
        // A failed decode leaves the buffer where it was, so another decoder can still try the
        // same bytes.
        EXPECT_EQ(before.read_pos, b.b.read_pos) << c.name << ": a failed decode consumes nothing";
    }
}

/* A scalar decoder that stores its value as a double, and only on success. */
template <typename T>
static std::function<int(sbuff_t*, double*)> scalar_decoder(int (*read)(sbuff_t*, T*)) {
    // The value goes to out only on success, so a failing decode leaves the caller's value as it
    // was.
    return [read](sbuff_t* b, double* out) {
        T v{};
        const int r = read(b, &v);
        if (r == 0) *out = (double)v;
        return r;
    };
}

/* Scalar decoders read in place: a field cut short at any byte fails and
 * consumes nothing, a whole one gives its value (fixed point as the scaled
 * word times its power of two) and consumes exactly its bytes, whatever
 * follows it. */
TEST(Fields, ScalarFieldsWholeOrNotAtAll) {
    struct Case {
        const char* name;
        Bytes field;
        std::function<int(sbuff_t*, double*)> decode;
        double expected;
    };
    // Expected values are doubles; 2^52+1 is below 2^53 and so exact in a double, keeping the u64
    // comparison exact. Fixed point is the scaled word times 2^-16 or 2^-42.
    const Case cases[] = {
        {"s32 -2", hex("01 00 00 00 04 FF FF FF FE"), scalar_decoder(field_decode_s32), -2.0},
        {"u32 0xF0000001", hex("02 00 00 00 04 F0 00 00 01"), scalar_decoder(field_decode_u32), 4026531841.0},
        {"s64 -2^40", hex("06 00 00 00 08 FF FF FF 00 00 00 00 00"), scalar_decoder(field_decode_s64),
         -1099511627776.0},
        {"u64 2^52+1", hex("07 00 00 00 08 00 10 00 00 00 00 00 01"), scalar_decoder(field_decode_u64),
         4503599627370497.0},
        {"fixed 16.16 -1.5", hex("03 00 00 00 04 FF FE 80 00"), scalar_decoder(field_decode_fixed16x16), -1.5},
        {"fixed 22.42 smallest", hex("04 00 00 00 08 80 00 00 00 00 00 00 00"), scalar_decoder(field_decode_fixed22x42),
         -2097152.0},
        {"fixed 22.42 largest", hex("04 00 00 00 08 7F FF FF FF FF FF FF FF"), scalar_decoder(field_decode_fixed22x42),
         std::ldexp((double)INT64_MAX, -42)},
        {"fixed 22.42 one step", hex("04 00 00 00 08 00 00 00 00 00 00 00 01"), scalar_decoder(field_decode_fixed22x42),
         std::ldexp(1.0, -42)},
        {"prolog", hex("05 00 00 00 04 00 03 1F 41"), scalar_decoder(field_decode_prolog), 204609.0},
    };
    for (const auto& c : cases) {
        // Every prefix from 0 bytes up to one byte short of the whole field must fail.
        for (size_t cut = 0; cut < c.field.size(); ++cut) {
            Buf b(Bytes(c.field.begin(), c.field.begin() + cut));
            // The sentinel 12345 shows that a failed decode stored nothing.
            double v = 12345;
            EXPECT_EQ(-1, c.decode(&b.b, &v)) << c.name << " cut to " << cut;
            EXPECT_EQ(0u, b.b.read_pos) << c.name << " cut to " << cut;
            EXPECT_EQ(12345, v) << c.name << ": nothing stored";
        }
        Bytes followed = c.field;
        // Five bytes of a following field are appended, so the decoder must stop at its own end
        // and leave exactly those 5 unread.
        followed.insert(followed.end(), {0x02, 0x00, 0x00, 0x00, 0x04});
        Buf b(followed);
        double v = 0;
        ASSERT_EQ(0, c.decode(&b.b, &v)) << c.name;
        EXPECT_EQ(c.expected, v) << c.name;
        EXPECT_EQ(c.field.size(), b.b.read_pos) << c.name;
        EXPECT_EQ(5u, b.b.unread) << c.name;
    }
}

TEST(Fields, StringIsTerminatedInPlace) {
    Bytes in = wire::W().str("ET").str("").u32f(7).b;
    Buf b(in);
    char* a;
    char* e;
    // The decoded string is terminated inside the payload, and the returned pointer points into
    // mem.
    ASSERT_EQ(0, field_decode_string(&b.b, &a));
    ASSERT_EQ(0, field_decode_string(&b.b, &e));
    EXPECT_STREQ("ET", a);
    EXPECT_STREQ("", e);
    EXPECT_GE((uint8_t*)a, b.mem);
    EXPECT_LT((uint8_t*)a, b.mem + in.size()) << "the text points into the payload";
    uint32_t v;
    // Terminating in place does not damage the bytes of the next field.
    ASSERT_EQ(0, field_decode_u32(&b.b, &v)) << "the next field is untouched";
    EXPECT_EQ(7u, v);
}

TEST(Fields, VectorsKeepCapacityAndConsumeAll) {
    std::vector<double> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(i + 0.5);
    Buf b(wire::W().f16vec(twelve).u32f(99).b);
    float out[10];
    uint32_t n = 0;
    // With capacity 10, the numeric vector decoder keeps the first 10 of 12 values and still
    // succeeds; out[9] is 9 + 0.5.
    ASSERT_EQ(0, field_decode_fixed16x16_vector(&b.b, out, &n, 10));
    EXPECT_EQ(10u, n);
    EXPECT_EQ(9.5f, out[9]);
    uint32_t v;
    // Reading 99 next proves that the decoder consumed all 12 elements, not just the 10 it kept.
    ASSERT_EQ(0, field_decode_u32(&b.b, &v)) << "all 12 elements consumed";
    EXPECT_EQ(99u, v);

    std::vector<std::string> texts(12, "x");
    Buf s(wire::W().strvec(texts).b);
    char* ptrs[10];
    // Unlike the numeric vector, a string vector with more entries than the capacity fails, though
    // n still reports 12.
    EXPECT_EQ(-1, field_decode_string_vector(&s.b, ptrs, &n, 10));
    EXPECT_EQ(12u, n) << "the count is reported";
    Buf ok(wire::W().strvec({"ab", "", "cde"}).b);
    ASSERT_EQ(0, field_decode_string_vector(&ok.b, ptrs, &n, 10));
    ASSERT_EQ(3u, n);
    EXPECT_STREQ("ab", ptrs[0]);
    EXPECT_STREQ("", ptrs[1]);
    EXPECT_STREQ("cde", ptrs[2]);
}

TEST(Fields, PeekConsumesNothing) {
    // A prolog for node type 8001 announcing 3 children.
    Buf b(wire::W().prolog(8001, 3).b);
    field_peek_t p;
    ASSERT_EQ(0, field_peek_next(&b.b, &p));
    EXPECT_EQ(5, p.tag);
    EXPECT_EQ(8001, p.node_type);
    EXPECT_EQ(3, p.child_count);
    // Peek fills in tag, node type and child count but leaves read_pos at 0.
    EXPECT_EQ(0u, b.b.read_pos);
    Buf shortb(hex("02 00 00 00 04 00 00 00"));
    EXPECT_EQ(-1, field_peek_next(&shortb.b, &p)) << "8 bytes are too few for any field";
}

TEST(Fields, EncodersRefuseWhatDoesNotFit) {
    uint8_t mem[10];
    sbuff_t b;
    sbuff_init_wr(&b, mem, sizeof mem);
    // The "ET" example takes 11 bytes, 9 plus its 2 characters, so "hello" needs 9 + 5 = 14 of the
    // 10 available.
    EXPECT_EQ(-1, field_encode_string(&b, "hello")) << "needs 14 bytes";
    EXPECT_EQ(0u, b.write_pos);
    // A null string, and a null vector with a count of 1, are both refused.
    EXPECT_EQ(-1, field_encode_string(&b, nullptr));
    EXPECT_EQ(-1, field_encode_u32_vector(&b, nullptr, 1));
    // An s64 field is 5 + 8 = 13 bytes, which also does not fit; a u32 field of 9 does.
    EXPECT_EQ(-1, field_encode_s64(&b, 1)) << "needs 13 bytes";
    EXPECT_EQ(0, field_encode_u32(&b, 1));
    EXPECT_EQ(9u, b.write_pos);
}

/* Node decoders over bytes from the tests' own encoder. */
TEST(Tree, DecodersReadEveryNode) {
    // A sequence of nodes built by wire::W, decoded below in the same order.
    Bytes in = wire::W()
                   .pair(60, 120)
                   .point2d(0.5, -0.25)
                   .point3d(1, 2, -3)
                   .point3df(0.5, 1.5, -2)
                   .sttype(1280, "gaze", "gaze data", 4)
                   .stcol(1, "ts", "time stamp", 2, 3)
                   .ext(1, 2, "lowblink", 3)
                   .kv(7, "0x10")
                   .row(2)
                   .column(5)
                   .list(2, 77)
                   .b;
    Buf b(in);
    tree_u32_pair_t pair;
    ASSERT_EQ(0, tree_decode_u32_pair(&b.b, &pair));
    EXPECT_EQ(60u, pair.first);
    EXPECT_EQ(120u, pair.second);
    tree_point2d_t p2;
    ASSERT_EQ(0, tree_decode_point2d(&b.b, &p2));
    EXPECT_EQ(0.5, p2.x);
    EXPECT_EQ(-0.25, p2.y);
    tree_point3d_t p3;
    ASSERT_EQ(0, tree_decode_point3d(&b.b, &p3));
    EXPECT_EQ(-3.0, p3.z);
    tree_point3d_f_t p3f;
    ASSERT_EQ(0, tree_decode_point3d_f(&b.b, &p3f));
    EXPECT_EQ(1.5f, p3f.y);
    tree_xds_sttype_t st;
    ASSERT_EQ(0, tree_decode_xds_sttype(&b.b, &st));
    EXPECT_EQ(1280u, st.stream_id);
    EXPECT_EQ(4u, st.number);
    EXPECT_STREQ("gaze", st.name);
    EXPECT_STREQ("gaze data", st.description);
    tree_xds_stcol_t sc;
    ASSERT_EQ(0, tree_decode_xds_stcol(&b.b, &sc));
    EXPECT_EQ(1u, sc.first);
    EXPECT_EQ(2u, sc.second);
    EXPECT_EQ(3u, sc.third);
    EXPECT_STREQ("time stamp", sc.description);
    tree_extension_t ex;
    ASSERT_EQ(0, tree_decode_extension(&b.b, &ex));
    EXPECT_EQ(3u, ex.third);
    EXPECT_STREQ("lowblink", ex.name);
    tree_keyvaluepair_t kv;
    ASSERT_EQ(0, tree_decode_keyvaluepair(&b.b, &kv));
    EXPECT_EQ(7u, kv.key);
    EXPECT_STREQ("0x10", kv.text);
    uint32_t n, id, tag;
    ASSERT_EQ(0, tree_decode_xds_row(&b.b, &n));
    EXPECT_EQ(2u, n);
    ASSERT_EQ(0, tree_decode_xds_column(&b.b, &id));
    EXPECT_EQ(5u, id);
    ASSERT_EQ(0, tree_decode_list(&b.b, &n, &tag));
    EXPECT_EQ(2u, n);
    EXPECT_EQ(77u, tag);
    // Every byte is consumed, so each node decoder read exactly its own node.
    EXPECT_EQ(0u, b.b.unread);
}

/* Encoders and the tests' encoder agree byte for byte. */
TEST(Tree, EncodersMatchIndependentEncoding) {
    Buf b;
    const tree_u32_pair_t pair{60, 120};
    const tree_point3d_t p3{1, 2, -3};
    const tree_xds_sttype_t st{1280, 4, "gaze", "gaze data"};
    const tree_keyvaluepair_t kv{7, "0x10"};
    ASSERT_EQ(0, tree_encode_u32_pair(&b.b, &pair) | tree_encode_point3d(&b.b, &p3) |
                     tree_encode_xds_sttype(&b.b, &st) | tree_encode_keyvaluepair(&b.b, &kv) |
                     tree_encode_xds_row(&b.b, 2) | tree_encode_xds_column(&b.b, 5));
    EXPECT_EQ(
        wire::W().pair(60, 120).point3d(1, 2, -3).sttype(1280, "gaze", "gaze data", 4).kv(7, "0x10").row(2).column(5).b,
        b.written());
}

TEST(Tree, PrologChecks) {
    struct Case {
        const char* name;
        Bytes in;
        std::function<int(sbuff_t*)> decode;
    };
    auto p3 = [](sbuff_t* b) {
        tree_point3d_t p;
        return tree_decode_point3d(b, &p);
    };
    auto col = [](sbuff_t* b) {
        uint32_t id;
        return tree_decode_xds_column(b, &id);
    };
    auto row = [](sbuff_t* b) {
        uint32_t n;
        return tree_decode_xds_row(b, &n);
    };
    // Each case breaks the prolog in a different way: the wrong child count, the wrong node type,
    // or a child of the wrong field kind.
    const Case cases[] = {
        {"point3d announcing 4 children", wire::W().prolog(8001, 4).f22(1).f22(2).f22(3).b, p3},
        {"point3d given a 2-D point", wire::W().point2d(1, 2).b, p3},
        {"point3d with a u32 child", wire::W().prolog(8001, 3).u32f(1).f22(2).f22(3).b, p3},
        {"column with 3 children", wire::W().prolog(3001, 3).u32f(1).b, col},
        {"row of another type", wire::W().prolog(3001, 2).b, row},
    };
    for (const auto& c : cases) {
        Buf b(c.in);
        EXPECT_EQ(-1, c.decode(&b.b)) << c.name;
    }
    /* Variable nodes take the count from bits 16-27 and ignore 28-31. */
    Buf hi(wire::W().head(5, 4).u32(0xF0000000u | (5u << 16) | 3000).b);
    uint32_t n;
    // A row word with the top bits 0xF set still decodes as 5 children of type 3000.
    ASSERT_EQ(0, tree_decode_xds_row(&hi.b, &n));
    EXPECT_EQ(5u, n);
    /* A list with child count 0 reports 0 elements and fails. */
    Buf empty(wire::W().prolog(256, 0).b);
    uint32_t count = 99, tag;
    // The list fails yet sets count to 0, replacing the preset 99.
    EXPECT_EQ(-1, tree_decode_list(&empty.b, &count, &tag));
    EXPECT_EQ(0u, count);
}

TEST(Tree, ListAndRowCountsHave12Bits) {
    Buf b;
    // TREE_LIST_MAX_ELEMENTS is the largest list accepted; rows stop at 4095, the largest 12-bit
    // count.
    EXPECT_EQ(0, tree_encode_list(&b.b, TREE_LIST_MAX_ELEMENTS, 1));
    EXPECT_EQ(-1, tree_encode_list(&b.b, TREE_LIST_MAX_ELEMENTS + 1, 1));
    EXPECT_EQ(0, tree_encode_xds_row(&b.b, 4095));
    EXPECT_EQ(-1, tree_encode_xds_row(&b.b, 4096));
}

TEST(Tree, ConfigurationKeyValues) {
    struct Case {
        const char* name;
        wire::W value;
        uint32_t children;
        uint32_t kind;
    };
    // Without a value a key announces 4 children; each value kind makes it 5.
    const Case cases[] = {
        {"none", wire::W(), 4, TREE_CONFKEY_NONE},
        {"u32", wire::W().u32f(42), 5, TREE_CONFKEY_U32},
        {"s32", wire::W().s32f(-42), 5, TREE_CONFKEY_S32},
        {"fixed22x42", wire::W().f22(-0.25), 5, TREE_CONFKEY_FIXED22X42},
        {"text", wire::W().str("on"), 5, TREE_CONFKEY_TEXT},
    };
    for (const auto& c : cases) {
        // The trailing u32 shows the key decoder stops exactly at the key's end.
        Buf b(wire::W().confkey_head("key", c.children).add(c.value).u32f(5).b);
        tree_confkey_t k;
        ASSERT_EQ(0, tree_decode_confkey(&b.b, &k)) << c.name;
        EXPECT_STREQ("key", k.name);
        EXPECT_EQ(1u, k.numbers[0]);
        EXPECT_EQ(3u, k.numbers[2]);
        EXPECT_EQ(c.kind, k.value_kind) << c.name;
        uint32_t next;
        EXPECT_EQ(0, field_decode_u32(&b.b, &next)) << c.name << ": the key is consumed whole";
    }
    Buf u(wire::W().confkey_head("k", 5).u32f(42).b);
    tree_confkey_t k;
    ASSERT_EQ(0, tree_decode_confkey(&u.b, &k));
    EXPECT_EQ(42u, k.value.u32);
    Buf t(wire::W().confkey_head("k", 5).str("on").b);
    ASSERT_EQ(0, tree_decode_confkey(&t.b, &k));
    EXPECT_STREQ("on", k.value.text);

    /* Value kinds the format has no tag for. */
    Buf bad(wire::W().confkey_head("k", 5).u64f(1).b);
    EXPECT_EQ(-1, tree_decode_confkey(&bad.b, &k));
    Buf badnode(wire::W().confkey_head("k", 5).point2d(1, 1).b);
    EXPECT_EQ(-1, tree_decode_confkey(&badnode.b, &k));
    tree_confkey_t enc{};
    enc.name = "k";
    // A value_kind of 5 is not one of the listed kinds, so the encoder refuses it.
    enc.value_kind = 5;
    Buf out;
    EXPECT_EQ(-1, tree_encode_confkey(&out.b, &enc));
}

TEST(Tree, NestedConfigurationKeysAreConsumed) {
    /* A key with three nested children: a key holding its own nested key,
     * something that is not a key (skipped), and a plain key. */
    Bytes in = wire::W()
                   .confkey_head("outer", 7)
                   .confkey_head("inner", 5)
                   .confkey_head("innermost", 5)
                   .str("v")
                   .point3d(1, 2, 3)
                   .confkey_head("plain", 4)
                   .u32f(99)
                   .b;
    Buf b(in);
    tree_confkey_t k;
    // Outer announces 7 children: its own 4 plus 3 nested entries. Inner's 5 are 4 plus innermost,
    // and innermost's 5 are 4 plus "v". The decoder skips all of them and then reaches 99.
    ASSERT_EQ(0, tree_decode_confkey(&b.b, &k));
    EXPECT_STREQ("outer", k.name);
    EXPECT_EQ((uint32_t)TREE_CONFKEY_NONE, k.value_kind);
    uint32_t next;
    ASSERT_EQ(0, field_decode_u32(&b.b, &next));
    EXPECT_EQ(99u, next);
}

/* Builds `depth` nested nodes, each with one child, around a u32. */
Bytes nested(uint16_t type, int depth, bool keys) {
    // With keys set, each level is a key announcing 5 children: 4 of its own plus the next level.
    wire::W w;
    for (int i = 0; i < depth; ++i) {
        if (keys)
            w.confkey_head("k", 5);
        else
            w.prolog(type, 1);
    }
    w.u32f(1);
    return w.b;
}

TEST(Tree, NestingIsBounded) {
    // One level and exactly TREE_MAX_DEPTH levels are both skipped completely.
    for (int depth : {1, TREE_MAX_DEPTH}) {
        Buf b(nested(777, depth, false));
        EXPECT_EQ(0, tree_skip_next(&b.b)) << depth;
        EXPECT_EQ(0u, b.b.unread);
    }
    // Deeper input is refused. 5000 levels of 9-byte prologs come to 45000 bytes, more than Buf's
    // 4096, so a vector holds the input.
    for (int depth : {TREE_MAX_DEPTH + 1, 5000}) {
        Bytes in = nested(777, depth, false);
        std::vector<uint8_t> mem(in);
        sbuff_t b;
        sbuff_init_rd(&b, mem.data(), (uint32_t)mem.size());
        EXPECT_EQ(-1, tree_skip_next(&b)) << depth;
    }
    // Configuration key decoding obeys the same depth bound as skipping.
    Buf okkeys(nested(0, TREE_MAX_DEPTH, true));
    tree_confkey_t k;
    EXPECT_EQ(0, tree_decode_confkey(&okkeys.b, &k));
    Bytes deep = nested(0, 5000, true);
    std::vector<uint8_t> mem(deep);
    sbuff_t b;
    sbuff_init_rd(&b, mem.data(), (uint32_t)mem.size());
    EXPECT_EQ(-1, tree_decode_confkey(&b, &k));
}

TEST(Tree, SkipFollowsLengthsAndCounts) {
    // A node with 3 children: a string, a point3d that has children of its own, and a blob. The
    // u32 7 after it is outside the node.
    Bytes in = wire::W().prolog(42, 3).str("abc").point3d(1, 2, 3).blob({1, 2, 3, 4}).u32f(7).b;
    Buf b(in);
    ASSERT_EQ(0, tree_skip_next(&b.b));
    uint32_t v;
    ASSERT_EQ(0, field_decode_u32(&b.b, &v));
    EXPECT_EQ(7u, v);

    const Bytes bad[] = {
        hex("14 FF FF FF FF 00"),                      /* length past the end */
        wire::W().prolog(42, 2).u32f(1).b,             /* child missing */
        hex("05 00 00 00 08 00 01 00 2A 00 00 00 00"), /* prolog of length 8 */
    };
    for (const auto& in2 : bad) {
        Buf c(in2);
        EXPECT_EQ(-1, tree_skip_next(&c.b));
        // A failed skip leaves read_pos at 0.
        EXPECT_EQ(0u, c.b.read_pos);
    }
}

}  // namespace
