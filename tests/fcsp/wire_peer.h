#ifndef KORVI_TESTS_FCSP_WIRE_PEER_H
#define KORVI_TESTS_FCSP_WIRE_PEER_H

// A small, independent encoder and reader of the services protocol's wire
// format, for test peers. It shares no code with the module under test: tables
// are laid out front to back (vtable, then table, then the children it
// references), which is a different but valid layout from the module's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wire_peer {

struct table;

// One field of a table, by field id.
struct field {
    enum kind_t {
        i32,
        u32,
        f32,
        byte,
        text,
        child,
        i32_list,
        child_list
    };
    int id = 0;
    kind_t kind = i32;
    uint32_t bits = 0;  // scalars, as their 4 (or 1) bytes
    std::string string;
    std::shared_ptr<table> table_value;
    std::vector<int32_t> ints;
    std::vector<std::shared_ptr<table>> tables;
};

struct table {
    std::vector<field> fields;

    table& add_i32(int id, int32_t v);
    table& add_u32(int id, uint32_t v);
    table& add_f32(int id, float v);
    table& add_bool(int id, bool v);
    table& add_byte(int id, uint8_t v);
    table& add_text(int id, const std::string& v);
    table& add_table(int id, const table& v);
    table& add_i32_list(int id, const std::vector<int32_t>& v);
    table& add_table_list(int id, const std::vector<table>& v);
};

// The payload of a message: root table with the transaction id (left out
// when 0), the union tag and the operation's table (left out when null).
std::vector<uint8_t> message(int32_t transaction_id, uint8_t tag, const table* op);
// Frame header and payload.
std::vector<uint8_t> frame(const std::vector<uint8_t>& payload);
std::vector<uint8_t> frame_message(int32_t transaction_id, uint8_t tag, const table& op);

// Read access to a payload (trusted input: no verification).
class reader {
public:
    reader(const uint8_t* payload, size_t size) : p_(payload), size_(size) {}
    // Root table position.
    uint32_t root() const;
    bool has(uint32_t table_pos, int id) const;
    uint32_t u32(uint32_t table_pos, int id, uint32_t fallback) const;
    int32_t i32(uint32_t table_pos, int id, int32_t fallback) const {
        return (int32_t)u32(table_pos, id, (uint32_t)fallback);
    }
    uint8_t byte(uint32_t table_pos, int id, uint8_t fallback) const;
    float f32(uint32_t table_pos, int id, float fallback) const;
    // 0 when absent.
    uint32_t child(uint32_t table_pos, int id) const;
    bool text(uint32_t table_pos, int id, std::string& out) const;
    std::vector<int32_t> i32_list(uint32_t table_pos, int id) const;
    std::vector<uint32_t> child_list(uint32_t table_pos, int id) const;

    // Message helpers.
    int32_t transaction_id() const { return i32(root(), 0, 0); }
    uint8_t tag() const { return byte(root(), 1, 0); }
    uint32_t op() const { return child(root(), 2); }

private:
    uint32_t word(uint32_t pos) const;
    uint32_t field_pos(uint32_t table_pos, int id) const;  // 0 when absent
    const uint8_t* p_;
    size_t size_;
};

// Splits a byte stream into complete frames' payloads; leftover bytes stay in
// the buffer. False when the stream holds garbage.
bool take_frames(std::vector<uint8_t>& buffer, std::vector<std::vector<uint8_t>>& payloads);

}  // namespace wire_peer

#endif
