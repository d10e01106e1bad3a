/*
 * Dispatches the "__tracker_" probe commands of the Octave tests to simulated eye trackers held in
 * a map keyed by address text. probe_tracker_command returns false for any other command name;
 * otherwise it checks the input count the chosen command needs and raises "Probe:tracker" when
 * nothing matches. Every command except start finds its device through tracker_at, which fails
 * before anything changes when no tracker runs at the address. start names and binds a new device
 * before storing it, so a failed bind leaves the map as it was. State reads and writes are passed
 * on to probe_tracker_state.
 */
#include "probe_trackers.h"

#include <map>
#include <memory>
#include <string>

#include "host_errors.h"
#include "probe_tracker_state.h"
#include "sim_device.h"

namespace {

// Destroyed when the module is unloaded, after the exit hook stopped the
// research layer; each device joins its own thread.
std::map<std::string, std::unique_ptr<sim::device>> trackers;

// Any input that is not char becomes the empty string, so a wrongly typed address finds no tracker
// instead of failing here. The text from mxArrayToString is copied into the result before it is
// freed.
std::string text_of(const mxArray* value) {
    char* text = mxIsChar(value) ? mxArrayToString(value) : nullptr;
    std::string result = text != nullptr ? text : "";
    mxFree(text);
    return result;
}

// Non-numeric or empty inputs read as 0. Otherwise only the first element counts, so [5 6] reads
// as 5.
double number_of(const mxArray* value) {
    return mxIsNumeric(value) && mxGetNumberOfElements(value) > 0 ? mxGetScalar(value) : 0.0;
}

// Raises "Probe:tracker" with the command's name before the text.
[[noreturn]] void fail(const std::string& command, const char* text) {
    error_message("Probe", "tracker", (command + ": " + text).c_str(), 0);
}

// Fails with the command's name when no tracker runs at the address, so callers can use the
// returned reference without a check. The reference stays valid until __tracker_stop erases the
// entry.
sim::device& tracker_at(const std::string& command, const mxArray* address) {
    auto found = trackers.find(text_of(address));
    if (found == trackers.end()) fail(command, "no simulated eye tracker at this address");
    return *found->second;
}

// A second start on an address already in the map fails before a device is built. The serial
// number is set before start() binds, so the device never runs without it.
void start(const std::string& command, int output_count, mxArray* outputs[], const mxArray* inputs[]) {
    const std::string address = text_of(inputs[1]);
    if (trackers.count(address) != 0) fail(command, "a simulated eye tracker runs at this address already");
    sim::options options;
    options.address = address;
    auto device = std::make_unique<sim::device>(options);
    // The tracker cache keeps one object per device serial number: every
    // simulated tracker gets its own, "SIM-<address>".
    device->with_state([&address](sim::device_state& s) { s.info[0] = "SIM-" + address; });
    // The device is stored only after a successful bind. On failure the map is unchanged and the
    // same address can be started again.
    if (!device->start()) fail(command, "the simulated eye tracker cannot bind its address");
    // The URL is created only when the caller asks for an output.
    if (output_count > 0) outputs[0] = mxCreateString(device->url().c_str());
    trackers[address] = std::move(device);
}

// Trailing numbers that are not given default to 0. For example, 'image' with only width and
// height passes 0 as the last argument of image_packet.
void send(const std::string& command, int input_count, const mxArray* inputs[]) {
    sim::device& device = tracker_at(command, inputs[1]);
    const std::string kind = text_of(inputs[2]);
    const double a = input_count > 3 ? number_of(inputs[3]) : 0.0;
    const double b = input_count > 4 ? number_of(inputs[4]) : 0.0;
    const double c = input_count > 5 ? number_of(inputs[5]) : 0.0;
    if (kind == "gaze") {
        // Each packet carries the device clock at the moment of sending, together with the given
        // sequence or value.
        device.send_packet(sim::gaze_packet(device.clock_us(), static_cast<uint32_t>(a)));
    } else if (kind == "image") {
        // 8-bit pixels, each stored in c bits when c is given.
        device.send_packet(sim::image_packet(9, device.clock_us(), static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                                             8, static_cast<uint32_t>(c)));
    } else if (kind == "signal") {
        device.send_packet(sim::syncport_packet(device.clock_us(), static_cast<uint32_t>(a)));
    } else if (kind == "notification") {
        // The notification id is sent with an empty field set.
        device.send_notification(static_cast<uint32_t>(a), sim::fields());
    } else {
        // This is reached only after the device lookup, so an unknown address is reported before
        // an unknown kind.
        fail(command, "unknown kind");
    }
}

}  // namespace

