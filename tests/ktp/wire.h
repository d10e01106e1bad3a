/*
 * Builds test packets byte by byte. W appends big-endian integers to its vector. A typed field is
 * a one-byte tag and a 32-bit length followed by the value. A node is a prolog field followed by
 * its child fields. Every method returns the same W, so chained calls come out in wire order.
 * packet wraps a finished W in a six-word header, hex turns a text dump into bytes, and cat joins
 * byte runs; a node's child count is whatever the caller passes, so the fields appended after it
 * must match that count.
 */
#ifndef KORVI_TESTS_KTP_WIRE_H
#define KORVI_TESTS_KTP_WIRE_H

/* The tests' own small encoder for wire packets, written independently of
 * the codec under test so that both sides of a round trip are not the same
 * code. Everything big-endian, as on the wire. */

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<uint8_t>;

struct W {
    Bytes b;

    W& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // High byte first: u16(0x1234) appends 0x12 then 0x34, and u32 and u64 split the same way, so
    // the high half always comes first.
    W& u16(uint16_t v) { return u8(v >> 8).u8(v & 0xFF); }
    W& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    W& u64(uint64_t v) { return u32((uint32_t)(v >> 32)).u32((uint32_t)v); }
    W& raw(const Bytes& o) {
        b.insert(b.end(), o.begin(), o.end());
        return *this;
    }
    W& raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    W& add(const W& o) { return raw(o.b); }

    // Every typed field starts with these five bytes, and length counts only what follows them, so
    // a u32 field is 9 bytes in all.
    W& head(uint8_t tag, uint32_t length) { return u8(tag).u32(length); }
    W& s32f(int32_t v) { return head(1, 4).u32((uint32_t)v); }
    W& u32f(uint32_t v) { return head(2, 4).u32(v); }
    // Fixed point with 16 fraction bits, truncated toward zero through int32: 1.5 gives 0x00018000
    // and -1.0 gives 0xFFFF0000.
    W& f16(double v) { return head(3, 4).u32((uint32_t)(int32_t)(v * 65536.0)); }
    // Same scheme with 2^42 as the scale and 64 bits, so 0.5 gives 2^41.
    W& f22(double v) { return head(4, 8).u64((uint64_t)(int64_t)(v * 4398046511104.0)); }
    // The child count goes in the high 16 bits and the node type in the low 16: prolog(8000, 2)
    // writes the value 0x00021F40.
    W& prolog(uint16_t type, uint32_t count) { return head(5, 4).u32((count << 16) | type); }
    W& s64f(int64_t v) { return head(6, 8).u64((uint64_t)v); }
    W& u64f(uint64_t v) { return head(7, 8).u64(v); }
    // The length covers the 4-byte character count as well as the characters: str("ab") writes tag
    // 20, length 6, count 2, then the two bytes, 11 bytes in all.
    W& str(const std::string& s) { return head(20, 4 + (uint32_t)s.size()).u32((uint32_t)s.size()).raw(s); }
    W& blob(const Bytes& d) { return head(21, 4 + (uint32_t)d.size()).u32((uint32_t)d.size()).raw(d); }
    W& u32vec(const std::vector<uint32_t>& v) {
        head(23, 4 + 4 * (uint32_t)v.size()).u32((uint32_t)v.size());
        for (uint32_t x : v) u32(x);
        return *this;
    }
    W& f16vec(const std::vector<double>& v) {
        head(24, 4 + 4 * (uint32_t)v.size()).u32((uint32_t)v.size());
        for (double x : v) u32((uint32_t)(int32_t)(x * 65536.0));
        return *this;
    }
    W& strvec(const std::vector<std::string>& v) {
        // Each string adds its own 4-byte count and its bytes to the initial 4 for the element
        // count: {"a", "bc"} gives 4 + 5 + 6 = 15.
        uint32_t len = 4;
        for (auto& s : v) len += 4 + (uint32_t)s.size();
        head(26, len).u32((uint32_t)v.size());
        for (auto& s : v) u32((uint32_t)s.size()).raw(s);
        return *this;
    }

    /* Nodes. */
    W& point2d(double x, double y) { return prolog(8000, 2).f22(x).f22(y); }
    W& point3d(double x, double y, double z) { return prolog(8001, 3).f22(x).f22(y).f22(z); }
    W& point3df(double x, double y, double z) { return prolog(8002, 3).f16(x).f16(y).f16(z); }
    W& pair(uint32_t a, uint32_t c) { return prolog(11000, 2).u32f(a).u32f(c); }
    // The count n + 1 covers the tag field written here and n further children that are not
    // written here.
    W& list(uint32_t n, uint32_t tag = 0) { return prolog(256, n + 1).u32f(tag); }
    W& kv(uint32_t key, const std::string& text) { return prolog(10000, 2).u32f(key).str(text); }
    W& sttype(uint32_t id, const std::string& name, const std::string& desc, uint32_t number) {
        return prolog(5001, 4).u32f(id).str(name).str(desc).u32f(number);
    }
    W& stcol(uint32_t a, const std::string& name, const std::string& desc, uint32_t c2, uint32_t c3) {
        return prolog(5000, 5).u32f(a).str(name).str(desc).u32f(c2).u32f(c3);
    }
    W& ext(uint32_t a, uint32_t c2, const std::string& name, uint32_t c3) {
        return prolog(9000, 4).u32f(a).u32f(c2).str(name).u32f(c3);
    }
    W& confkey_head(const std::string& name, uint32_t children) {
        return prolog(6000, children).str(name).u32f(1).u32f(2).u32f(3);
    }
    W& row(uint32_t n) { return prolog(3000, n); }
    // Only the id is written, although the prolog counts two children.
    W& column(uint32_t id) { return prolog(3001, 2).u32f(id); }
};

enum : uint32_t {
    Q = 0x51,
    R = 0x52,
    S = 0x53,
    N = 0x4E,
    L = 0x4C,
    C = 0x43
};

/* A whole packet: header, and when there are fields the zero prefix. */
inline Bytes packet(uint32_t kind, uint32_t tid, uint32_t op, const W& fields = W{}, uint32_t status = 0) {
    W p;
    // Empty fields mean a length of 0 and no prefix; otherwise the 2 prefix bytes are counted, so
    // 9 bytes of fields give a length of 11 and a 35-byte packet.
    uint32_t length = fields.b.empty() ? 0 : (uint32_t)fields.b.size() + 2;
    p.u32(kind).u32(tid).u32(0).u32(op).u32(status).u32(length);
    if (length) p.u16(0).add(fields);
    return p.b;
}

inline Bytes hex(const char* text) {
    Bytes out;
    unsigned v;
    int used;
    // Skips whitespace, reads up to two hex digits and notes how many characters were consumed;
    // the loop ends at the end or at the first character that is not hex, so "0a 1b2c" gives 0x0a,
    // 0x1b, 0x2c.
    while (sscanf(text, " %2x%n", &v, &used) == 1) {
        out.push_back((uint8_t)v);
        text += used;
    }
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace wire

#endif
