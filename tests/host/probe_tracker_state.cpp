/*
 * Reads or writes one piece of a simulated eye tracker's state, chosen by the text key in
 * inputs[2]; a fourth input makes the call a write and supplies the value. Every access to the
 * state goes through device.with_state with a lambda that copies values in or out. A read builds
 * one mxArray, which goes to outputs[0] or is destroyed when no output is wanted. Unknown keys and
 * bad values end in fail.
 */
#include "probe_tracker_state.h"

#include <string.h>

#include <vector>

#include "host_errors.h"

namespace {

// Raises through error_message with the command name put before the text. It is marked noreturn,
// so callers write no path after it.
[[noreturn]] void fail(const std::string& command, const char* text) {
    error_message("Probe", "tracker", (command + ": " + text).c_str(), 0);
}

// A non-char value gives the empty string, which matches no key.
std::string text_of(const mxArray* value) {
    char* text = mxIsChar(value) ? mxArrayToString(value) : nullptr;
    std::string result = text != nullptr ? text : "";
    mxFree(text);
    return result;
}

// A non-double value gives an empty vector: a frequencies write then clears the list, and a
// display area write fails the size check.
std::vector<double> doubles_of(const mxArray* value) {
    std::vector<double> out;
    if (!mxIsDouble(value)) return out;
    const double* data = mxGetPr(value);
    out.assign(data, data + mxGetNumberOfElements(value));
    return out;
}

}  // namespace

void probe_tracker_state(const std::string& command, sim::device& device, int output_count, mxArray* outputs[],
                         int input_count, const mxArray* inputs[]) {
    const std::string key = text_of(inputs[2]);
    // inputs[2] is read without a count check, so at least three inputs are needed.
    const bool write = input_count >= 4;
    const mxArray* value = write ? inputs[3] : nullptr;
    mxArray* result = nullptr;
    if (key == "frequencies" && write) {
        const std::vector<double> frequencies = doubles_of(value);
        device.with_state([&](sim::device_state& s) {
            s.output_frequencies = frequencies;
            s.frequency_pairs.clear();
            // Each frequency becomes a pair of equal values cut to whole numbers: 119.88 gives
            // (119, 119).
            for (double f : frequencies) s.frequency_pairs.emplace_back(uint32_t(f), uint32_t(f));
        });
    } else if (key == "calibration" && write) {
        if (!mxIsUint8(value)) fail(command, "calibration data must be uint8");
        const uint8_t* bytes = static_cast<const uint8_t*>(mxGetData(value));
        const std::vector<uint8_t> data(bytes, bytes + mxGetNumberOfElements(value));
        device.with_state([&](sim::device_state& s) { s.calibration = data; });
    } else if (key == "calibration") {
        std::vector<uint8_t> data;
        device.with_state([&](sim::device_state& s) { data = s.calibration; });
        // One uint8 column; the copy is skipped when the calibration is empty.
        result = mxCreateNumericMatrix(data.size(), 1, mxUINT8_CLASS, mxREAL);
        if (!data.empty()) memcpy(mxGetData(result), data.data(), data.size());
    } else if (key == "display_area" && write) {
        const std::vector<double> v = doubles_of(value);
        if (v.size() != 9) fail(command, "a display area is 3x3 double");
        // Column-major 3x3: row r is corner r.
        device.with_state([&](sim::device_state& s) {
            // v[r], v[3 + r] and v[6 + r] form row r: row 0 takes v[0], v[3] and v[6].
            for (int r = 0; r < 3; ++r) s.display_area[r] = {v[size_t(r)], v[size_t(3 + r)], v[size_t(6 + r)]};
        });
    } else if (key == "display_area") {
        result = mxCreateDoubleMatrix(3, 3, mxREAL);
        double* out = mxGetPr(result);
        device.with_state([&](sim::device_state& s) {
            for (int r = 0; r < 3; ++r) {
                out[r] = s.display_area[r].x;
                out[3 + r] = s.display_area[r].y;
                out[6 + r] = s.display_area[r].z;
            }
        });
    } else if (key == "name" && !write) {
        std::string name;
        device.with_state([&](sim::device_state& s) { name = s.name; });
        result = mxCreateString(name.c_str());
    } else if ((key == "serial" || key == "generation") && write) {
        const std::string text = text_of(value);
        // info slot 0 holds the serial and slot 2 the generation.
        device.with_state([&](sim::device_state& s) { s.info[key == "serial" ? 0 : 2] = text; });
    } else if (key == "empty_answer" && write) {
        // Answered with success and no fields, leaving the state alone.
        sim::reply_rule rule;
        rule.values = sim::fields();
        // The value is the command number the rule answers, cast to uint32_t.
        device.set_rule(static_cast<uint32_t>(mxGetScalar(value)), rule);
    } else if (key == "points" && !write) {
        // One row per collected point: x, y, z, the device's eye code, 1 for 3-D.
        std::vector<sim::calibration_point> points;
        device.with_state([&](sim::device_state& s) { points = s.points; });
        const size_t n = points.size();
        result = mxCreateDoubleMatrix(n, 5, mxREAL);
        double* out = mxGetPr(result);
        for (size_t i = 0; i < n; ++i) {
            const double row[5] = {points[i].x, points[i].y, points[i].z, double(points[i].eye),
                                   points[i].three_d ? 1.0 : 0.0};
            // Column-major n x 5: column c of row i lands at c * n + i.
            for (size_t c = 0; c < 5; ++c) out[c * n + i] = row[c];
        }
    } else if (key == "calibrating" && !write) {
        bool calibrating = false;
        device.with_state([&](sim::device_state& s) { calibrating = s.calibrating; });
        result = mxCreateDoubleScalar(calibrating ? 1.0 : 0.0);
    } else {
        fail(command, "unknown state key");
    }
    // Writes leave result null and set no output; a read with no output wanted frees its array.
    if (result != nullptr) {
        if (output_count > 0) {
            outputs[0] = result;
        } else {
            mxDestroyArray(result);
        }
    }
}