bool probe_tracker_command(const std::string& command, int output_count, mxArray* outputs[], int input_count,
                           const mxArray* inputs[]) {
    // rfind at position 0 is a prefix test. Names that do not start with "__tracker_" return false
    // with nothing done.
    if (command.rfind("__tracker_", 0) != 0) return false;
    // Every command takes its address from inputs[1], so this check covers all of them before
    // dispatch.
    if (input_count < 2) fail(command, "an address is needed");
    if (command == "__tracker_start") {
        start(command, output_count, outputs, inputs);
    } else if (command == "__tracker_stop") {
        // The lookup runs first so that an unknown address fails. erase then destroys the map's
        // device object.
        tracker_at(command, inputs[1]);
        trackers.erase(text_of(inputs[1]));
    } else if (command == "__tracker_stream" && input_count == 5) {
        sim::stream_plan plan;
        // A negative rate gives enabled false and stores rate 0; any other rate is enabled. For
        // example, -1 gives (false, 0) and 60 gives (true, 60). inputs[2] is the stream index and
        // inputs[4] the sample limit.
        plan.enabled = number_of(inputs[3]) >= 0;
        plan.rate_hz = plan.enabled ? static_cast<uint32_t>(number_of(inputs[3])) : 0;
        plan.limit = static_cast<uint64_t>(number_of(inputs[4]));
        tracker_at(command, inputs[1]).set_stream(static_cast<uint32_t>(number_of(inputs[2])), plan);
    } else if (command == "__tracker_send" && input_count >= 4) {
        send(command, input_count, inputs);
    } else if (command == "__tracker_rule" && input_count == 4) {
        sim::device& device = tracker_at(command, inputs[1]);
        const auto operation = static_cast<uint32_t>(number_of(inputs[2]));
        const double status = number_of(inputs[3]);
        // Any negative status removes the operation's rule. Otherwise the status is truncated to
        // an unsigned integer, so 2.7 becomes 2.
        if (status < 0) {
            device.clear_rule(operation);
        } else {
            sim::reply_rule rule;
            rule.status = static_cast<uint32_t>(status);
            device.set_rule(operation, rule);
        }
    } else if (command == "__tracker_state" && input_count >= 3) {
        // The whole input list is passed on, so the state probe reads its key and value from
        // inputs[2] onward.
        probe_tracker_state(command, tracker_at(command, inputs[1]), output_count, outputs, input_count, inputs);
    } else if (command == "__tracker_close") {
        tracker_at(command, inputs[1]).close_connections();
    } else if (command == "__tracker_refuse" && input_count == 3) {
        tracker_at(command, inputs[1]).set_refuse_connections(number_of(inputs[2]) != 0);
    } else if (command == "__tracker_list_stream" && input_count == 3) {
        // Adds a device stream id to the streams the device lists.
        const auto id = static_cast<uint32_t>(number_of(inputs[2]));
        // Returns early when the id is already listed, so repeating the command adds no duplicate.
        // A new entry gets 20 + id % 100 as its second field; id 205 gives 25.
        tracker_at(command, inputs[1]).with_state([id](sim::device_state& state) {
            for (const sim::stream_type_entry& entry : state.stream_types)
                if (entry.device_stream_id == id) return;
            state.stream_types.push_back({id, 20 + id % 100, "stream " + std::to_string(id), "Listed by the probe"});
        });
    } else if (command == "__tracker_requests" && input_count == 3) {
        // The count is returned as a double, and only when an output is requested.
        const size_t count = tracker_at(command, inputs[1]).request_count(static_cast<uint32_t>(number_of(inputs[2])));
        if (output_count > 0) outputs[0] = mxCreateDoubleScalar(static_cast<double>(count));
    } else if (command == "__tracker_sent" && input_count == 3) {
        const uint64_t sent = tracker_at(command, inputs[1]).samples_sent(static_cast<uint32_t>(number_of(inputs[2])));
        if (output_count > 0) outputs[0] = mxCreateDoubleScalar(static_cast<double>(sent));
    } else {
        // This is also reached by a known command name given the wrong number of inputs.
        fail(command, "unknown command or wrong number of inputs");
    }
    // true tells the caller that the command was handled here.
    return true;
}
