// GetGazeData's conversion against a plain memcpy of the same bytes, in one
// run: 1,000,000 buffered gaze samples are swapped out of a stream buffer and
// turned into the 18 host columns (malloc stands in for the host's
// uninitialised matrices, which it is in the host too), beside a memcpy of the
// buffered bytes into fresh memory. Also the time a delivering thread can be
// held up by a Get: the swap under the stream's lock, and the longest single
// append a pump thread saw while Gets ran.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "column_tables.h"
#include "stream_buffer.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

KorviNyrGazeData gaze(int64_t i) {
    KorviNyrGazeData g;
    memset(&g, 0, sizeof g);
    g.device_time_stamp = i;
    g.system_time_stamp = i * 2;
    g.left_eye.pupil_diameter = static_cast<float>(i);
    g.left_eye.pupil_validity = 1;
    g.right_eye.gaze_point_validity = static_cast<int32_t>(i & 1);
    return g;
}

int tracker;

void fill(stream_buffer_t* stream, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        KorviNyrGazeData g = gaze(static_cast<int64_t>(i));
        stream_buffer_append(stream, &g);
    }
}

// One Get: swap, make the columns, fill them, free them (the host frees them
// with the struct). Returns the seconds of the whole and of the swap.
double get_once(stream_buffer_t* stream, double* swap_seconds, size_t* count) {
    const clock_type::time_point start = clock_type::now();
    stream_take_t taken;
    stream_buffer_take(stream, &taken);
    *swap_seconds = seconds_since(start);
    const size_t n = taken.samples->count;
    std::vector<void*> columns(gaze_column_count);
    for (size_t r = 0; r < gaze_column_count; ++r)
        columns[r] = malloc(n * gaze_columns[r].width * column_element_size(gaze_columns[r].column_class) + 1);
    column_fill(gaze_columns, gaze_column_count, taken.samples->data, sizeof(KorviNyrGazeData), n, columns.data());
    const double total = seconds_since(start);
    volatile unsigned char sink = static_cast<unsigned char*>(columns[0])[0];
    (void)sink;
    for (void* column : columns) free(column);
    stream_buffer_done(stream);
    *count = n;
    return total;
}

double memcpy_once(const void* from, size_t bytes) {
    const clock_type::time_point start = clock_type::now();
    void* to = malloc(bytes);
    memcpy(to, from, bytes);
    const double total = seconds_since(start);
    volatile unsigned char sink = static_cast<unsigned char*>(to)[bytes - 1];
    (void)sink;
    free(to);
    return total;
}

}  // namespace

int main() {
    const size_t samples = 1000000;
    const int rounds = 7;
    stream_buffer_t stream;
    stream_buffer_init(&stream, sizeof(KorviNyrGazeData));
    stream_buffer_claim(&stream, &tracker);

    std::vector<double> get_times, copy_times, swap_times;
    for (int round = 0; round < rounds; ++round) {
        fill(&stream, samples);
        // The same bytes, as the buffer holds them, for the memcpy.
        std::vector<unsigned char> bytes(stream.samples.data, stream.samples.data + samples * sizeof(KorviNyrGazeData));
        double swap = 0;
        size_t count = 0;
        // Alternate the order so neither side always runs on a warmer cache.
        if (round % 2 == 0) copy_times.push_back(memcpy_once(bytes.data(), bytes.size()));
        get_times.push_back(get_once(&stream, &swap, &count));
        if (round % 2 != 0) copy_times.push_back(memcpy_once(bytes.data(), bytes.size()));
        swap_times.push_back(swap);
        if (count != samples) {
            fprintf(stderr, "took %zu samples, expected %zu\n", count, samples);
            return 1;
        }
    }
    std::sort(get_times.begin(), get_times.end());
    std::sort(copy_times.begin(), copy_times.end());
    const double get_median = get_times[rounds / 2];
    const double copy_median = copy_times[rounds / 2];
    printf("GetGazeData conversion of %zu samples (%zu bytes): median %.2f ms over %d rounds\n", samples,
           samples * sizeof(KorviNyrGazeData), get_median * 1e3, rounds);
    printf("memcpy of the same bytes into fresh memory:         median %.2f ms\n", copy_median * 1e3);
    printf("ratio Get / memcpy: %.2f (goal <= 2)\n", get_median / copy_median);
    printf("swap under the stream's lock: longest %.3f us\n",
           *std::max_element(swap_times.begin(), swap_times.end()) * 1e6);

    // A pump appending at full speed while the host thread runs Gets: the
    // longest single append the pump saw.
    std::atomic<bool> stop{false};
    std::atomic<double> longest_append{0};
    std::atomic<uint64_t> appended{0};
    std::thread pump([&] {
        int64_t i = 0;
        double longest = 0;
        while (!stop) {
            KorviNyrGazeData g = gaze(i++);
            const clock_type::time_point start = clock_type::now();
            stream_buffer_append(&stream, &g);
            longest = std::max(longest, seconds_since(start));
            ++appended;
        }
        longest_append = longest;
    });
    // Warm up: let the buffers reach their steady size before measuring.
    uint64_t taken_total = 0;
    const clock_type::time_point start = clock_type::now();
    while (seconds_since(start) < 1.0) {
        double swap = 0;
        size_t count = 0;
        get_once(&stream, &swap, &count);
        taken_total += count;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    pump.join();
    printf("pump appending during Gets: %llu samples, longest single append %.3f us (includes buffer growth)\n",
           static_cast<unsigned long long>(appended.load()), longest_append.load() * 1e6);
    (void)taken_total;
    stream_buffer_stop(&stream);
    return 0;
}
