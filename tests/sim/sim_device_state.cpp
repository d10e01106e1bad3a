/*
 * Holds the simulated tracker's state and answers requests against it. The constructor fills fixed
 * content that tests compare against. answer dispatches on the operation number: it reads
 * arguments from the payload with field_reader, writes response fields to out, and changes the
 * state. Errors are reported only through code; on success code keeps whatever value the caller
 * passed in. A calibration runs in order: start (1010/1011), add or remove points, then compute
 * (1070/1071), which encodes the points into calibration. That data can then be retrieved (1100)
 * or replaced (1110).
 */
#include "sim_device_state.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Accepts only a NODE_POINT3D prolog with exactly three children followed by three f22 values. On
// a mismatch or short input it returns false, and p may already be partly written.
bool read_point(field_reader& in, point3& p) {
    uint16_t type = 0, children = 0;
    return in.prolog(type, children) && type == NODE_POINT3D && children == 3 && in.f22(p.x) && in.f22(p.y) &&
           in.f22(p.z);
}

// Writes the least significant byte first, so 0x01020304 becomes 04 03 02 01.
void put_le32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// Stream 1281 is given no columns entry, so operation 1210 answers STATUS_UNKNOWN_ID for it, while
// 1280 and 1283 list columns.
device_state::device_state() {
    info = {"SIM-0001", "Simulated model", "Generation 1", "1.0.0"};
    properties = {{0, "Simulated property"}, {1, "true"}, {3, "three"}, {4, "four"}, {5, "false"}};
    status = {{0, "true"}, {1, "false"}, {2, "true"}, {3, "false"}, {5, "five"}, {6, "six"}, {7, "42"}, {8, "true"}};
    capabilities = {{0, "true"}, {1, "false"}, {2, "true"}, {3, "true"}, {4, "false"}};
    stream_types = {{1280, 11, "gaze", "Gaze data"},
                    {1281, 12, "eye image", "Eye images"},
                    {1283, 13, "stream 1283", "Listed only"}};
    columns[1280] = {{1, "timestamp", "Device time", 10, 100}, {2, "left gaze", "Left eye", 20, 200}};
    columns[1283] = {{7, "only", "Listed stream column", 70, 700}};
    // Point i is (i, i + 0.5, -i), so point 2 is (2, 2.5, -2).
    for (int i = 0; i < 8; ++i) track_box[i] = {double(i), double(i) + 0.5, -double(i)};
    // These three points are what operation 1430 reports and what 1440 replaces.
    display_area[0] = {-250, 150, 0};
    display_area[1] = {250, 150, 0};
    display_area[2] = {-250, -150, 0};
    lens[0] = {-32, 0, 10};
    lens[1] = {32, 0, 10};
    output_frequencies = {30, 60, 120};
    frequencies = {60, 120};
    frequency_pairs = {{60, 120}, {30, 250}};
    extensions = {{1, 10, "low blink", 100}, {2, 20, "second", 200}};
    illumination_modes = {"Default", "Bright pupil", "Dark pupil"};
    face_types = {"Human", "Monkey"};
    mounting_a = {1, 2, 3};
    mounting_b = {-1, -2, -3};
    configuration_keys["sim.key"] = "value of the key";
}

std::vector<uint8_t> device_state::encode_points() const {
    // As a device stores its calibration: the point table's offset (0), the
    // count, then 40 bytes per point: the point (x, y), the left eye's mean
    // sample and stored validity, a reserved word, the right eye's, another.
    // Each sample is on the point; an eye the point was collected for is
    // "valid and used" (1), the other "invalid" (2).
    std::vector<uint8_t> b;
    put_le32(b, 0);
    put_le32(b, uint32_t(points.size()));
    // The value is narrowed to float and its bit pattern is copied into a uint32_t, so each value
    // takes four bytes. The result is 8 + 40 * n bytes; two points give 88.
    auto put_float = [&b](double value) {
        const float f = float(value);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        put_le32(b, bits);
    };
    for (const calibration_point& p : points) {
        put_float(p.x);
        put_float(p.y);
        // With eye 2 the left validity is 2 and the right is 1; with eye 3 both are 1.
        for (uint32_t eye_bit : {1u, 2u}) {  // left, then right
            put_float(p.x);
            put_float(p.y);
            put_le32(b, (p.eye & eye_bit) != 0 ? 1 : 2);
            put_le32(b, 0);
        }
    }
    return b;
}

// An empty command gives an empty reply.
std::vector<uint8_t> custom_command_reply(const std::vector<uint8_t>& command) {
    return std::vector<uint8_t>(command.rbegin(), command.rend());
}

