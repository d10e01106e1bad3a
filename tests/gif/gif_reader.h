#ifndef GIF_READER_H
#define GIF_READER_H

// A small GIF reader of the tests' own, written from the file format rather
// than from the encoder: header, global colour table, one image, LZW decoding
// with the usual deferred code-size growth. Every length is checked.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct gif_picture_t {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> palette;  // 3 bytes per entry
    std::vector<uint8_t> pixels;   // colour indexes, row by row
    size_t clear_codes = 0;        // clear codes seen, the leading one included
    size_t max_code_size = 0;      // widest code read, in bits
};

// Empty text on success, else what is wrong with the file.
std::string read_gif(const uint8_t* data, size_t size, gif_picture_t* picture);

#endif
