#ifndef KORVI_SIM_WIRE_H
#define KORVI_SIM_WIRE_H

// A small, independent encoder and reader of the device wire format, used by
// the simulated eye tracker and by tests that hand-build packets. It shares
// no code with the project's codec on purpose: a fault in one shows up as a
// disagreement with the other.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Packet kinds (low byte of the first header word).
enum : uint32_t {
    KIND_REQUEST = 0x51,       // "Q"
    KIND_RESPONSE = 0x52,      // "R"
    KIND_STREAM = 0x53,        // "S"
    KIND_NOTIFICATION = 0x4E,  // "N"
};

// Field tags.
enum : uint8_t {
    TAG_S32 = 1,
    TAG_U32 = 2,
    TAG_F16 = 3,
    TAG_F22 = 4,
    TAG_PROLOG = 5,
    TAG_S64 = 6,
    TAG_U64 = 7,
    TAG_STRING = 20,
    TAG_BLOB = 21,
    TAG_S32_VECTOR = 22,
    TAG_U32_VECTOR = 23,
    TAG_F16_VECTOR = 24,
    TAG_F22_VECTOR = 25,
    TAG_STRING_VECTOR = 26,
};

// Node types.
enum : uint16_t {
    NODE_LIST = 256,
    NODE_ROW = 3000,
    NODE_COLUMN = 3001,
    NODE_STREAM_COLUMN = 5000,
    NODE_STREAM_TYPE = 5001,
    NODE_CONFIG_KEY = 6000,
    NODE_POINT2D = 8000,
    NODE_POINT3D = 8001,
    NODE_POINT3D_F = 8002,
    NODE_EXTENSION = 9000,
    NODE_KEY_VALUE = 10000,
    NODE_U32_PAIR = 11000,
};

// Builds a sequence of fields (the part of a payload after its 2-byte prefix).
class fields {
public:
    fields();
    fields& u32(uint32_t v);
    fields& s32(int32_t v);
    fields& s64(int64_t v);
    fields& u64(uint64_t v);
    fields& f16(double v);  // fixed 16.16
    fields& f22(double v);  // fixed 22.42
    fields& str(const std::string& s);
    fields& blob(const void* data, size_t n);
    fields& u32_vector(const std::vector<uint32_t>& v);
    fields& f16_vector(const std::vector<double>& v);
    fields& str_vector(const std::vector<std::string>& v);
    fields& prolog(uint16_t node_type, uint16_t children);
    // Nodes.
    fields& point2d(double x, double y);
    fields& point3d(double x, double y, double z);
    fields& point3d_f(double x, double y, double z);
    fields& u32_pair(uint32_t first, uint32_t second);
    fields& key_value(uint32_t key, const std::string& text);
    fields& list(uint16_t elements, uint32_t tag = 0);  // prolog and list tag; elements follow
    fields& row(uint16_t columns);                      // prolog; column nodes follow
    fields& column(uint32_t id);                        // prolog and id; one value follows
    // Raw bytes, for malformed input.
    fields& raw(const void* data, size_t n);
    fields& append(const fields& other);

    // Empties the builder and keeps its memory, for the next packet.
    void clear() { bytes_.clear(); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    size_t size() const { return bytes_.size(); }

private:
    void be16(uint16_t v);
    void be32(uint32_t v);
    void be64(uint64_t v);
    void head(uint8_t tag, uint32_t length);
    std::vector<uint8_t> bytes_;
};

// One whole packet: 24-byte header, then (when there are fields) the 2-byte
// prefix and the fields.
std::vector<uint8_t> packet(uint32_t kind, uint32_t transaction_id, uint32_t operation, uint32_t status,
                            const fields& body);
// The same packet appended to `out`.
void append_packet(std::vector<uint8_t>& out, uint32_t kind, uint32_t transaction_id, uint32_t operation,
                   uint32_t status, const fields& body);

// A received packet.
struct packet_t {
    uint32_t kind = 0;
    uint32_t transaction_id = 0;
    uint32_t operation = 0;
    uint32_t status = 0;
    std::vector<uint8_t> payload;  // the fields, after the prefix
};

// Reassembles packets from arbitrary chunks of bytes.
class packet_reader {
public:
    void feed(const void* data, size_t n);
    // true when a whole packet was taken out of the buffered bytes.
    bool next(packet_t& out);

private:
    std::vector<uint8_t> buffer_;
};

// Reads fields back from a payload (for requests the simulated device gets).
class field_reader {
public:
    explicit field_reader(const std::vector<uint8_t>& payload) : data_(payload) {}
    bool u32(uint32_t& v);
    bool f16(double& v);
    bool f22(double& v);
    bool str(std::string& s);
    bool blob(std::vector<uint8_t>& b);
    bool u32_vector(std::vector<uint32_t>& v);
    bool prolog(uint16_t& node_type, uint16_t& children);
    bool at_end() const { return pos_ >= data_.size(); }

private:
    bool head(uint8_t tag, uint32_t& length);
    bool take(size_t n, const uint8_t*& p);
    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
};

// Device stream ids of the wire-protocol stream indices 1 to 10.
uint32_t device_stream_id(uint32_t stream_index);
// The stream index of a device stream id; 0 when unknown.
uint32_t stream_index_of(uint32_t device_stream_id);

// Ready-made stream rows. Each returns a whole "S" packet.
// A gaze sample with every column the device sends; values derive from
// `sequence` so that a test can recognise them.
std::vector<uint8_t> gaze_packet(int64_t timestamp_us, uint32_t sequence);
// The row of that sample, built into `row` (emptied first): a flood reuses
// one builder and writes the packet where it goes.
void gaze_row(fields& row, int64_t timestamp_us, uint32_t sequence);
std::vector<uint8_t> presence_packet(int64_t timestamp_us, int32_t presence);
// Eye image (stream index 2), clean infrared frame (3) or diagnostics image
// (9) with width x height pixels of bits_per_pixel bits, each stored in
// stored_bits_per_pixel bits (0: as many as it has) and packed into
// (width x height x stored bits + 7) / 8 bytes.
std::vector<uint8_t> image_packet(uint32_t stream_index, int64_t timestamp_us, uint32_t width, uint32_t height,
                                  uint32_t bits_per_pixel, uint32_t stored_bits_per_pixel = 0);
std::vector<uint8_t> wearable_packet(int64_t timestamp_us, uint32_t sequence);
std::vector<uint8_t> syncport_packet(int64_t timestamp_us, uint32_t value);
std::vector<uint8_t> custom_packet(const std::vector<uint8_t>& data);
// Any row, for malformed or partial samples.
std::vector<uint8_t> stream_packet(uint32_t stream_index, const fields& row, uint32_t transaction_id = 0);

// The 18-byte time synchronisation datagram, little-endian.
std::vector<uint8_t> timesync_datagram(uint32_t type, uint32_t sequence, uint32_t seconds, uint32_t microseconds);

}  // namespace sim

#endif
