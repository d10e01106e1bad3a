// GIF encoder: the exact bytes of a 1x1 picture, round trips through the
// tests' own reader, and the images that must give no GIF.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "gif_encoder.h"
#include "gif_reader.h"

namespace {

// Owns the buffer the encoder returns and frees it with std::free on scope exit, also when an
// ASSERT leaves the test early, so the leak check finds nothing left.
struct gif_buffer_t {
    uint8_t* data = nullptr;
    size_t size = 0;
    ~gif_buffer_t() { std::free(data); }
};

// Seeded pixels: the same seed gives the same bytes on every run, each byte being the low 8 bits
// of one mt19937 draw.
std::vector<uint8_t> noise(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(count);
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(random());
    return pixels;
}

TEST(GifEncoder, OnePixelImageIsByteExact) {
    const uint8_t pixel = 0;
    gif_buffer_t gif;
    ASSERT_EQ(1, korvi_create_gray_scale_gif(&pixel, 1, 1, &gif.data, &gif.size));

    // Header and a 1 x 1 screen, then flags 0xF7: global table present, colour resolution 7 and
    // table size field 7, which is 2 << 7 = 256 entries. Background and aspect are 0, and the
    // table repeats each gray level i three times.
    std::vector<uint8_t> expected = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0xF7, 0, 0};
    for (int i = 0; i < 256; ++i) expected.insert(expected.end(), 3, static_cast<uint8_t>(i));
    // Codes are packed LSB first. 256 sets bit 8 (bytes 0x00 0x01), 0 fills bits 9 to 17, and 257
    // sets bits 18 and 26, giving 0x04 in each of the next two bytes; the 27 bits round up to 4
    // bytes.
    const uint8_t image[] = {0x2C, 0,    0,    0,    0,    1, 0, 1, 0, 0,
                             8,                             // minimum code size
                             4,    0x00, 0x01, 0x04, 0x04,  // 256, 0, 257 in 9 bits each
                             0,    0x3B};
    expected.insert(expected.end(), std::begin(image), std::end(image));
    // 13 bytes of header and screen, 768 of palette and 18 of image descriptor, data, terminator
    // and trailer.
    ASSERT_EQ(799u, expected.size());
    EXPECT_EQ(expected, std::vector<uint8_t>(gif.data, gif.data + gif.size));
}

TEST(GifEncoder, PaletteIsGrayFromBlackToWhite) {
    const uint8_t pixels[] = {0, 128, 255};
    gif_buffer_t gif;
    ASSERT_EQ(1, korvi_create_gray_scale_gif(pixels, 3, 1, &gif.data, &gif.size));
    gif_picture_t picture;
    ASSERT_EQ("", read_gif(gif.data, gif.size, &picture));
    ASSERT_EQ(768u, picture.palette.size());
    for (size_t i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i, picture.palette[3 * i]);
        EXPECT_EQ(i, picture.palette[3 * i + 1]);
        EXPECT_EQ(i, picture.palette[3 * i + 2]);
    }
}

