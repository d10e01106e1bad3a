#ifndef KORVI_FUZZ_INPUT_H
#define KORVI_FUZZ_INPUT_H

// What the end-to-end fuzz targets share about their inputs: two bytes of
// split point (big-endian, taken modulo the length of the rest) that cut the
// rest into the bytes of two channels, and the way a broken promise ends the
// run.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

namespace fuzz_input {

struct parts_t {
    const uint8_t* all;  // both parts, one after the other
    size_t all_size;
    const uint8_t* first;
    size_t first_size;
    const uint8_t* second;
    size_t second_size;
};

// False when the input is too short to hold its split point.
inline bool split(const uint8_t* data, size_t size, parts_t* parts) {
    if (size < 2) return false;
    parts->all = data + 2;
    parts->all_size = size - 2;
    const size_t at = parts->all_size == 0 ? 0 : ((size_t(data[0]) << 8) | data[1]) % (parts->all_size + 1);
    parts->first = parts->all;
    parts->first_size = at;
    parts->second = parts->all + at;
    parts->second_size = parts->all_size - at;
    return true;
}

// Names the target and the broken promise, then aborts, which libFuzzer
// reports with the input.
[[noreturn]] inline void fail(const char* target, const char* what) {
    fprintf(stderr, "%s: %s\n", target, what);
    abort();
}

}  // namespace fuzz_input

#endif
