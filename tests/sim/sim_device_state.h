#ifndef KORVI_SIM_DEVICE_STATE_H
#define KORVI_SIM_DEVICE_STATE_H

// What the simulated eye tracker keeps between requests: its settings, its
// calibration, its files and so on. Requests read and change it, so that a
// test sees a name it set read back and a calibration it collected computed,
// retrieved and applied again. Encoded and decoded with the simulator's own
// wire helpers only.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim_wire.h"

namespace sim {

// Device statuses the state answers with.
enum : uint32_t {
    STATUS_OPERATION_FAILED = 0x20000502,
    STATUS_INVALID_PAYLOAD = 0x20000503,
    STATUS_UNKNOWN_ID = 0x20000504,
    STATUS_EXTENSION_REQUIRED = 0x20000506,
    STATUS_STATE_ERROR = 0x20000508,
    STATUS_INVALID_PARAMETER = 0x20000509,
};

struct point3 {
    double x = 0, y = 0, z = 0;
};

struct stream_type_entry {
    uint32_t device_stream_id;
    uint32_t number;
    std::string name;
    std::string description;
};

struct column_entry {
    uint32_t first;
    std::string name;
    std::string description;
    uint32_t second;
    uint32_t third;
};

struct extension_entry {
    uint32_t first;  // the extension's number
    uint32_t second;
    std::string name;
    uint32_t third;
};

struct calibration_point {
    double x = 0, y = 0, z = 0;
    uint32_t eye = 3;
    bool three_d = false;
};

struct device_state {
    device_state();

    std::vector<std::string> info;                             // serial, model, generation, firmware
    std::vector<std::pair<uint32_t, std::string>> properties;  // key/value items
    std::vector<std::pair<uint32_t, std::string>> status;
    std::vector<std::pair<uint32_t, std::string>> capabilities;
    std::vector<stream_type_entry> stream_types;
    std::map<uint32_t, std::vector<column_entry>> columns;  // by device stream id
    point3 track_box[8];
    point3 display_area[3];
    uint32_t display_area_writable = 1;
    point3 lens[2];
    uint32_t lens_writable = 1;

    bool calibrating = false;
    uint32_t calibration_eye = 3;  // the eye selection calibration was started with
    std::vector<calibration_point> points;
    std::vector<uint8_t> calibration;  // computed or applied data; empty: none

    double output_frequency = 60;
    std::vector<double> output_frequencies;
    std::pair<uint32_t, uint32_t> frequencies;  // as the wire carries the pair
    std::vector<std::pair<uint32_t, uint32_t>> frequency_pairs;
    std::string name = "Simulated tracker";
    std::vector<extension_entry> extensions;
    std::vector<uint32_t> enabled_extensions;
    uint32_t lowblinkmode = 0;
    std::string illumination_mode = "Default";
    std::vector<std::string> illumination_modes;
    std::string face_type = "Human";
    std::vector<std::string> face_types;
    uint32_t mounting_number = 2;
    double mounting_value = 1.5, mounting_angle = 20.25;
    point3 mounting_a, mounting_b;
    std::vector<std::pair<uint32_t, uint32_t>> dumps;  // diagnostics image dumps asked for
    bool power_save = false;
    bool remote_wake = false;
    bool paused = false;
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<std::string, std::string> configuration_keys;
    uint32_t combined_gaze = 3;

    // Answers a request of `operation` with the payload `in`: the response
    // fields and status. false when the state does not know the operation.
    bool answer(uint32_t operation, const std::vector<uint8_t>& in, fields& values, uint32_t& code);

    // The calibration data the state computes from its points.
    std::vector<uint8_t> encode_points() const;
};

// The reply to a custom command: its bytes reversed.
std::vector<uint8_t> custom_command_reply(const std::vector<uint8_t>& command);
// The diagnostics data for a selector.
std::vector<uint8_t> diagnostics_data(uint32_t selector);

}  // namespace sim

#endif
