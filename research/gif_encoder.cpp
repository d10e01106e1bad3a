// Grayscale GIF87a encoder: gray palette, one image, LZW with a hashed table.

#include "gif_encoder.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t clear_code = 256;
constexpr uint32_t end_code = 257;
constexpr uint32_t first_table_code = 258;
// The table is cleared when the next code reaches this value, so codes stay
// below 4095 and never need more than 12 bits.
constexpr uint32_t table_limit = 4095;
constexpr uint32_t first_code_size = 9;
constexpr size_t table_slots = 8192;  // about twice the 3837 entries: short probes
constexpr uint32_t empty_slot = 0xFFFFFFFFu;
constexpr uint32_t key_mask = 0xFFFFFu;  // key = (prefix << 8) | byte, 20 bits
constexpr size_t output_step = 4096;
constexpr size_t sub_block_max = 255;

struct gif_output_t {
    uint8_t* data = nullptr;
    size_t length = 0;
    size_t size = 0;
    bool failed = false;  // an allocation failed: the rest is dropped
};

void put_byte(gif_output_t& out, uint8_t byte) {
    if (out.failed) return;
    if (out.length == out.size) {
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(out.data, out.size + output_step));
        if (grown == nullptr) {
            out.failed = true;
            return;
        }
        out.data = grown;
        out.size += output_step;
    }
    out.data[out.length++] = byte;
}

void put_u16(gif_output_t& out, uint32_t value) {
    put_byte(out, static_cast<uint8_t>(value & 0xFF));
    put_byte(out, static_cast<uint8_t>((value >> 8) & 0xFF));
}

struct lzw_state_t {
    gif_output_t* out;
    uint32_t next_code;
    uint32_t code_size;
    uint32_t bits;          // accumulator
    uint32_t pending_bits;  // count of bits in the accumulator
    uint8_t block[sub_block_max];
    size_t block_length;
    uint32_t table[table_slots];
};

void reset_table(lzw_state_t& s) {
    s.next_code = first_table_code;
    s.code_size = first_code_size;
    std::memset(s.table, 0xFF, sizeof s.table);
}

void put_data_byte(lzw_state_t& s, uint8_t byte) {
    if (s.block_length == sub_block_max) {
        put_byte(*s.out, static_cast<uint8_t>(sub_block_max));
        for (size_t i = 0; i < sub_block_max; ++i) put_byte(*s.out, s.block[i]);
        s.block_length = 0;
    }
    s.block[s.block_length++] = byte;
}

void pack(lzw_state_t& s, uint32_t code) {
    s.bits |= code << s.pending_bits;
    s.pending_bits += s.code_size;
    while (s.pending_bits >= 8) {
        put_data_byte(s, static_cast<uint8_t>(s.bits & 0xFF));
        s.bits >>= 8;
        s.pending_bits -= 8;
    }
    if (code == end_code) {
        if (s.pending_bits > 0) put_data_byte(s, static_cast<uint8_t>(s.bits & 0xFF));
        s.bits = 0;
        s.pending_bits = 0;
    } else if ((s.next_code >> s.code_size) != 0) {
        ++s.code_size;
    }
}

size_t slot_of(uint32_t key) { return (key ^ (key >> 12)) & (table_slots - 1); }

// The code stored for key, or -1.
int32_t lookup(const lzw_state_t& s, uint32_t key) {
    for (size_t i = slot_of(key);; i = (i + 1) & (table_slots - 1)) {
        uint32_t slot = s.table[i];
        if (slot == empty_slot) return -1;
        if ((slot & key_mask) == key) return static_cast<int32_t>(slot >> 20);
    }
}

void insert(lzw_state_t& s, uint32_t key, uint32_t code) {
    size_t i = slot_of(key);
    while (s.table[i] != empty_slot) i = (i + 1) & (table_slots - 1);
    s.table[i] = key + (code << 20);
}

