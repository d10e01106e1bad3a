/*
 * Encodes and decodes the device wire format by hand. fields appends tagged big-endian values (a
 * tag byte, a four-byte length, then the value) and prolog-headed nodes into one byte vector;
 * append_packet wraps that in the 24-byte header and 2-byte prefix; packet_reader splits a byte
 * stream back into packets, and field_reader walks a payload field by field. The stream-row
 * helpers build ready-made samples on these, mapping stream indices to device stream ids through
 * one table.
 */
#include "sim_wire.h"

#include <cmath>
#include <cstring>

namespace sim {

// Words go in whole, not byte by byte: the benchmarks' simulated device
// builds every sample this way, and must outpace the host it measures.
namespace {

// Writes the most significant byte first: be32(0x01020304) appends 01 02 03 04.
template <typename T>
void put_be(std::vector<uint8_t>& bytes, T v) {
    const size_t at = bytes.size();
    bytes.resize(at + sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) bytes[at + i] = uint8_t(v >> (8 * (sizeof(T) - 1 - i)));
}

}  // namespace

// Reserves 1024 bytes up front; clear keeps this capacity, so a reused builder stops reallocating
// once it has held its largest packet.
fields::fields() { bytes_.reserve(1024); }

void fields::be16(uint16_t v) { put_be(bytes_, v); }

void fields::be32(uint32_t v) { put_be(bytes_, v); }

void fields::be64(uint64_t v) { put_be(bytes_, v); }

// Every field starts with its tag byte and a big-endian length that counts only the bytes after
// these five.
void fields::head(uint8_t tag, uint32_t length) {
    bytes_.push_back(tag);
    put_be(bytes_, length);
}

fields& fields::u32(uint32_t v) {
    head(TAG_U32, 4);
    be32(v);
    return *this;
}
fields& fields::s32(int32_t v) {
    head(TAG_S32, 4);
    be32(uint32_t(v));
    return *this;
}
fields& fields::s64(int64_t v) {
    head(TAG_S64, 8);
    be64(uint64_t(v));
    return *this;
}
fields& fields::u64(uint64_t v) {
    head(TAG_U64, 8);
    be64(v);
    return *this;
}

// Truncates toward zero: 1.5 becomes 98304 (0x00018000) and -1.5 becomes -98304, stored as its
// two's complement.
fields& fields::f16(double v) {
    head(TAG_F16, 4);
    be32(uint32_t(int32_t(std::trunc(v * 65536.0))));
    return *this;
}

fields& fields::f22(double v) {
    head(TAG_F22, 8);
    be64(uint64_t(int64_t(std::trunc(v * 4398046511104.0))));  // 2^42
    return *this;
}

fields& fields::str(const std::string& s) {
    // The length covers the four-byte count and the characters: "abc" gives length 7, count 3.
    head(TAG_STRING, uint32_t(4 + s.size()));
    be32(uint32_t(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
}

fields& fields::blob(const void* data, size_t n) {
    head(TAG_BLOB, uint32_t(4 + n));
    be32(uint32_t(n));
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // An empty blob writes only its head and count; the insert is skipped when n is 0.
    if (n) bytes_.insert(bytes_.end(), p, p + n);
    return *this;
}

fields& fields::u32_vector(const std::vector<uint32_t>& v) {
    head(TAG_U32_VECTOR, uint32_t(4 + 4 * v.size()));
    be32(uint32_t(v.size()));
    for (uint32_t x : v) be32(x);
    return *this;
}

fields& fields::f16_vector(const std::vector<double>& v) {
    head(TAG_F16_VECTOR, uint32_t(4 + 4 * v.size()));
    be32(uint32_t(v.size()));
    for (double x : v) be32(uint32_t(int32_t(std::trunc(x * 65536.0))));
    return *this;
}

fields& fields::str_vector(const std::vector<std::string>& v) {
    // Four bytes for the element count, then each string adds its own four-byte count and
    // characters: {"a", "bc"} gives 4 + 5 + 6 = 15.
    uint32_t length = 4;
    for (const std::string& s : v) length += uint32_t(4 + s.size());
    head(TAG_STRING_VECTOR, length);
    be32(uint32_t(v.size()));
    for (const std::string& s : v) {
        be32(uint32_t(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
    }
    return *this;
}

fields& fields::prolog(uint16_t node_type, uint16_t children) {
    head(TAG_PROLOG, 4);
    // Children sit in bits 16 to 27, masked to 12 bits, and the node type in the low half: row(22)
    // writes (22 << 16) | 3000 = 0x00160BB8.
    be32((uint32_t(children & 0x0FFF) << 16) | node_type);
    return *this;
}

fields& fields::point2d(double x, double y) { return prolog(NODE_POINT2D, 2).f22(x).f22(y); }
fields& fields::point3d(double x, double y, double z) { return prolog(NODE_POINT3D, 3).f22(x).f22(y).f22(z); }
fields& fields::point3d_f(double x, double y, double z) { return prolog(NODE_POINT3D_F, 3).f16(x).f16(y).f16(z); }
fields& fields::u32_pair(uint32_t first, uint32_t second) { return prolog(NODE_U32_PAIR, 2).u32(first).u32(second); }
fields& fields::key_value(uint32_t key, const std::string& text) {
    return prolog(NODE_KEY_VALUE, 2).u32(key).str(text);
}
// The list tag counts as a child, so a list of 3 elements declares 4 children.
fields& fields::list(uint16_t elements, uint32_t tag) { return prolog(NODE_LIST, uint16_t(elements + 1)).u32(tag); }
fields& fields::row(uint16_t columns) { return prolog(NODE_ROW, columns); }
// Two children: the id and the one value the caller appends next.
fields& fields::column(uint32_t id) { return prolog(NODE_COLUMN, 2).u32(id); }

fields& fields::raw(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
    return *this;
}

fields& fields::append(const fields& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    return *this;
}

std::vector<uint8_t> packet(uint32_t kind, uint32_t transaction_id, uint32_t operation, uint32_t status,
                            const fields& body) {
    std::vector<uint8_t> out;
    out.reserve(24 + 2 + body.size());
    append_packet(out, kind, transaction_id, operation, status, body);
    return out;
}

void append_packet(std::vector<uint8_t>& out, uint32_t kind, uint32_t transaction_id, uint32_t operation,
                   uint32_t status, const fields& body) {
    // The header's last word is the payload length including the 2-byte prefix, and 0 with no
    // prefix when the body is empty: a 10-byte body gives 12.
    const uint32_t payload = body.empty() ? 0 : uint32_t(body.size() + 2);
    // The third header word is always written as 0, and the reader skips it.
    uint32_t header[6] = {kind, transaction_id, 0, operation, status, payload};
    for (uint32_t word : header) put_be(out, word);
    if (!body.empty()) {
        out.push_back(0);
        out.push_back(0);
        out.insert(out.end(), body.bytes().begin(), body.bytes().end());
    }
}

static uint32_t read_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void packet_reader::feed(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), p, p + n);
}

bool packet_reader::next(packet_t& out) {
    // Waits for the whole header, then for the whole payload its last word announces, so a packet
    // split across reads stays buffered until complete.
    if (buffer_.size() < 24) return false;
    const uint32_t length = read_be32(&buffer_[20]);
    if (buffer_.size() < 24 + size_t(length)) return false;
    out.kind = read_be32(&buffer_[0]) & 0xFF;
    out.transaction_id = read_be32(&buffer_[4]);
    out.operation = read_be32(&buffer_[12]);
    out.status = read_be32(&buffer_[16]);
    out.payload.clear();
    // The payload skips the 2-byte prefix at offsets 24 and 25; a length below 2 leaves it empty.
    if (length >= 2) out.payload.assign(buffer_.begin() + 26, buffer_.begin() + 24 + length);
    // Consumed bytes are dropped from the front, so the start of any next packet stays buffered.
    buffer_.erase(buffer_.begin(), buffer_.begin() + 24 + length);
    return true;
}

bool field_reader::take(size_t n, const uint8_t*& p) {
    // pos_ never passes data_.size(), so the subtraction cannot wrap; a short payload fails
    // without moving pos_.
    if (data_.size() - pos_ < n) return false;
    p = data_.data() + pos_;
    pos_ += n;
    return true;
}

bool field_reader::head(uint8_t tag, uint32_t& length) {
    const uint8_t* p;
    // A wrong tag fails after consuming the five head bytes, so the reader is not rewound for
    // another try.
    if (!take(5, p) || p[0] != tag) return false;
    length = read_be32(p + 1);
    return true;
}

bool field_reader::u32(uint32_t& v) {
    uint32_t length;
    const uint8_t* p;
    if (!head(TAG_U32, length) || length != 4 || !take(4, p)) return false;
    v = read_be32(p);
    return true;
}

bool field_reader::f16(double& v) {
    uint32_t length;
    const uint8_t* p;
    if (!head(TAG_F16, length) || length != 4 || !take(4, p)) return false;
    // Reinterprets the word as signed before scaling, so 0xFFFF8000 reads back as -0.5.
    v = int32_t(read_be32(p)) / 65536.0;
    return true;
}

bool field_reader::f22(double& v) {
    uint32_t length;
    const uint8_t* p;
    if (!head(TAG_F22, length) || length != 8 || !take(8, p)) return false;
    const uint64_t raw = (uint64_t(read_be32(p)) << 32) | read_be32(p + 4);
    v = double(int64_t(raw)) / 4398046511104.0;
    return true;
}

bool field_reader::str(std::string& s) {
    uint32_t length, n;
    const uint8_t* p;
    // The inner count, not the head's length, decides how many bytes are taken.
    if (!head(TAG_STRING, length) || !take(4, p)) return false;
    n = read_be32(p);
    if (!take(n, p)) return false;
    s.assign(reinterpret_cast<const char*>(p), n);
    return true;
}

bool field_reader::blob(std::vector<uint8_t>& b) {
    uint32_t length, n;
    const uint8_t* p;
    if (!head(TAG_BLOB, length) || !take(4, p)) return false;
    n = read_be32(p);
    if (!take(n, p)) return false;
    b.assign(p, p + n);
    return true;
}

bool field_reader::u32_vector(std::vector<uint32_t>& v) {
    uint32_t length, n;
    const uint8_t* p;
    if (!head(TAG_U32_VECTOR, length) || !take(4, p)) return false;
    n = read_be32(p);
    v.clear();
    // Elements are taken one by one, so a truncated vector fails with v holding the elements read
    // so far.
    for (uint32_t i = 0; i < n; ++i) {
        if (!take(4, p)) return false;
        v.push_back(read_be32(p));
    }
    return true;
}

bool field_reader::prolog(uint16_t& node_type, uint16_t& children) {
    uint32_t length;
    const uint8_t* p;
    if (!head(TAG_PROLOG, length) || length != 4 || !take(4, p)) return false;
    const uint32_t word = read_be32(p);
    node_type = uint16_t(word & 0xFFFF);
    children = uint16_t((word >> 16) & 0x0FFF);
    return true;
}

static const uint32_t kDeviceStreams[11] = {0, 1280, 1281, 1282, 1283, 1284, 1285, 1290, 6000, 1286, 1287};

// Index 0 holds 0, so index 0 and any index above 10 both give 0.
uint32_t device_stream_id(uint32_t stream_index) { return stream_index <= 10 ? kDeviceStreams[stream_index] : 0; }

uint32_t stream_index_of(uint32_t id) {
    // Starts at 1 so id 0 is never matched to index 0; unknown ids give 0.
    for (uint32_t i = 1; i <= 10; ++i)
        if (kDeviceStreams[i] == id) return i;
    return 0;
}

std::vector<uint8_t> stream_packet(uint32_t stream_index, const fields& row, uint32_t transaction_id) {
    return packet(KIND_STREAM, transaction_id, device_stream_id(stream_index), 0, row);
}

std::vector<uint8_t> gaze_packet(int64_t ts, uint32_t s) {
    fields f;
    gaze_row(f, ts, s);
    return stream_packet(1, f);
}

void gaze_row(fields& f, int64_t ts, uint32_t s) {
    // For example s = 1234 gives a = 0.234.
    const double a = (s % 1000) / 1000.0;  // recognisable, within every fixed-point range
    f.clear();
    // The 22 declared children match the columns written below: column 1, six per eye and nine
    // more; the ids need not come in order.
    f.row(22);
    f.column(1).s64(ts);
    for (int eye = 0; eye < 2; ++eye) {
        // Eye 0 fills columns 2 to 7 and eye 1 columns 8 to 13.
        const uint32_t base = eye == 0 ? 2 : 8;
        const double side = eye == 0 ? -30.0 : 30.0;
        f.column(base + 0).point3d(side, 10.0 + a, 600.0);
        f.column(base + 1).point3d(0.4 + eye * 0.2, 0.5, 0.5);
        f.column(base + 2).point3d(side + a, -50.0, 0.0);
        f.column(base + 3).point2d(a, 1.0 - a);
        f.column(base + 4).f16(3.0 + eye);
        f.column(base + 5).u32((s + eye) % 5);
    }
    f.column(27).u32(s % 3);
    f.column(28).point2d(a, 0.5);
    f.column(14).u32(s);
    f.column(17).u32(s + 17);
    f.column(20).u32(s + 20);
    f.column(21).u32(s + 21);
    f.column(22).u32(s + 22);
    f.column(23).point3d(1.0, 2.0, 3.0);
    f.column(24).point3d(4.0, 5.0, 6.0);
}

std::vector<uint8_t> presence_packet(int64_t ts, int32_t presence) {
    fields f;
    f.row(2).column(1).s64(ts).column(2).s32(presence);
    return stream_packet(5, f);
}

std::vector<uint8_t> image_packet(uint32_t stream_index, int64_t ts, uint32_t width, uint32_t height,
                                  uint32_t bits_per_pixel, uint32_t stored_bits_per_pixel) {
    const uint32_t stored = stored_bits_per_pixel ? stored_bits_per_pixel : bits_per_pixel;
    // Rounds the packed bits up to whole bytes: 3 x 3 pixels stored in 10 bits make 90 bits, so 12
    // bytes.
    const size_t size = (size_t(width) * height * stored + 7) / 8;
    std::vector<uint8_t> pixels(size);
    // A repeating byte pattern a test can check pixel by pixel; the product wraps modulo 256.
    for (size_t i = 0; i < size; ++i) pixels[i] = uint8_t(i * 7 + 3);
    fields f;
    // The diagnostics image carries two more u32 columns before its blob, so its row declares 7
    // columns instead of 5.
    const bool diagnostics = stream_index == 9;
    f.row(diagnostics ? 7 : 5);
    f.column(1).s64(ts).column(2).u32(bits_per_pixel).column(3).u32(width).column(4).u32(height);
    if (diagnostics)
        f.column(5).u32(55).column(6).u32(66).column(7).blob(pixels.data(), size);
    else
        f.column(5).blob(pixels.data(), size);
    return stream_packet(stream_index, f);
}

std::vector<uint8_t> wearable_packet(int64_t ts, uint32_t s) {
    fields f;
    // 17 columns: the time stamp, two sequence values, six per eye and two points.
    f.row(17);
    f.column(1).s64(ts);
    f.column(15).u32(s);
    f.column(14).u32(s + 1);
    for (int eye = 0; eye < 2; ++eye) {
        const uint32_t base = eye == 0 ? 2 : 8;
        f.column(base + 0).point3d_f(eye ? 30.0 : -30.0, 1.5, 2.5);
        f.column(base + 1).u32(1);
        f.column(base + 2).point3d_f(0.0, 0.0, 1.0);
        f.column(base + 3).u32(1);
        f.column(base + 4).f16(3.5);
        f.column(base + 5).f16(0.25);
    }
    f.column(16).point2d(0.25, 0.75);
    f.column(17).point2d(0.5, 0.5);
    return stream_packet(6, f);
}

std::vector<uint8_t> syncport_packet(int64_t ts, uint32_t value) {
    fields f;
    f.row(3).column(1).s64(ts).column(2).u32(2).column(3).u32(value);
    return stream_packet(10, f);
}

std::vector<uint8_t> custom_packet(const std::vector<uint8_t>& data) {
    fields f;
    f.row(1).column(1).blob(data.data(), data.size());
    return stream_packet(8, f);
}

std::vector<uint8_t> timesync_datagram(uint32_t type, uint32_t sequence, uint32_t seconds, uint32_t microseconds) {
    // 18 bytes: the four words little-endian in bytes 0 to 15, with bytes 16 and 17 left zero.
    std::vector<uint8_t> d(18, 0);
    const uint32_t words[4] = {type, sequence, seconds, microseconds};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) d[w * 4 + b] = uint8_t(words[w] >> (8 * b));
    return d;
}

}  // namespace sim