TEST(GifEncoder, ImagesReadBackPixelForPixel) {
    struct image_case_t {
        const char* name;
        uint32_t width, height;
        std::vector<uint8_t> pixels;
        size_t min_clear_codes;  // the leading clear code counts
        size_t max_code_size;    // widest code expected
    };
    std::vector<uint8_t> gradient(256 * 64);
    // Row r holds 0 to 255 moved on by r, wrapping through the cast: row 1 runs 1, 2 up to 255,
    // then 0.
    for (size_t i = 0; i < gradient.size(); ++i) gradient[i] = static_cast<uint8_t>(i % 256 + i / 256);
    // The flat run needs about 424 codes, because runs of length 1, 2, 3 and so on first sum past
    // 90000 there. The table then holds about 681 entries, past 512 but short of 1024, so codes
    // reach 10 bits and no further.
    const image_case_t cases[] = {
        {"single white pixel", 1, 1, {255}, 1, 9},
        {"two rows", 3, 2, {1, 2, 3, 1, 2, 3}, 1, 9},
        {"one long flat run", 300, 300, std::vector<uint8_t>(300 * 300, 77), 1, 10},
        {"gradient", 256, 64, gradient, 1, 12},
        // Noise fills the table many times over: clear codes follow code 4094
        // and the codes go back to 9 bits each time.
        {"table-filling noise", 640, 480, noise(640 * 480, 7), 40, 12},
        {"widest image", KORVI_GIF_MAX_SIDE, 1, noise(KORVI_GIF_MAX_SIDE, 8), 2, 12},
    };
    for (const image_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // An exactly sized copy on the heap: a read past the last pixel shows
        // under AddressSanitizer.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.pixels.size()]);
        std::copy(c.pixels.begin(), c.pixels.end(), exact.get());
        gif_buffer_t gif;
        ASSERT_EQ(1, korvi_create_gray_scale_gif(exact.get(), c.width, c.height, &gif.data, &gif.size));
        gif_picture_t picture;
        ASSERT_EQ("", read_gif(gif.data, gif.size, &picture));
        EXPECT_EQ(c.width, picture.width);
        EXPECT_EQ(c.height, picture.height);
        // Pixels compare directly with the input bytes because palette entry i is gray level i.
        EXPECT_TRUE(picture.pixels == c.pixels);
        EXPECT_GE(picture.clear_codes, c.min_clear_codes);
        // Exact, since the reader records the width of every code it reads, clear and end codes
        // included.
        EXPECT_EQ(c.max_code_size, picture.max_code_size);
    }
}

TEST(GifEncoder, ImagesWithoutAPictureGiveNoGif) {
    // Only one pixel exists behind each call: nothing may read more.
    const uint8_t pixel = 9;
    struct refused_t {
        const char* name;
        const uint8_t* pixels;
        uint32_t width, height;
        bool outputs;
    };
    // Sides whose low 16 bits are zero are refused like zero sides: 65536 is 0x10000, and 0x30000
    // and 0xFFFF0000 also end in 16 zero bits.
    const refused_t cases[] = {
        {"no pixels", nullptr, 1, 1, true},
        {"width 0", &pixel, 0, 1, true},
        {"height 0", &pixel, 1, 0, true},
        {"width 65536, cut to 0", &pixel, KORVI_GIF_MAX_SIDE + 1, 1, true},
        {"height 65536, cut to 0", &pixel, 1, KORVI_GIF_MAX_SIDE + 1, true},
        {"both far above, cut to 0", &pixel, 0x30000u, 0xFFFF0000u, true},
        {"no outputs", &pixel, 1, 1, false},
    };
    for (const refused_t& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t stale = 0;
        uint8_t* data = &stale;  // a value the call must overwrite
        // Nonzero, so a call that left size untouched would fail the check below.
        size_t size = 12345;
        // With one output pointer null only the returned 0 can be checked, once with each pointer
        // missing.
        if (c.outputs) {
            EXPECT_EQ(0, korvi_create_gray_scale_gif(c.pixels, c.width, c.height, &data, &size));
            EXPECT_EQ(nullptr, data);
            EXPECT_EQ(0u, size);
        } else {
            EXPECT_EQ(0, korvi_create_gray_scale_gif(c.pixels, c.width, c.height, nullptr, &size));
            EXPECT_EQ(0, korvi_create_gray_scale_gif(c.pixels, c.width, c.height, &data, nullptr));
        }
    }
}

