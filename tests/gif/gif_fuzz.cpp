// Arbitrary image properties and pixel bytes: the encodability check decides,
// and every GIF made must read back to exactly the pixels given (the first
// ones, for a side cut to 16 bits).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gif_encoder.h"
#include "gif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    // Width and height as a device might send them (16 bits each widened with
    // the top byte so that sides above 65535 occur), then bits and padding.
    int64_t width = (int64_t{data[0]} << 16 | int64_t{data[1]} << 8 | data[2]) % 70000;
    int64_t height = int64_t{data[3]} % 128;
    int64_t bits = data[4] & 0x1F;
    int64_t padding = data[5] & 0x0F;
    const uint8_t* pixels = data + 6;
    size_t count = size - 6;
    // The pixel bytes live in an exactly sized block of their own, so that any
    // read past them shows.
    std::vector<uint8_t> exact(pixels, pixels + count);
    if (!korvi_gif_image_is_encodable(bits, padding, width, height, exact.size())) return 0;
    uint8_t* gif = nullptr;
    size_t gif_size = 0;
    if (!korvi_create_gray_scale_gif(exact.data(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), &gif,
                                     &gif_size)) {
        std::abort();  // an encodable image always gives a GIF when memory is there
    }
    // A side above 65535 is written cut to its low 16 bits; the picture holds
    // the first (cut width) x (cut height) pixels.
    const int64_t cut_width = width & 0xFFFF;
    const int64_t cut_height = height & 0xFFFF;
    gif_picture_t picture;
    bool same = read_gif(gif, gif_size, &picture).empty() && picture.width == cut_width &&
                picture.height == cut_height && picture.pixels.size() == static_cast<size_t>(cut_width * cut_height) &&
                std::memcmp(picture.pixels.data(), exact.data(), picture.pixels.size()) == 0;
    std::free(gif);
    if (!same) std::abort();
    return 0;
}
