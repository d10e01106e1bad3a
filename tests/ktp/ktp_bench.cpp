/* Parse throughput of gaze stream packets fed in receive-sized chunks, and
 * build throughput of requests. Packets are made by a small encoder of the
 * benchmark's own. */
#include <benchmark/benchmark.h>

#include <vector>

#include "ktp_parser.h"
#include "ktp_requests.h"
#include "wire.h"

namespace {

/* One gaze sample as a device sends it: time stamp, both eyes' origins,
 * positions, gaze points, pupils and validities, and the optional columns. */
wire::Bytes gaze_packet(uint32_t n) {
    // Builds one packet with 22 columns: the time column plus eight 3D points, three 2D points,
    // two floats and eight u32 values, which is the sum passed to row().
    wire::W w;
    const uint32_t p3[] = {2, 3, 4, 8, 9, 10, 23, 24};
    const uint32_t p2[] = {5, 11, 28};
    const uint32_t f[] = {6, 12};
    const uint32_t u[] = {7, 13, 14, 17, 20, 21, 22, 27};
    w.row(1 + 8 + 3 + 2 + 8);
    // Time stamps step by 8333 per sample from 1000000, so packet n and packet n+1 differ in this
    // column.
    w.column(1).s64f(1000000LL + 8333LL * n);
    // The x coordinate cycles with n % 7, so consecutive packets are not byte-identical.
    for (uint32_t id : p3) w.column(id).point3d(31.5 + n % 7, -12.25, 612.0);
    for (uint32_t id : p2) w.column(id).point2d(0.5, 0.25);
    for (uint32_t id : f) w.column(id).f16(3.25);
    for (uint32_t id : u) w.column(id).u32f(1);
    return wire::packet(wire::S, 0, 1280, w);
}

void BM_ParseGaze(benchmark::State& state) {
    // Chunk size in bytes, taken from the Arg values 1460, 4096 and 65536 registered below.
    const size_t chunk = (size_t)state.range(0);
    wire::Bytes stream;
    const int packets = 1000;
    for (int i = 0; i < packets; ++i) {
        wire::Bytes p = gaze_packet(i);
        stream.insert(stream.end(), p.begin(), p.end());
    }
    // Static, so the 8192-byte parser memory is not on the stack; the same block and parser serve
    // every round.
    alignas(16) static uint8_t memory[8192];
    ktp_parser_t* parser;
    // Created without log or payload hooks.
    ktp_parser_create(&parser, memory, sizeof memory, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::vector<uint8_t> copy(stream);
    int64_t parsed = 0;
    for (auto _ : state) {
        /* Strings are terminated in place, so each round parses a fresh copy. */
        state.PauseTiming();
        copy = stream;
        state.ResumeTiming();
        // The last chunk is the remainder. Each chunk is drained until the parser asks for more,
        // so a packet split across a chunk border is completed by the next add.
        for (size_t at = 0; at < copy.size(); at += chunk) {
            size_t n = std::min(chunk, copy.size() - at);
            ktp_parser_add_data(parser, copy.data() + at, (uint32_t)n);
            ktp_package_t p;
            ktp_parser_error_t e;
            while ((e = ktp_parser_parse(parser, &p)) != KTP_PARSER_ERROR_NEED_MORE_DATA) {
                // Only successful parses are counted; an error result still keeps the loop
                // draining.
                if (e == KTP_PARSER_ERROR_NO_ERROR) ++parsed;
                // Keeps the package from being optimized away.
                benchmark::DoNotOptimize(p);
            }
        }
    }
    ktp_parser_destroy(parser);
    // The stream holds whole packets only, so every round must yield exactly 1000 successes;
    // anything less marks the run failed rather than reporting a rate.
    if (parsed != (int64_t)state.iterations() * packets) state.SkipWithError("packets lost");
    state.SetItemsProcessed(parsed);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)stream.size());
    // Average packet size, reported beside the throughput.
    state.counters["packet_bytes"] = (double)stream.size() / packets;
}
BENCHMARK(BM_ParseGaze)->Arg(1460)->Arg(4096)->Arg(65536);

void BM_BuildRequests(benchmark::State& state) {
    uint8_t buf[1024];
    const uint32_t versions[] = {0x00010000, 0x00010001, 0x00010002, 0x00010003, 0x00010004,
                                 0x00010005, 0x00010006, 0x00010007, 0x00010008};
    const ktp_point3d_t a{-260.5f, 160.0f, 35.0f}, b{260.5f, 160.0f, 35.0f}, c{-260.5f, 10.0f, 80.0f};
    uint32_t tid = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        // Each call gets a fresh transaction id, six per iteration; the returned values are summed
        // as the bytes built.
        bytes += ktp_upgrade_channel_protocol(++tid, versions, 9, buf, sizeof buf, nullptr);
        bytes += ktp_xds_subscribe(++tid, 1, nullptr, 0, buf, sizeof buf);
        bytes += ktp_calibration_add_point(++tid, 0.1f, 0.9f, 3, buf, sizeof buf);
        bytes += ktp_xconfig_set(++tid, &a, &b, &c, buf, sizeof buf);
        bytes += ktp_name_set(++tid, "lab tracker 3", buf, sizeof buf);
        bytes += ktp_framerate_get(++tid, buf, sizeof buf, nullptr);
        benchmark::DoNotOptimize(buf);
    }
    // Items are the six requests built per iteration.
    state.SetItemsProcessed((int64_t)state.iterations() * 6);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BuildRequests);

}  // namespace

BENCHMARK_MAIN();
