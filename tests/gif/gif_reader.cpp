// The tests' GIF reader (see gif_reader.h).

#include "gif_reader.h"

namespace {

// Cursor over the file bytes: each read fails instead of going past size, and get16 joins two
// bytes little endian, low byte first.
class byte_source_t {
public:
    byte_source_t(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool get(uint8_t* byte) {
        if (at_ >= size_) return false;
        *byte = data_[at_++];
        return true;
    }
    bool get16(uint32_t* value) {
        uint8_t lo = 0, hi = 0;
        if (!get(&lo) || !get(&hi)) return false;
        *value = static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 8);
        return true;
    }
    // True only once every byte has been read, which lets read_gif refuse bytes after the trailer.
    bool at_end() const { return at_ == size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Reads LSB-first codes from the concatenated sub-block bytes.
class code_source_t {
public:
    // Keeps a reference, so the byte vector must outlive the source; decode's parameter does.
    explicit code_source_t(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool get(size_t width, uint32_t* code) {
        // A code that would run past the last bit is refused whole, and decode reports it as data
        // ending without an end code.
        if (bit_ + width > bytes_.size() * 8) return false;
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i, ++bit_) {
            // Bit i of the code is stream bit bit_ + i: a 9-bit code read from 0x00 0x01 has only
            // bit 8 set, giving 256.
            if ((bytes_[bit_ / 8] >> (bit_ % 8)) & 1u) value |= 1u << i;
        }
        *code = value;
        return true;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t bit_ = 0;
};

std::string decode(const std::vector<uint8_t>& bytes, size_t min_code_size, size_t expected, gif_picture_t* picture) {
    const uint32_t clear = 1u << min_code_size;
    const uint32_t end = clear + 1;
    std::vector<std::vector<uint8_t>> table;
    // Each reset drops every added string. Roots 0 to clear − 1 hold one byte each, and the clear
    // and end entries stay empty.
    auto reset = [&]() {
        table.assign(clear + 2, {});
        for (uint32_t i = 0; i < clear; ++i) table[i] = {static_cast<uint8_t>(i)};
    };
    reset();
    size_t width = min_code_size + 1;
    code_source_t codes(bytes);
    std::vector<uint8_t> previous;
    bool have_previous = false;
    for (;;) {
        uint32_t code = 0;
        if (!codes.get(width, &code)) return "image data ends without an end code";
        // Counted for every code read, clear and end included, at the width it was read with.
        if (width > picture->max_code_size) picture->max_code_size = width;
        if (code == clear) {
            ++picture->clear_codes;
            reset();
            width = min_code_size + 1;
            have_previous = false;
            continue;
        }
        if (code == end) break;
        std::vector<uint8_t> entry;
        if (code < table.size() && (code < clear || !table[code].empty())) {
            entry = table[code];
        } else if (code == table.size() && have_previous) {
            entry = previous;
            entry.push_back(previous[0]);
        } else {
            return "code " + std::to_string(code) + " is not in the table";
        }
        // No entry is added for the first code of the stream or after a clear, and none past 4096,
        // the 12-bit limit. Codes then decode from the full table until the next clear.
        if (have_previous && table.size() < 4096) {
            std::vector<uint8_t> added = previous;
            added.push_back(entry[0]);
            table.push_back(added);
            // Width grows once the table holds 1 << width entries. With minimum code size 8 it
            // starts at 258 entries, and codes go to 10 bits after entry 511 is added.
            if (table.size() == (1u << width) && width < 12) ++width;
        }
        picture->pixels.insert(picture->pixels.end(), entry.begin(), entry.end());
        // Checked after every code, so the pixel vector stops within one entry of width x height.
        if (picture->pixels.size() > expected) return "more pixels than width x height";
        previous = entry;
        have_previous = true;
    }
    if (picture->pixels.size() != expected) return "fewer pixels than width x height";
    return "";
}

}  // namespace

// Clears the picture first; after a failure it may still hold what was read before the fault.
std::string read_gif(const uint8_t* data, size_t size, gif_picture_t* picture) {
    *picture = gif_picture_t{};
    byte_source_t in(data, size);
    uint8_t signature[6];
    for (uint8_t& b : signature) {
        if (!in.get(&b)) return "short header";
    }
    if (std::string(signature, signature + 6) != "GIF87a") return "not a GIF87a file";
    uint32_t screen_width = 0, screen_height = 0;
    uint8_t flags = 0, background = 0, aspect = 0;
    if (!in.get16(&screen_width) || !in.get16(&screen_height) || !in.get(&flags) || !in.get(&background) ||
        !in.get(&aspect)) {
        return "short screen descriptor";
    }
    if ((flags & 0x80) != 0) {
        // Size field 7, as in 0xF7, gives 2 << 7 = 256 entries.
        size_t entries = size_t{2} << (flags & 7);
        picture->palette.resize(entries * 3);
        for (uint8_t& b : picture->palette) {
            if (!in.get(&b)) return "short colour table";
        }
    }
    uint8_t separator = 0;
    // The image must follow the table straight away: any extension block before it fails here.
    if (!in.get(&separator) || separator != 0x2C) return "no image separator";
    uint32_t left = 0, top = 0, width = 0, height = 0;
    uint8_t image_flags = 0, min_code_size = 0;
    if (!in.get16(&left) || !in.get16(&top) || !in.get16(&width) || !in.get16(&height) || !in.get(&image_flags) ||
        !in.get(&min_code_size)) {
        return "short image descriptor";
    }
    if (left != 0 || top != 0 || width != screen_width || height != screen_height) return "image is not full size";
    if (image_flags != 0) return "unexpected local colour table or interlace";
    // A minimum code size of 2 to 11 keeps the starting widths at 3 to 12 bits.
    if (min_code_size < 2 || min_code_size > 11) return "bad minimum code size";
    std::vector<uint8_t> bytes;
    for (;;) {
        uint8_t length = 0;
        if (!in.get(&length)) return "image data without terminator";
        if (length == 0) break;
        for (uint8_t i = 0; i < length; ++i) {
            uint8_t b = 0;
            if (!in.get(&b)) return "short sub-block";
            bytes.push_back(b);
        }
    }
    uint8_t trailer = 0;
    if (!in.get(&trailer) || trailer != 0x3B) return "no trailer";
    if (!in.at_end()) return "bytes after the trailer";
    picture->width = width;
    picture->height = height;
    return decode(bytes, min_code_size, static_cast<size_t>(width) * height, picture);
}
