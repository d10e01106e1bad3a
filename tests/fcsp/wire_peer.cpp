/*
 * Builds little-endian payloads in a table format and reads them back. Each table is written as a
 * vtable of 16-bit entries (vtable size, table size, then one offset per field id). The table
 * follows, starting with a 32-bit distance back to its vtable, then 4-byte slots, then the
 * strings, lists and child tables those slots reference, each held as a forward offset from its
 * slot. message wraps an operation table in a root table behind a 4-byte root offset, and frame
 * adds a 12-byte header. reader follows the same offsets back, and take_frames splits complete
 * frames off a stream.
 */
#include "wire_peer.h"

#include <cstring>

namespace wire_peer {

namespace {

// Least significant byte first.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

// Overwrites 4 bytes already reserved at pos; pos + 4 must not pass the end of out.
void patch32(std::vector<uint8_t>& out, size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[pos + i] = (uint8_t)(v >> (8 * i));
}

// Tables and children start on 4-byte boundaries. Example: a size of 10 gets two zero bytes,
// reaching 12.
void pad4(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

uint32_t encode_table(std::vector<uint8_t>& out, const table& t);

// Writes what a reference slot points at and patches the slot.
void encode_child(std::vector<uint8_t>& out, size_t slot, const field& f) {
    // The slot ends up holding pos - slot. The child is always written after the slot, so the
    // offset is positive.
    pad4(out);
    size_t pos = out.size();
    switch (f.kind) {
        case field::text:
            // A text is a 32-bit length, the bytes, then a zero byte that the length does not
            // count.
            put32(out, (uint32_t)f.string.size());
            out.insert(out.end(), f.string.begin(), f.string.end());
            out.push_back(0);
            break;
        // For a table, pos becomes the table's position rather than its vtable's, because
        // encode_table writes the vtable first.
        case field::child: pos = encode_table(out, *f.table_value); break;
        case field::i32_list:
            put32(out, (uint32_t)f.ints.size());
            for (int32_t v : f.ints) put32(out, (uint32_t)v);
            break;
        case field::child_list: {
            put32(out, (uint32_t)f.tables.size());
            size_t first = out.size();
            // Reserves one zeroed slot per element, before any element is written, so the slots
            // stay contiguous.
            for (size_t i = 0; i < f.tables.size(); ++i) put32(out, 0);
            for (size_t i = 0; i < f.tables.size(); ++i) {
                uint32_t child = encode_table(out, *f.tables[i]);
                // Each element's offset is taken from its own slot. Example: first at 100 and
                // element 1 at 140 give slot 104 the value 36.
                patch32(out, first + 4 * i, child - (uint32_t)(first + 4 * i));
            }
            break;
        }
        default: break;
    }
    // Example: slot 20 and child at 48 store 28.
    patch32(out, slot, (uint32_t)(pos - slot));
}

// vtable, then the table (4-byte slots after the 4-byte vtable offset), then
// the children. Returns the table's position.
uint32_t encode_table(std::vector<uint8_t>& out, const table& t) {
    // count is the highest id plus one, and the vtable has an entry for every id up to it.
    // Example: ids 0 and 2 give count 3, a vtable size of 10 and entries 4, 0, 8.
    int count = 0;
    for (const field& f : t.fields) count = f.id + 1 > count ? f.id + 1 : count;
    pad4(out);
    const size_t vtable = out.size();
    // The 4-byte vtable offset plus one 4-byte slot per field, taken in the order the fields were
    // added, whatever their ids.
    const uint16_t table_size = (uint16_t)(4 + 4 * t.fields.size());
    put16(out, (uint16_t)(4 + 2 * count));
    put16(out, table_size);
    std::vector<uint16_t> slots((size_t)count, 0);
    // When an id repeats, the later field's slot wins in the vtable, but both slots are still
    // written.
    for (size_t i = 0; i < t.fields.size(); ++i) slots[(size_t)t.fields[i].id] = (uint16_t)(4 + 4 * i);
    for (uint16_t s : slots) put16(out, s);
    pad4(out);
    const size_t pos = out.size();
    // Stored as pos - vtable, positive because the vtable comes first; field_pos subtracts it from
    // the table position.
    put32(out, (uint32_t)(pos - vtable));
    for (const field& f : t.fields) {
        // A byte or bool takes a whole 4-byte slot, with the value in its lowest byte.
        if (f.kind == field::byte)
            put32(out, f.bits & 0xff);  // one byte, then padding
        else
            put32(out, f.bits);
    }
    // Children follow all the slots, in field order; field i's slot is at pos + 4 + 4i.
    for (size_t i = 0; i < t.fields.size(); ++i) {
        const field& f = t.fields[i];
        if (f.kind == field::text || f.kind == field::child || f.kind == field::i32_list || f.kind == field::child_list)
            encode_child(out, pos + 4 + 4 * i, f);
    }
    return (uint32_t)pos;
}

field scalar(int id, field::kind_t kind, uint32_t bits) {
    field f;
    f.id = id;
    f.kind = kind;
    f.bits = bits;
    return f;
}

}  // namespace

table& table::add_i32(int id, int32_t v) {
    fields.push_back(scalar(id, field::i32, (uint32_t)v));
    return *this;
}
table& table::add_u32(int id, uint32_t v) {
    fields.push_back(scalar(id, field::u32, v));
    return *this;
}
table& table::add_f32(int id, float v) {
    uint32_t bits;
    // Copies the float's bit pattern unchanged.
    std::memcpy(&bits, &v, 4);
    fields.push_back(scalar(id, field::f32, bits));
    return *this;
}
table& table::add_bool(int id, bool v) {
    fields.push_back(scalar(id, field::byte, v ? 1 : 0));
    return *this;
}
table& table::add_byte(int id, uint8_t v) {
    fields.push_back(scalar(id, field::byte, v));
    return *this;
}
table& table::add_text(int id, const std::string& v) {
    field f = scalar(id, field::text, 0);
    f.string = v;
    fields.push_back(f);
    return *this;
}
table& table::add_table(int id, const table& v) {
    field f = scalar(id, field::child, 0);
    f.table_value = std::make_shared<table>(v);
    fields.push_back(f);
    return *this;
}
table& table::add_i32_list(int id, const std::vector<int32_t>& v) {
    field f = scalar(id, field::i32_list, 0);
    f.ints = v;
    fields.push_back(f);
    return *this;
}
table& table::add_table_list(int id, const std::vector<table>& v) {
    field f = scalar(id, field::child_list, 0);
    for (const table& t : v) f.tables.push_back(std::make_shared<table>(t));
    fields.push_back(f);
    return *this;
}

// Root field 0 is the transaction id, 1 the tag and 2 the operation. Zero values and a null op are
// left out, so reader returns its fallback for them.
std::vector<uint8_t> message(int32_t transaction_id, uint8_t tag, const table* op) {
    table root;
    if (transaction_id != 0) root.add_i32(0, transaction_id);
    if (tag != 0) root.add_byte(1, tag);
    if (op) root.add_table(2, *op);
    std::vector<uint8_t> out;
    put32(out, 0);
    uint32_t pos = encode_table(out, root);
    // The root offset at byte 0 is the root table's position counted from the payload's start.
    patch32(out, 0, pos);
    return out;
}

// Header: magic, payload length, then length xor magic; take_frames checks the same three words.
std::vector<uint8_t> frame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    put32(out, 0x70736366u);
    put32(out, (uint32_t)payload.size());
    put32(out, (uint32_t)payload.size() ^ 0x70736366u);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> frame_message(int32_t transaction_id, uint8_t tag, const table& op) {
    return frame(message(transaction_id, tag, &op));
}

uint32_t reader::word(uint32_t pos) const {
    // A word that would pass the end of the payload reads as 0.
    if ((size_t)pos + 4 > size_) return 0;
    return (uint32_t)p_[pos] | ((uint32_t)p_[pos + 1] << 8) | ((uint32_t)p_[pos + 2] << 16) |
           ((uint32_t)p_[pos + 3] << 24);
}

uint32_t reader::root() const { return word(0); }

uint32_t reader::field_pos(uint32_t table_pos, int id) const {
    // The stored distance is subtracted from the table position. Example: a table at 16 whose
    // first word is 12 has its vtable at 4.
    const uint32_t vtable = table_pos - (uint32_t)(int32_t)word(table_pos);
    const uint16_t vsize = (uint16_t)(p_[vtable] | (p_[vtable + 1] << 8));
    const uint32_t entry = 4 + 2 * (uint32_t)id;
    // Ids beyond the vtable's size are absent. Example: a size of 10 covers ids 0 to 2; id 3 needs
    // entry 10, and 12 > 10.
    if (entry + 2 > vsize) return 0;
    const uint16_t off = (uint16_t)(p_[vtable + entry] | (p_[vtable + entry + 1] << 8));
    // An entry of 0 means absent; no field can sit at offset 0, which holds the vtable distance.
    return off ? table_pos + off : 0;
}

bool reader::has(uint32_t table_pos, int id) const { return field_pos(table_pos, id) != 0; }

uint32_t reader::u32(uint32_t table_pos, int id, uint32_t fallback) const {
    uint32_t pos = field_pos(table_pos, id);
    return pos ? word(pos) : fallback;
}

uint8_t reader::byte(uint32_t table_pos, int id, uint8_t fallback) const {
    uint32_t pos = field_pos(table_pos, id);
    return pos ? p_[pos] : fallback;
}

float reader::f32(uint32_t table_pos, int id, float fallback) const {
    uint32_t pos = field_pos(table_pos, id);
    if (!pos) return fallback;
    uint32_t bits = word(pos);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

uint32_t reader::child(uint32_t table_pos, int id) const {
    uint32_t pos = field_pos(table_pos, id);
    // Follows the slot's forward offset; for a text or list, the result is the position of its
    // count word.
    return pos ? pos + word(pos) : 0;
}

bool reader::text(uint32_t table_pos, int id, std::string& out) const {
    uint32_t pos = child(table_pos, id);
    if (!pos) return false;
    // Takes exactly the stored length, so the trailing zero is left out.
    out.assign(reinterpret_cast<const char*>(p_ + pos + 4), word(pos));
    return true;
}

std::vector<int32_t> reader::i32_list(uint32_t table_pos, int id) const {
    std::vector<int32_t> out;
    uint32_t pos = child(table_pos, id);
    if (!pos) return out;
    for (uint32_t i = 0; i < word(pos); ++i) out.push_back((int32_t)word(pos + 4 + 4 * i));
    return out;
}

std::vector<uint32_t> reader::child_list(uint32_t table_pos, int id) const {
    std::vector<uint32_t> out;
    uint32_t pos = child(table_pos, id);
    if (!pos) return out;
    for (uint32_t i = 0; i < word(pos); ++i) {
        uint32_t slot = pos + 4 + 4 * i;
        // Each element's offset counts from its own slot, as written by encode_child.
        out.push_back(slot + word(slot));
    }
    return out;
}

// Returns true once fewer bytes remain than a header or a whole frame needs. A wrong magic, a
// check word that doesn't match, or a length above 1 << 24 returns false, leaving that frame in
// the buffer. Example: 30 bytes holding a frame with an 8-byte payload yield one payload, leave 10
// bytes and return true.
bool take_frames(std::vector<uint8_t>& buffer, std::vector<std::vector<uint8_t>>& payloads) {
    for (;;) {
        if (buffer.size() < 12) return true;
        uint32_t magic = buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | ((uint32_t)buffer[3] << 24);
        uint32_t length = buffer[4] | (buffer[5] << 8) | (buffer[6] << 16) | ((uint32_t)buffer[7] << 24);
        uint32_t check = buffer[8] | (buffer[9] << 8) | (buffer[10] << 16) | ((uint32_t)buffer[11] << 24);
        if (magic != 0x70736366u || check != (length ^ 0x70736366u) || length > (1u << 24)) return false;
        if (buffer.size() < 12 + (size_t)length) return true;
        payloads.emplace_back(buffer.begin() + 12, buffer.begin() + 12 + length);
        // Consumed frames are erased from the front, so the next pass reads the following header
        // at offset 0.
        buffer.erase(buffer.begin(), buffer.begin() + 12 + length);
    }
}

}  // namespace wire_peer
