/* Arbitrary bytes through the input queue and the parser, once whole and
 * once in chunks whose sizes are derived from the bytes themselves: both
 * must give the same sequence of results, and every value a package hands
 * out must be readable. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ktp_parser.h"
#include "timesync.h"

namespace {

// Result of one parse call, compared between the whole run and the chunked run.
struct Outcome {
    int error;
    int32_t kind;
    uint32_t transaction_id;
    uint32_t stream;
    int32_t value_count;
    bool operator!=(const Outcome& o) const {
        if (error != o.error) return true;
        // On failure only the error code must match, since the other fields hold whatever the
        // parser filled before failing.
        if (error != 0) return false; /* a failed package may be partly filled */
        return kind != o.kind || transaction_id != o.transaction_id || stream != o.stream ||
               value_count != o.value_count;
    }
};

// Volatile, so the byte sums are stored and the reads in touch cannot be dropped by the optimizer.
volatile uint64_t sink;

// Reads all n bytes at p, so a pointer or size that reaches outside valid memory is actually
// dereferenced.
void touch(const void* p, uint64_t n) {
    const uint8_t* b = (const uint8_t*)p;
    uint64_t s = 0;
    for (uint64_t i = 0; i < n; ++i) s += b[i];
    sink = sink + s;
}

/* Reads everything the package points to. */
void walk(const ktp_package_t& p) {
    // Values are walked only up to value_count; each case reads exactly the storage its count or
    // its terminator describes.
    for (int32_t i = 0; i < p.value_count; ++i) {
        const ktp_value_t& v = p.values[i];
        const ktp_value_data_t& d = v.data;
        switch (v.type) {
            case KTP_VALUE_TYPE_FLOAT_VECTOR: touch(d.floats.values, d.floats.count * sizeof(float)); break;
            case KTP_VALUE_TYPE_STRING: touch(d.text, strlen(d.text)); break;
            case KTP_VALUE_TYPE_STRING_VECTOR:
                for (uint32_t k = 0; k < d.texts.count; ++k) touch(d.texts.texts[k], strlen(d.texts.texts[k]));
                break;
            case KTP_VALUE_TYPE_BLOB: touch(d.blob.data, d.blob.size); break;
            case KTP_VALUE_TYPE_STREAM_TYPE_LIST:
                touch(d.stream_types.items, d.stream_types.count * sizeof(ktp_stream_type_t));
                break;
            case KTP_VALUE_TYPE_STREAM_COLUMN_LIST:
                touch(d.stream_columns.items, d.stream_columns.count * sizeof(ktp_stream_column_t));
                break;
            case KTP_VALUE_TYPE_EXTENSION_LIST:
                touch(d.extensions.items, d.extensions.count * sizeof(ktp_extension_t));
                break;
            case KTP_VALUE_TYPE_KEYVALUE_REST:
            case KTP_VALUE_TYPE_KEYVALUE_LIST:
                for (uint32_t k = 0; k < d.keyvalues.count; ++k)
                    touch(d.keyvalues.items[k].text, strlen(d.keyvalues.items[k].text));
                break;
            case KTP_VALUE_TYPE_U32_PAIR_LIST: touch(d.pairs.items, d.pairs.count * sizeof(ktp_u32_pair_t)); break;
            // The configuration text is read over its full fixed width, not just up to its
            // terminator.
            case KTP_VALUE_TYPE_CONFIG_KEY: touch(d.config.text, sizeof d.config.text); break;
            case KTP_VALUE_TYPE_ROW:
                for (uint32_t k = 0; k < d.row.count; ++k) {
                    const ktp_column_t& c = d.row.columns[k];
                    // Only blob columns of a row point to separate storage; other column values
                    // are not read.
                    if (c.value.type == KTP_VALUE_TYPE_BLOB) touch(c.value.data.blob.data, c.value.data.blob.size);
                }
                break;
            // Any other type is read as a block of scalar size.
            default: touch(&d, sizeof(ktp_scalar_t)); break;
        }
    }
}

// Payload hooks that ignore the user pointer and forward to malloc and free.
void* hook_alloc(void*, size_t size) { return malloc(size); }
void hook_free(void*, void* block) { free(block); }

/* Parses the input in the given chunk sizes (0: whole). */
std::vector<Outcome> run(const uint8_t* data, size_t size, uint64_t seed) {
    alignas(16) static uint8_t memory[8192];
    ktp_parser_t* parser = nullptr;
    std::vector<Outcome> out;
    if (ktp_parser_create(&parser, memory, sizeof memory, nullptr, nullptr, hook_alloc, hook_free, nullptr)) abort();
    size_t at = 0;
    // Setting the low bit keeps the xorshift state nonzero; a zero state would stay zero forever.
    uint64_t x = seed | 1;
    while (at < size) {
        size_t n = size - at;
        if (seed) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            // Chunk sizes fall in 1..97; the last chunk is cut to what remains.
            size_t want = 1 + (size_t)(x % 97);
            if (want < n) n = want;
        }
        /* The chunk lives in memory of its own, as a receive buffer would. */
        std::vector<uint8_t> chunk(data + at, data + at + n);
        if (ktp_parser_add_data(parser, chunk.data(), (uint32_t)n)) abort();
        for (;;) {
            ktp_package_t p;
            // Zeroed so fields a failing parse leaves untouched compare equal across both runs.
            memset(&p, 0, sizeof p);
            ktp_parser_error_t e = ktp_parser_parse(parser, &p);
            if (e == KTP_PARSER_ERROR_NEED_MORE_DATA) break;
            // Values are read only on success; a failed package's pointers are not followed.
            if (e == KTP_PARSER_ERROR_NO_ERROR) walk(p);
            out.push_back(Outcome{(int)e, p.kind, p.transaction_id, p.stream, p.value_count});
        }
        at += n;
    }
    ktp_parser_destroy(parser);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    /* Wrong field tags are reported on standard output; keep it quiet. */
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // FNV-1a hash of the input, so a given input always gets the same chunk pattern and a failure
    // reproduces.
    uint64_t seed = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211ull;
    std::vector<Outcome> whole = run(data, size, 0);
    std::vector<Outcome> chunked = run(data, size, seed);
    // Splitting must change neither how many results there are nor any one of them.
    if (whole.size() != chunked.size()) __builtin_trap();
    for (size_t i = 0; i < whole.size(); ++i)
        if (whole[i] != chunked[i]) __builtin_trap();

    ktp_timesync_t t;
    // The raw input also goes through the time-sync parser; its result is ignored, only its memory
    // accesses are exercised.
    ktp_timesync_parse(data, (uint32_t)size, &t);
    return 0;
}