void compress(gif_output_t& out, const uint8_t* pixels, size_t count) {
    // The table alone is 32 KiB: kept off the stack of the delivering thread.
    lzw_state_t* s = static_cast<lzw_state_t*>(std::malloc(sizeof(lzw_state_t)));
    if (s == nullptr) {
        out.failed = true;
        return;
    }
    s->out = &out;
    s->bits = 0;
    s->pending_bits = 0;
    s->block_length = 0;
    reset_table(*s);
    put_byte(out, 8);  // LZW minimum code size
    pack(*s, clear_code);
    uint32_t prefix = pixels[0];
    for (size_t i = 1; i < count; ++i) {
        uint32_t c = pixels[i];
        uint32_t key = (prefix << 8) | c;
        int32_t code = lookup(*s, key);
        if (code >= 0) {
            prefix = static_cast<uint32_t>(code);
            continue;
        }
        pack(*s, prefix);
        prefix = c;
        if (s->next_code < table_limit) {
            insert(*s, key, s->next_code);
            ++s->next_code;
        } else {
            pack(*s, clear_code);
            reset_table(*s);
        }
    }
    pack(*s, prefix);
    pack(*s, end_code);
    if (s->block_length > 0) {
        put_byte(out, static_cast<uint8_t>(s->block_length));
        for (size_t i = 0; i < s->block_length; ++i) put_byte(out, s->block[i]);
    }
    put_byte(out, 0);  // block terminator
    std::free(s);
}

}  // namespace

extern "C" {

int korvi_gif_image_is_encodable(int64_t bits_per_pixel, int64_t padding_per_pixel, int64_t width, int64_t height,
                                 size_t data_size) {
    if (bits_per_pixel != 8 || padding_per_pixel != 0) return 0;
    if (width < 1 || height < 1 || width > UINT32_MAX || height > UINT32_MAX) return 0;
    // A side cut to 0 leaves a picture without pixels.
    if ((width & 0xFFFF) == 0 || (height & 0xFFFF) == 0) return 0;
    // Divided rather than multiplied: the product of two 32-bit sides may not
    // fit in size_t. The data covers the whole image, so it covers the cut one.
    return static_cast<uint64_t>(width) <= data_size / static_cast<uint64_t>(height) ? 1 : 0;
}

int korvi_create_gray_scale_gif(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** gif,
                                size_t* gif_size) {
    if (gif != nullptr) *gif = nullptr;
    if (gif_size != nullptr) *gif_size = 0;
    if (pixels == nullptr || gif == nullptr || gif_size == nullptr) return 0;
    // The file's sides are 16 bits: a wider or taller image is written with
    // its sides cut, and the picture holds as many pixels as they say.
    width &= KORVI_GIF_MAX_SIDE;
    height &= KORVI_GIF_MAX_SIDE;
    if (width == 0 || height == 0) return 0;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);

    gif_output_t out;
    static const char signature[] = "GIF87a";
    for (size_t i = 0; i < 6; ++i) put_byte(out, static_cast<uint8_t>(signature[i]));
    put_u16(out, width);
    put_u16(out, height);
    put_byte(out, 0xF7);  // global colour table of 256 entries, 8-bit resolution
    put_byte(out, 0);     // background colour index
    put_byte(out, 0);     // pixel aspect ratio
    for (uint32_t i = 0; i < 256; ++i) {
        for (int component = 0; component < 3; ++component) put_byte(out, static_cast<uint8_t>(i));
    }
    put_byte(out, 0x2C);  // image separator
    put_u16(out, 0);      // left
    put_u16(out, 0);      // top
    put_u16(out, width);
    put_u16(out, height);
    put_byte(out, 0);  // no local colour table, not interlaced
    compress(out, pixels, count);
    put_byte(out, 0x3B);  // trailer

    if (out.failed) {
        std::free(out.data);
        return 0;
    }
    *gif = out.data;
    *gif_size = out.length;
    return 1;
}

}  // extern "C"
