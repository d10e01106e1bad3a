// A noisy 640x480 picture that fills the LZW table many times, read back by
// Octave's imread and compared pixel for pixel with what was encoded.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gif_encoder.h"

namespace {

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

TEST(GifOctave, ImreadGivesBackEveryPixel) {
    const uint32_t width = 640, height = 480;
    std::mt19937 random(20261213);
    std::vector<uint8_t> pixels(size_t{width} * height);
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(random());

    uint8_t* gif = nullptr;
    size_t gif_size = 0;
    ASSERT_EQ(1, korvi_create_gray_scale_gif(pixels.data(), width, height, &gif, &gif_size));
    char folder[] = "/tmp/korvi_gif_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string gif_path = std::string(folder) + "/noise.gif";
    const std::string raw_path = std::string(folder) + "/noise.raw";
    ASSERT_TRUE(write_file(gif_path, gif, gif_size));
    std::free(gif);
    ASSERT_TRUE(write_file(raw_path, pixels.data(), pixels.size()));

    // The raw file holds rows; Octave's matrices are column-major, so the
    // expected matrix is the transposed width x height read.
    const std::string script =
        "[a, map] = imread('" + gif_path + "'); " + "f = fopen('" + raw_path + "', 'r'); e = fread(f, [" +
        std::to_string(width) + ", " + std::to_string(height) + "], 'uint8=>double')'; fclose(f); " +
        "ok = isequal(size(a), size(e)) && isequal(double(a), e) && size(map, 1) == 256 && " +
        "isequal(round(map(:, 1) * 255), (0:255)') && isequal(map(:, 1), map(:, 2), map(:, 3)); " +
        "printf('match=%d\\n', ok); exit(~ok);";
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        execl(KORVI_OCTAVE_CLI, KORVI_OCTAVE_CLI, "--no-gui", "--norc", "--quiet", "--no-history", "--eval",
              script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    std::remove(gif_path.c_str());
    std::remove(raw_path.c_str());
    rmdir(folder);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
