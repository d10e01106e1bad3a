// A second build of the module for the Octave tests: the same host code, with
// a few extra commands (all starting with "__") that reach what a script
// cannot: raising any status, failing the research layer's start or stop on
// purpose, queuing log lines from background threads, running simulated eye
// trackers (the "__tracker_*" commands, probe_trackers.cpp), counting the
// records a stream holds and timing a memcpy. Every other call goes to the
// module's own entry.

#include <stdlib.h>
#include <string.h>

#include <chrono>

#include <string>
#include <thread>
#include <vector>

#include "host_errors.h"
#include "korvi_nyr_internal.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_nyr_modules.h"
#include "korvi_nyr_time_synchronization.h"
#include "mex.h"
#include "mex_entry.h"
#include "probe_trackers.h"
#include "stream_commands.h"

namespace {

KorviNyrStatus start_result = 0;
KorviNyrStatus stop_result = 0;
std::vector<korvi_nyr_module_t> rows;

KorviNyrStatus probe_start() { return start_result; }
KorviNyrStatus probe_stop() { return stop_result; }

// The layer's own modules followed by one that fails as asked; it comes after
// the internals, so a failed start has a thread to undo.
void use_probe_rows() {
    size_t count = 0;
    const korvi_nyr_module_t* layer = korvi_nyr_modules(&count);
    rows.assign(layer, layer + count);
    rows.push_back({"probe", probe_start, probe_stop});
    korvi_nyr_modules_override(rows.data(), rows.size());
}

int scalar(const mxArray* value) { return static_cast<int>(mxGetScalar(value)); }

std::string text_of(const mxArray* value) {
    char* text = mxArrayToString(value);
    std::string result = text != nullptr ? text : "";
    mxFree(text);
    return result;
}

// Lines from three threads, one per source, then waits until the layer-wide
// task thread has handed all of them to the logger.
void log_from_threads(int per_thread) {
    std::vector<std::thread> threads;
    threads.emplace_back([per_thread] {
        for (int i = 0; i < per_thread; ++i) log_message(1, "layer %d", i);
    });
    threads.emplace_back([per_thread] {
        for (int i = 0; i < per_thread; ++i)
            flow_core_log_callback(nullptr, 3, ("engine " + std::to_string(i)).c_str());
    });
    threads.emplace_back([per_thread] {
        for (int i = 0; i < per_thread; ++i) fwupgrade_log_callback(nullptr, ("upgrade " + std::to_string(i)).c_str());
    });
    for (std::thread& thread : threads) thread.join();
    korvi_nyr_internal_flush();
}

// Seconds a memcpy of `bytes` into fresh memory takes, for measurements
// beside a Get of the same number of bytes.
double memcpy_seconds(size_t bytes) {
    std::vector<unsigned char> from(bytes, 1);
    const auto start = std::chrono::steady_clock::now();
    void* to = malloc(bytes);
    if (to == nullptr) return -1;
    memcpy(to, from.data(), bytes);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    volatile unsigned char sink = static_cast<unsigned char*>(to)[bytes / 2];
    (void)sink;
    free(to);
    return seconds;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    std::string command = nrhs > 0 && mxIsChar(prhs[0]) ? text_of(prhs[0]) : "";
    if (command == "__status" && nrhs == 2) {
        error_message("Probe", "error", "", scalar(prhs[1]));
    } else if (command == "__message" && nrhs == 4) {
        error_message(text_of(prhs[1]).c_str(), text_of(prhs[2]).c_str(), text_of(prhs[3]).c_str(), 0);
    } else if (command == "__fail_start" && nrhs == 2) {
        start_result = scalar(prhs[1]);
        use_probe_rows();
    } else if (command == "__fail_stop" && nrhs == 2) {
        stop_result = scalar(prhs[1]);
        use_probe_rows();
    } else if (command == "__log_threads" && nrhs == 2) {
        log_from_threads(scalar(prhs[1]));
    } else if (command == "__log" && nrhs == 2) {
        log_message(1, "%s", text_of(prhs[1]).c_str());
        korvi_nyr_internal_flush();
    } else if (command == "__buffered" && nrhs == 2) {
        // Waiting records of a stream, by its Get command.
        plhs[0] = mxCreateDoubleScalar(static_cast<double>(stream_commands_buffered(text_of(prhs[1]).c_str())));
    } else if (command == "__received" && nrhs == 2) {
        // Records the research layer handed to a stream's buffer.
        plhs[0] = mxCreateDoubleScalar(static_cast<double>(stream_commands_received(text_of(prhs[1]).c_str())));
    } else if (command == "__gaze_dropped" && nrhs == 1) {
        // Gaze samples the research layer dropped for running backwards.
        plhs[0] = mxCreateDoubleScalar(static_cast<double>(time_synchronization_gaze_time_stamps_dropped_total()));
    } else if (command == "__memcpy_seconds" && nrhs == 2) {
        plhs[0] = mxCreateDoubleScalar(memcpy_seconds(static_cast<size_t>(mxGetScalar(prhs[1]))));
    } else if (probe_tracker_command(command, nlhs, plhs, nrhs, prhs)) {
    } else {
        korvi_mex_entry(nlhs, plhs, nrhs, prhs);
    }
}
