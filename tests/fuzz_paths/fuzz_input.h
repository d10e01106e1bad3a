#ifndef KORVI_FUZZ_INPUT_H
#define KORVI_FUZZ_INPUT_H

// What the end-to-end fuzz targets share about their inputs: two bytes of
// split point (big-endian, taken modulo the length of the rest) that cut the
// rest into the bytes of two channels, the way a broken promise ends the run,
// and the way a set-up step that waits on the target's own peer is tried
// again.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <mutex>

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

// The first line the code under test logged since a set-up step began, kept
// by the targets' log sinks (from any thread): the innermost failure is
// logged first, so beside a wait that ran out it tells which deadline passed
// (a connection, a handshake, a reply).
struct first_log_t {
    std::mutex mutex;
    char line[512] = "";
};
inline first_log_t& first_log() {
    static first_log_t first;
    return first;
}
inline void keep_log_line(const char* text) {
    first_log_t& first = first_log();
    std::lock_guard<std::mutex> lock(first.mutex);
    if (first.line[0] == '\0' && text != nullptr) snprintf(first.line, sizeof first.line, "%s", text);
}

// A set-up step that waits on the target's own peer (a connection accepted, a
// reply sent) ends at the deadlines of the code under test, which are made
// for an idle machine (a local connection gets 100 ms, a reply 3 s); on a
// loaded one a step misses them now and then, whatever the input. The step
// returns the wait that ran out, or nullptr, and undoes what it did before
// returning one; it is tried once more, and a second miss ends the run,
// naming the wait and the first line logged.
template <typename Step>
void retry_once(const char* target, Step step) {
    for (int attempt = 1;; ++attempt) {
        first_log_t& first = first_log();
        {
            std::lock_guard<std::mutex> lock(first.mutex);
            first.line[0] = '\0';
        }
        const char* missed = step();
        if (missed == nullptr) return;
        char what[768];
        {
            std::lock_guard<std::mutex> lock(first.mutex);
            snprintf(what, sizeof what, "%s (first logged: \"%s\")", missed, first.line);
        }
        if (attempt == 2) fail(target, what);
        fprintf(stderr, "%s: %s; trying once more\n", target, what);
    }
}

}  // namespace fuzz_input

#endif