// Width and height are 16-bit fields of the file: a side above 65535 is
// written cut to its low 16 bits, and the picture holds the first
// (cut width) x (cut height) pixels given, never more.
TEST(GifEncoder, SidesAbove65535AreCutTo16Bits) {
    struct cut_case_t {
        const char* name;
        uint32_t width, height;
        uint32_t cut_width, cut_height;
    };
    const cut_case_t cases[] = {
        {"width 65539", 0x10003, 2, 3, 2},
        {"height 65541", 2, 0x10005, 2, 5},
        {"width 131071", 0x1FFFF, 1, 0xFFFF, 1},
        {"both above", 0x20004, 0x30002, 4, 2},
    };
    for (const cut_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the pixels the cut picture holds exist: reading one more shows
        // under AddressSanitizer.
        const size_t held = size_t(c.cut_width) * c.cut_height;
        // Seeded by width ^ height, which differs in each case, so each case gets its own pixels.
        const std::vector<uint8_t> pixels = noise(held, c.width ^ c.height);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[held]);
        std::copy(pixels.begin(), pixels.end(), exact.get());
        gif_buffer_t gif;
        ASSERT_EQ(1, korvi_create_gray_scale_gif(exact.get(), c.width, c.height, &gif.data, &gif.size));
        gif_picture_t picture;
        ASSERT_EQ("", read_gif(gif.data, gif.size, &picture));
        EXPECT_EQ(c.cut_width, picture.width);
        EXPECT_EQ(c.cut_height, picture.height);
        EXPECT_TRUE(picture.pixels == pixels);
        // The screen's sides (offset 6) and the image's (offset 786) alike.
        ASSERT_GT(gif.size, 790u);
        // The signature takes bytes 0 to 5, so the screen width sits at 6 and 7. The 13-byte
        // header plus the 768-byte palette puts the separator at 781, and the image's left, top,
        // width and height at 782, 784, 786 and 788, all little endian.
        EXPECT_EQ(c.cut_width, uint32_t(gif.data[6] | gif.data[7] << 8));
        EXPECT_EQ(c.cut_height, uint32_t(gif.data[788] | gif.data[789] << 8));
    }
}

// The cases expect 8 bits, zero padding, sides with a nonzero 16-bit cut and data covering the
// uncut width x height. Width 2^32 + 1 is refused although its cut is 1 and the data size is
// SIZE_MAX.
TEST(GifEncoder, OnlyUnpaddedEightBitImagesCoveringTheirSizeAreEncodable) {
    struct check_t {
        const char* name;
        int64_t bits, padding, width, height;
        size_t data_size;
        int expected;
    };
    const size_t full = 640 * 480;
    // Data is checked against the sides as given, not as cut: 65539 x 2 needs 131078 bytes though
    // the picture holds 6. (2^31 − 1)² is 2^62 − 2^32 + 1, whose low 32 bits are 1, the data size
    // given, so only the full product shows the data is short.
    const check_t cases[] = {
        {"8 bits, data exactly w x h", 8, 0, 640, 480, full, 1},
        {"8 bits, more data than needed", 8, 0, 640, 480, full + 1, 1},
        {"data one byte short", 8, 0, 640, 480, full - 1, 0},
        {"16 bits", 16, 0, 640, 480, 2 * full, 0},
        {"4 bits", 4, 0, 640, 480, full, 0},
        {"8 bits with padding", 8, 8, 640, 480, 2 * full, 0},
        {"negative padding", 8, -8, 640, 480, full, 0},
        {"width 0", 8, 0, 0, 480, full, 0},
        {"negative height", 8, 0, 640, -480, full, 0},
        {"widest and highest", 8, 0, 65535, 65535, size_t{65535} * 65535, 1},
        {"width 65536: cut to 0", 8, 0, 65536, 1, SIZE_MAX, 0},
        {"height 65536: cut to 0", 8, 0, 1, 65536, SIZE_MAX, 0},
        {"width 65539: cut to 3", 8, 0, 65539, 2, 2 * 65539, 1},
        {"height 131071: cut to 65535", 8, 0, 1, 131071, 131071, 1},
        {"cut image covered, whole image not", 8, 0, 65539, 2, 6, 0},
        {"width above 32 bits", 8, 0, int64_t{1} << 32 | 1, 1, SIZE_MAX, 0},
        {"sides whose 32-bit product wraps", 8, 0, INT32_MAX, INT32_MAX, 1, 0},
    };
    for (const check_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, korvi_gif_image_is_encodable(c.bits, c.padding, c.width, c.height, c.data_size));
    }
}

}  // namespace