// Selector 7 gives the 13 bytes of "diagnostics 7".
std::vector<uint8_t> diagnostics_data(uint32_t selector) {
    const std::string text = "diagnostics " + std::to_string(selector);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Every handled operation returns true, even one that fails. Only the default case returns false,
// and it leaves code untouched.
bool device_state::answer(uint32_t op, const std::vector<uint8_t>& payload, fields& out, uint32_t& code) {
    field_reader in(payload);
    // Callers pair this with true through the comma operator, as in return bad(), true.
    auto bad = [&] { code = STATUS_INVALID_PAYLOAD; };
    auto add_point = [&](bool three_d, bool per_eye) {
        calibration_point p;
        p.three_d = three_d;
        // The payload is parsed before the state is checked, so a malformed point reports an
        // invalid payload even outside calibration.
        if (!in.f22(p.x) || !in.f22(p.y) || (three_d && !in.f22(p.z)) || !in.u32(p.eye)) return bad();
        // The void cast keeps the lambda's return type void while still setting code.
        if (!calibrating) return void(code = STATUS_STATE_ERROR);
        points.push_back(p);
        // Only operation 1032 echoes the stored eye back.
        if (per_eye) out.u32(p.eye);
    };
    auto remove_point = [&](bool three_d) {
        calibration_point p;
        if (!in.f22(p.x) || !in.f22(p.y) || (three_d && !in.f22(p.z)) || !in.u32(p.eye)) return bad();
        if (!calibrating) return void(code = STATUS_STATE_ERROR);
        points.erase(std::remove_if(points.begin(), points.end(),
                                    [&](const calibration_point& q) {
                                        // Coordinates are compared as exact doubles, and z only
                                        // for the 3D variant. A request for eye 3 removes every
                                        // point there; a stored eye-3 point goes with any request.
                                        // Removing eye 1 where eyes 1, 2 and 3 are stored leaves
                                        // only eye 2. Matching nothing is not an error.
                                        return q.x == p.x && q.y == p.y && (!three_d || q.z == p.z) &&
                                               (p.eye == 3 || q.eye == p.eye || q.eye == 3);
                                    }),
                     points.end());
    };
    auto strings = [&](const std::vector<std::string>& list) { out.str_vector(list); };
    switch (op) {
        case 1420:
            for (const std::string& s : info) out.str(s);
            return true;
        case 1330:
        case 1490:
            // Operations 1330 and 1490 send bare key/value items with no list prolog, unlike 1350.
            for (const auto& kv : op == 1330 ? properties : status) out.key_value(kv.first, kv.second);
            return true;
        case 1350:
            out.list(uint16_t(capabilities.size()));
            for (const auto& kv : capabilities) out.key_value(kv.first, kv.second);
            return true;
        case 1200:
            out.list(uint16_t(stream_types.size()));
            for (const auto& t : stream_types)
                out.prolog(NODE_STREAM_TYPE, 4).u32(t.device_stream_id).str(t.name).str(t.description).u32(t.number);
            return true;
        case 1210: {
            uint32_t id = 0;
            // The comma operator sets code through bad and still returns true, so the request
            // counts as handled.
            if (!in.u32(id)) return bad(), true;
            auto it = columns.find(id);
            if (it == columns.end()) return code = STATUS_UNKNOWN_ID, true;
            out.list(uint16_t(it->second.size()));
            for (const auto& c : it->second)
                out.prolog(NODE_STREAM_COLUMN, 5)
                    .u32(c.first)
                    .str(c.name)
                    .str(c.description)
                    .u32(c.second)
                    .u32(c.third);
            return true;
        }
        case 1400:
            // The eight points go out with no list prolog.
            for (const point3& p : track_box) out.point3d(p.x, p.y, p.z);
            return true;
        case 1430:
            for (const point3& p : display_area) out.point3d(p.x, p.y, p.z);
            return true;
        case 1440: {
            point3 p[3];
            uint16_t type = 0, children = 0;
            uint32_t tag = 0;
            // The request must carry three point nodes, then a NODE_LIST prolog and a u32. All of
            // them must parse before anything is checked or written.
            if (!read_point(in, p[0]) || !read_point(in, p[1]) || !read_point(in, p[2]) || !in.prolog(type, children) ||
                type != NODE_LIST || !in.u32(tag))
                return bad(), true;
            // The writable flag is checked only after a full parse, and the display area changes
            // only when all three points are accepted.
            if (!display_area_writable) return code = STATUS_STATE_ERROR, true;
            std::copy(p, p + 3, display_area);
            return true;
        }
        case 1460: out.u32(display_area_writable); return true;
        case 1480: out.point3d(lens[0].x, lens[0].y, lens[0].z).point3d(lens[1].x, lens[1].y, lens[1].z); return true;
        case 1470: {
            point3 l, r;
            // The left point comes first, then the right one.
            if (!read_point(in, l) || !read_point(in, r)) return bad(), true;
            if (!lens_writable) return code = STATUS_STATE_ERROR, true;
            lens[0] = l;
            lens[1] = r;
            return true;
        }
        case 1485: out.u32(lens_writable); return true;

        // Operation 1010 selects both eyes (3), and 1011 reads the selection from the payload.
        // Starting while already calibrating is a state error. A start clears the earlier points
        // but keeps calibration data.
        case 1010:
        case 1011: {
            uint32_t eye = 3;
            if (op == 1011 && !in.u32(eye)) return bad(), true;
            if (calibrating) return code = STATUS_STATE_ERROR, true;
            calibrating = true;
            calibration_eye = eye;
            points.clear();
            return true;
        }
        case 1020:
            // Stopping leaves the points and the calibration data as they are.
            if (!calibrating) return code = STATUS_STATE_ERROR, true;
            calibrating = false;
            return true;
        case 1030: add_point(false, false); return true;
        case 1031: add_point(true, false); return true;
        case 1032: add_point(false, true); return true;
        case 1080: remove_point(false); return true;
        case 1081: remove_point(true); return true;
        // Clearing the points keeps the calibration running.
        case 1060:
            if (!calibrating) return code = STATUS_STATE_ERROR, true;
            points.clear();
            return true;
        case 1070:
        case 1071: {
            if (!calibrating) return code = STATUS_STATE_ERROR, true;
            // Computing needs a running calibration and at least one point, and the calibration
            // stays running afterwards.
            if (points.empty()) return code = STATUS_OPERATION_FAILED, true;
            calibration = encode_points();
            if (op == 1071) {
                uint32_t eyes = 0;
                // Points for eyes 1 and 2 give 3.
                for (const calibration_point& p : points) eyes |= p.eye;
                out.u32(eyes);
            }
            return true;
        }
        case 1100:
            // This fails until a compute or an apply has stored data.
            if (calibration.empty()) return code = STATUS_OPERATION_FAILED, true;
            out.blob(calibration.data(), calibration.size());
            return true;
        case 1110: {
            std::vector<uint8_t> data;
            if (!in.blob(data)) return bad(), true;
            // Any non-empty blob is stored as it is; no running calibration is needed.
            if (data.empty()) return code = STATUS_INVALID_PARAMETER, true;
            calibration = data;
            return true;
        }

        case 1610: out.f16(output_frequency); return true;
        case 1620: {
            double f = 0;
            if (!in.f16(f)) return bad(), true;
            // Only an exact match with the listed values passes: 120 is accepted, 90 is rejected.
            if (std::find(output_frequencies.begin(), output_frequencies.end(), f) == output_frequencies.end())
                return code = STATUS_INVALID_PARAMETER, true;
            output_frequency = f;
            return true;
        }
        case 1630: out.f16_vector(output_frequencies); return true;
        case 1650: out.u32_pair(frequencies.first, frequencies.second); return true;
        case 1660: {
            uint16_t type = 0, children = 0;
            uint32_t a = 0, b = 0;
            // Any pair is stored; it is not checked against frequency_pairs.
            if (!in.prolog(type, children) || type != NODE_U32_PAIR || !in.u32(a) || !in.u32(b)) return bad(), true;
            frequencies = {a, b};
            return true;
        }
        case 1670:
            out.list(uint16_t(frequency_pairs.size()));
            for (const auto& p : frequency_pairs) out.u32_pair(p.first, p.second);
            return true;
        case 1700: out.str(name); return true;
        case 1710: {
            std::string s;
            // Any string that parses is stored, the empty one included.
            if (!in.str(s)) return bad(), true;
            name = s;
            return true;
        }
        case 1800: {
            uint32_t number = 0;
            if (!in.u32(number)) return bad(), true;
            // Only numbers from the extensions list can be enabled. Enabling one again stores it
            // once.
            if (std::none_of(extensions.begin(), extensions.end(),
                             [&](const extension_entry& e) { return e.first == number; }))
                return code = STATUS_INVALID_PARAMETER, true;
            if (std::find(enabled_extensions.begin(), enabled_extensions.end(), number) == enabled_extensions.end())
                enabled_extensions.push_back(number);
            return true;
        }
        case 1810:
        case 1820: {
            std::vector<extension_entry> list;
            for (const extension_entry& e : extensions)
                if (op == 1810 || std::find(enabled_extensions.begin(), enabled_extensions.end(), e.first) !=
                                      enabled_extensions.end())
                    list.push_back(e);
            out.list(uint16_t(list.size()));
            for (const extension_entry& e : list)
                out.prolog(NODE_EXTENSION, 4).u32(e.first).u32(e.second).str(e.name).u32(e.third);
            return true;
        }
        case 1920:
        case 1930: {
            // Both reading (1920) and writing (1930) need extension 1 enabled. A write stores any
            // value.
            if (std::find(enabled_extensions.begin(), enabled_extensions.end(), 1u) == enabled_extensions.end())
                return code = STATUS_EXTENSION_REQUIRED, true;
            if (op == 1920) return out.u32(lowblinkmode), true;
            uint32_t v = 0;
            if (!in.u32(v)) return bad(), true;
            lowblinkmode = v;
            return true;
        }
        case 2010: out.str(illumination_mode); return true;
        case 3300: out.str(face_type); return true;
        case 2020:
        case 3310: {
            std::string s;
            if (!in.str(s)) return bad(), true;
            // Both operations share one check; the conditional expression picks the list here and
            // the field to set below.
            const std::vector<std::string>& allowed = op == 2020 ? illumination_modes : face_types;
            if (std::find(allowed.begin(), allowed.end(), s) == allowed.end())
                return code = STATUS_INVALID_PARAMETER, true;
            (op == 2020 ? illumination_mode : face_type) = s;
            return true;
        }
        case 2030: strings(illumination_modes); return true;
        case 3320: strings(face_types); return true;
        case 2110:
            // The fields go out as a u32, two f16 values and two points, in that order.
            out.u32(mounting_number).f16(mounting_value).f16(mounting_angle);
            out.point3d(mounting_a.x, mounting_a.y, mounting_a.z).point3d(mounting_b.x, mounting_b.y, mounting_b.z);
            return true;
        case 5000: {
            std::vector<uint8_t> data;
            if (!in.blob(data)) return bad(), true;
            const std::vector<uint8_t> reply = custom_command_reply(data);
            out.blob(reply.data(), reply.size());
            return true;
        }
        case 1500: {
            uint32_t a = 0, b = 0;
            if (!in.u32(a) || !in.u32(b)) return bad(), true;
            // A dump request is only recorded; the response has no fields.
            dumps.push_back({a, b});
            return true;
        }
        case 1510: {
            uint32_t selector = 0;
            if (!in.u32(selector)) return bad(), true;
            const std::vector<uint8_t> data = diagnostics_data(selector);
            out.blob(data.data(), data.size());
            return true;
        }
        // These four operations read no payload and send no fields.
        case 3000: power_save = true; return true;
        case 3010: power_save = false; return true;
        case 3040: remote_wake = true; return true;
        case 3050: remote_wake = false; return true;
        case 3100: {
            uint32_t v = 0;
            if (!in.u32(v)) return bad(), true;
            // Any nonzero value pauses.
            paused = v != 0;
            return true;
        }
        case 3060: {
            std::vector<std::string> names;
            // The names come in std::map order, that is sorted.
            for (const auto& f : files) names.push_back(f.first);
            strings(names);
            return true;
        }
        case 3070: {
            std::string file;
            std::vector<uint8_t> data;
            if (!in.str(file) || !in.blob(data)) return bad(), true;
            // Storing under an existing name replaces its content.
            files[file] = data;
            return true;
        }
        case 3080:
        case 3090: {
            std::string file;
            if (!in.str(file)) return bad(), true;
            auto it = files.find(file);
            if (it == files.end()) return code = STATUS_UNKNOWN_ID, true;
            // Operation 3080 returns the name and its content, and 3090 deletes the file.
            if (op == 3080)
                out.str(file).blob(it->second.data(), it->second.size());
            else
                files.erase(it);
            return true;
        }
        case 1310: {
            std::string key;
            if (!in.str(key)) return bad(), true;
            auto it = configuration_keys.find(key);
            if (it == configuration_keys.end()) return code = STATUS_UNKNOWN_ID, true;
            // The node has five children: the key, the constants 1, 2 and 3, then the value.
            out.prolog(NODE_CONFIG_KEY, 5).str(key).u32(1).u32(2).u32(3).str(it->second);
            return true;
        }
        case 3170: out.u32(combined_gaze); return true;
        case 3160: {
            uint32_t v = 0;
            if (!in.u32(v)) return bad(), true;
            // Any value is stored without a range check.
            combined_gaze = v;
            return true;
        }
        default: return false;
    }
}

}  // namespace sim
