/*
 * Drives the plug-in libraries under test and records what the tracker passes on from them. A
 * process-wide control record is handed to the libraries through the exported plugin_test_control,
 * which plugin_find_control looks up with dlsym. recorder builds a tracker_config_t whose
 * callbacks copy every record and its pixel bytes into receipts under a mutex and wake waiters.
 * expected_record and expected_pixels replay the libraries' counter order against the tracker's
 * structs, so tests can compare bytes. plugin_fixture resets the control record in SetUp, creates
 * the tracker with the recorder and log capture in start, and destroys it in stop or TearDown.
 */
#include "plugin_test_support.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <chrono>

#include "plugin_records.h"

namespace {

// Zero at start and zeroed again by reset_control. The libraries reach it by address through
// plugin_test_control, so tests and libraries share one instance.
plugin_control_t the_control;

}  // namespace

// Found by the test libraries when they start.
extern "C" plugin_control_t* plugin_test_control(void) { return &the_control; }

namespace plugin_test {

const char* const kFullLibrary = PLUGIN_FULL_PATH;
const char* const kInitOnlyLibrary = PLUGIN_INIT_ONLY_PATH;
const char* const kNoInitLibrary = PLUGIN_NO_INIT_PATH;
const char* const kMinimalLibrary = PLUGIN_MINIMAL_PATH;

std::string url_of(const char* path) { return std::string("korvi-custom://") + path; }

plugin_control_t& control() { return the_control; }

// Clears what an earlier test left in the record. SetUp calls it before any tracker is created.
void reset_control() { memset(&the_control, 0, sizeof the_control); }

// These are sequentially consistent atomic reads, matching the atomic increments the libraries
// make from their own threads through plugin_count.
uint32_t load(const uint32_t& value) { return __atomic_load_n(&value, __ATOMIC_SEQ_CST); }
int32_t load(const int32_t& value) { return __atomic_load_n(&value, __ATOMIC_SEQ_CST); }

// With RTLD_NOLOAD, dlopen returns a handle only when the library is already in the process and
// never loads it. A successful call still takes a reference, which dlclose gives back.
bool is_loaded(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

std::string address_text(const void* address) {
    char text[32];
    snprintf(text, sizeof text, "%p", address);
    return text;
}

// ---- log capture ----

tracker_custom_log_t log_capture::record() {
    // The tracker calls back with this object as user_data, so the capture must outlive any
    // tracker given this record.
    tracker_custom_log_t r;
    r.user_data = this;
    r.log_func = &log_capture::sink;
    return r;
}

// The lock guards the two vectors, which grow together so that lines_[i] and levels_[i] describe
// the same message.
void log_capture::sink(void* user, tracker_log_level_t level, const char* text) {
    log_capture* self = static_cast<log_capture*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back(text);
    self->levels_.push_back(int(level));
}

// Returns a copy taken under the lock. lines() and levels() are separate calls, so a message
// logged between them makes the two copies differ in length.
std::vector<std::string> log_capture::lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<int> log_capture::levels() {
    std::lock_guard<std::mutex> lock(mutex_);
    return levels_;
}

void log_capture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    levels_.clear();
}

// Accepts only a whole line of the form tracker_custom(<digits>): error "<name>" (<code>) in
// function "<op>", with the code as eight hex digits. Example: name "x", code 5, op "start"
// matches "tracker_custom(41): error \"x\" (00000005) in function \"start\"" but not the same line
// with "4a" in place of "41".
bool is_failure_line(const std::string& line, const std::string& error_name, uint32_t code,
                     const std::string& operation) {
    const std::string head = "tracker_custom(";
    if (line.compare(0, head.size(), head) != 0) return false;
    char tail[256];
    snprintf(tail, sizeof tail, "): error \"%s\" (%08x) in function \"%s\"", error_name.c_str(), code,
             operation.c_str());
    const size_t at = line.find(tail);
    if (at == std::string::npos || at + strlen(tail) != line.size()) return false;
    // Between the two: the line number, digits only.
    const std::string number = line.substr(head.size(), at - head.size());
    return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

// ---- recorder ----

recorder::recorder() {
    // By default every receiver's callback returns 1 to the tracker.
    for (int& answer : answers_) answer = 1;
}

// The receiver number indexes answers_ directly, so it must be within that array. The new answer
// applies to records that arrive later.
void recorder::set_answer(int receiver, int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[receiver] = answer;
}

// Each Receiver and Record pair is a separate plain function, so it can sit in a C
// function-pointer slot and still report which receiver fired.
template <int Receiver, typename Record>
int recorder::on_record(void* user, const Record* record) {
    return static_cast<recorder*>(user)->keep(Receiver, record, sizeof *record, nullptr, 0);
}

template <int Receiver, typename Record>
int recorder::on_pixels(void* user, const Record* record, const void* pixels) {
    // The test images are tiny; a size beyond this is a record read wrongly.
    const uint64_t count = record->data_size <= 4096 ? record->data_size : 0;
    return static_cast<recorder*>(user)->keep(Receiver, record, sizeof *record, pixels, count);
}

// The bytes are copied before the lock is taken. The answer is read under the same lock that
// set_answer uses. notify_all wakes wait_for.
int recorder::keep(int receiver, const void* record, size_t size, const void* pixels, uint64_t pixel_count) {
    receipt_t r;
    r.receiver = receiver;
    r.record.resize(size);
    memcpy(r.record.data(), record, size);
    r.has_pixels = pixels != nullptr;
    if (pixels) {
        const uint8_t* bytes = static_cast<const uint8_t*>(pixels);
        r.pixels.assign(bytes, bytes + pixel_count);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    receipts_.push_back(std::move(r));
    arrived_.notify_all();
    return answers_[receiver];
}

// The receiver named by `without` has its callback left null. Any value that matches no receiver,
// such as -1, keeps all nine. snprintf cuts a long URL to the size of c.url.
tracker_config_t recorder::config(const std::string& url, int without) {
    tracker_config_t c;
    memset(&c, 0, sizeof c);
    snprintf(c.url, sizeof c.url, "%s", url.c_str());
    c.user_data = this;
    c.receive_gaze_data = &on_record<PLUGIN_RECEIVER_GAZE, tracker_gaze_data_t>;
    c.receive_presence_data = &on_record<PLUGIN_RECEIVER_PRESENCE, tracker_presence_data_t>;
    c.receive_wearable_data = &on_record<PLUGIN_RECEIVER_WEARABLE, tracker_wearable_data_t>;
    c.receive_image = &on_pixels<PLUGIN_RECEIVER_IMAGE, tracker_image_t>;
    c.receive_clean_ir_frame = &on_pixels<PLUGIN_RECEIVER_CLEAN_IR, tracker_clean_ir_t>;
    c.receive_notification = &on_record<PLUGIN_RECEIVER_NOTIFICATION, tracker_notification_t>;
    // The lambda takes a non-const tracker_timesync_t*, which the const Record* template cannot
    // match as a function pointer. A lambda without captures converts to one.
    c.receive_timesync_data = [](void* user, tracker_timesync_t* timesync) {
        return on_record<PLUGIN_RECEIVER_TIMESYNC, tracker_timesync_t>(user, timesync);
    };
    c.receive_diagnostics_image = &on_pixels<PLUGIN_RECEIVER_DIAGNOSTICS_IMAGE, tracker_diagnostics_image_t>;
    c.receive_head_pose_data = &on_record<PLUGIN_RECEIVER_HEAD_POSE, tracker_head_pose_data_t>;
    switch (without) {
        case PLUGIN_RECEIVER_GAZE: c.receive_gaze_data = nullptr; break;
        case PLUGIN_RECEIVER_PRESENCE: c.receive_presence_data = nullptr; break;
        case PLUGIN_RECEIVER_WEARABLE: c.receive_wearable_data = nullptr; break;
        case PLUGIN_RECEIVER_IMAGE: c.receive_image = nullptr; break;
        case PLUGIN_RECEIVER_CLEAN_IR: c.receive_clean_ir_frame = nullptr; break;
        case PLUGIN_RECEIVER_NOTIFICATION: c.receive_notification = nullptr; break;
        case PLUGIN_RECEIVER_TIMESYNC: c.receive_timesync_data = nullptr; break;
        case PLUGIN_RECEIVER_DIAGNOSTICS_IMAGE: c.receive_diagnostics_image = nullptr; break;
        case PLUGIN_RECEIVER_HEAD_POSE: c.receive_head_pose_data = nullptr; break;
        default: break;
    }
    return c;
}

std::vector<receipt_t> recorder::receipts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return receipts_;
}

// Counts receipts from all receivers together. Returns false if fewer than count have arrived
// after 60 seconds, and returns at once if enough are already there.
bool recorder::wait_for(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(60), [&] { return receipts_.size() >= count; });
}

// ---- expected records ----
//
// Built by the tracker's own field names, in the order the library fills its
// records: a field that sits elsewhere in the tracker's layout than in the
// library's shows as a difference in the bytes.

namespace {

// Copies every byte, padding included, which is why each expected record starts from zeroed().
template <typename Record>
std::vector<uint8_t> bytes_of(const Record& record) {
    std::vector<uint8_t> bytes(sizeof record);
    memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

template <typename Record>
Record zeroed() {
    Record record;
    memset(&record, 0, sizeof record);
    return record;
}

void fill(plug_counter_t* c, tracker_point3d_t* p) {
    p->x = plug_float(c);
    p->y = plug_float(c);
    p->z = plug_float(c);
}

void fill(plug_counter_t* c, tracker_point2d_t* p) {
    p->x = plug_float(c);
    p->y = plug_float(c);
}

void fill(plug_counter_t* c, tracker_optional_u32_t* item) {
    item->presence = TRACKER_FIELD_PRESENCE_PRESENT;
    item->value = plug_u32(c);
}

void fill(plug_counter_t* c, tracker_gaze_eye_t* eye) {
    fill(c, &eye->gaze_origin_ucs);
    fill(c, &eye->gaze_origin_trackbox);
    fill(c, &eye->gaze_point_ucs);
    fill(c, &eye->gaze_point_display);
    eye->pupil_diameter = plug_float(c);
    eye->validity = plug_u32(c);
}

void fill(plug_counter_t* c, tracker_wearable_eye_t* eye) {
    fill(c, &eye->gaze_origin);
    eye->gaze_origin_validity = plug_u32(c);
    fill(c, &eye->gaze_direction);
    eye->gaze_direction_validity = plug_u32(c);
    eye->pupil_diameter = plug_float(c);
    eye->column_7 = plug_float(c);
    fill(c, &eye->pupil_position);
}

std::vector<uint8_t> expected_gaze(uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_GAZE);
    auto r = zeroed<tracker_gaze_data_t>();
    r.timestamp_us = plug_u32(&c);
    fill(&c, &r.left);
    fill(&c, &r.right);
    fill(&c, &r.combined_gaze_point_display);
    r.combined_gaze_point_validity = plug_u32(&c);
    // The library fills items[0] to items[8] in index order, so this list gives the tracker field
    // each index lands in, column_22 before column_21 included. Reordering the list changes which
    // value each field expects.
    for (tracker_optional_u32_t* item : {&r.column_14, &r.extra_1, &r.extra_2, &r.column_17, &r.extra_3, &r.extra_4,
                                         &r.column_20, &r.column_22, &r.column_21})
        fill(&c, item);
    r.column_23.presence = TRACKER_FIELD_PRESENCE_PRESENT;
    fill(&c, &r.column_23.value);
    r.column_24.presence = TRACKER_FIELD_PRESENCE_PRESENT;
    fill(&c, &r.column_24.value);
    return bytes_of(r);
}

std::vector<uint8_t> expected_presence(uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_PRESENCE);
    auto r = zeroed<tracker_presence_data_t>();
    r.timestamp_us = plug_u32(&c);
    r.presence = -int32_t(plug_u32(&c));
    return bytes_of(r);
}

std::vector<uint8_t> expected_wearable(uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_WEARABLE);
    auto r = zeroed<tracker_wearable_data_t>();
    r.timestamp_us = plug_u32(&c);
    r.column_15 = plug_u32(&c);
    r.column_14 = plug_u32(&c);
    fill(&c, &r.left);
    fill(&c, &r.right);
    return bytes_of(r);
}

// The pixels are not part of these bytes; expected_pixels provides them for a separate comparison.
std::vector<uint8_t> expected_image(uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_IMAGE);
    auto r = zeroed<tracker_image_t>();
    r.timestamp_us = plug_u32(&c);
    r.bits_per_pixel = 8;
    r.width = 4;
    r.height = 3;
    r.data_size = PLUG_IMAGE_BYTES;
    return bytes_of(r);
}

std::vector<uint8_t> expected_clean_ir(uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_CLEAN_IR);
    auto r = zeroed<tracker_clean_ir_t>();
    r.timestamp_us = plug_u32(&c);
    r.bits_per_pixel = 8;
    r.width = 3;
    r.height = 2;
    r.data_size = PLUG_CLEAN_IR_BYTES;
    r.column_6 = 1;
    return bytes_of(r);
}

std::vector<uint8_t> expected_diagnostics_image(uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_DIAGNOSTICS_IMAGE);
    auto r = zeroed<tracker_diagnostics_image_t>();
    r.timestamp_us = plug_u32(&c);
    r.bits_per_pixel = 8;
    r.width = 4;
    r.height = 2;
    r.column_5 = plug_u32(&c);
    r.column_6 = plug_u32(&c);
    r.data_size = PLUG_DIAGNOSTICS_BYTES;
    return bytes_of(r);
}

std::vector<uint8_t> expected_head_pose(uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_HEAD_POSE);
    auto r = zeroed<tracker_head_pose_data_t>();
    r.timestamp_us = plug_u32(&c);
    r.position_validity = TRACKER_FIELD_PRESENCE_PRESENT;
    fill(&c, &r.position);
    r.rotation_validity[0] = TRACKER_FIELD_PRESENCE_PRESENT;
    r.rotation_validity[1] = TRACKER_FIELD_PRESENCE_ABSENT;
    r.rotation_validity[2] = TRACKER_FIELD_PRESENCE_PRESENT;
    fill(&c, &r.rotation);
    return bytes_of(r);
}

// The three corner points take nine floats, matching the library's nine-element display_area.
std::vector<uint8_t> expected_notification(uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_NOTIFICATION);
    auto r = zeroed<tracker_notification_t>();
    if (sequence % 2 == 1) {
        r.type = TRACKER_NOTIFICATION_TYPE_DISPLAY_AREA_CHANGED;
        r.value_type = TRACKER_NOTIFICATION_VALUE_TYPE_DISPLAY_AREA;
        fill(&c, &r.value.display_area.top_left);
        fill(&c, &r.value.display_area.top_right);
        fill(&c, &r.value.display_area.bottom_left);
    } else {
        r.type = TRACKER_NOTIFICATION_TYPE_DEVICE_FAULTS;
        r.value_type = TRACKER_NOTIFICATION_VALUE_TYPE_TEXT;
        snprintf(r.value.text, sizeof r.value.text, "plug-in fault %u", unsigned(sequence));
    }
    return bytes_of(r);
}

std::vector<uint8_t> expected_timesync(uint32_t sequence) {
    plug_counter_t c = plug_counter(sequence, PLUGIN_RECEIVER_TIMESYNC);
    auto r = zeroed<tracker_timesync_t>();
    r.system_request_time = plug_u32(&c);
    r.system_response_time = plug_u32(&c);
    r.tracker_time = plug_u32(&c);
    return bytes_of(r);
}

}  // namespace

// A receiver that matches no case gets an empty vector, which no received record equals.
std::vector<uint8_t> expected_record(int receiver, uint32_t sequence) {
    switch (receiver) {
        case PLUGIN_RECEIVER_GAZE: return expected_gaze(sequence);
        case PLUGIN_RECEIVER_PRESENCE: return expected_presence(sequence);
        case PLUGIN_RECEIVER_WEARABLE: return expected_wearable(sequence);
        case PLUGIN_RECEIVER_IMAGE: return expected_image(sequence);
        case PLUGIN_RECEIVER_CLEAN_IR: return expected_clean_ir(sequence);
        case PLUGIN_RECEIVER_NOTIFICATION: return expected_notification(sequence);
        case PLUGIN_RECEIVER_TIMESYNC: return expected_timesync(sequence);
        case PLUGIN_RECEIVER_DIAGNOSTICS_IMAGE: return expected_diagnostics_image(sequence);
        case PLUGIN_RECEIVER_HEAD_POSE: return expected_head_pose(sequence);
        default: return {};
    }
}

// The counts and salts here must stay equal to the ones the library's fill functions use. Any
// receiver without an image gets an empty vector.
std::vector<uint8_t> expected_pixels(int receiver, uint32_t sequence) {
    const struct {
        int receiver;
        size_t count;
        uint32_t salt;
    } images[] = {{PLUGIN_RECEIVER_IMAGE, PLUG_IMAGE_BYTES, 1},
                  {PLUGIN_RECEIVER_CLEAN_IR, PLUG_CLEAN_IR_BYTES, 2},
                  {PLUGIN_RECEIVER_DIAGNOSTICS_IMAGE, PLUG_DIAGNOSTICS_BYTES, 3}};
    for (const auto& image : images) {
        if (image.receiver != receiver) continue;
        std::vector<uint8_t> pixels(image.count);
        plug_pixels(pixels.data(), pixels.size(), sequence, image.salt);
        return pixels;
    }
    return {};
}

// ---- fixture ----

void plugin_fixture::SetUp() {
    // The control record is cleared before any library starts. Each test gets newly allocated,
    // value-initialised tracker memory.
    reset_control();
    memory_.reset(new tracker_memory_t());
}

// Destroying the tracker here ends callbacks into recorder_ and log_ before the fixture's members
// go away.
void plugin_fixture::TearDown() { stop(); }

// The tracker receives the recorder's callbacks and the log capture, and runs in the memory_
// buffer at its full size. The result of tracker_create is returned unchanged.
tracker_error_t plugin_fixture::start(const char* path, tracker_on_connected_t on_connected, void* user_data,
                                      int without_callback) {
    const tracker_config_t config = recorder_.config(url_of(path), without_callback);
    const tracker_custom_log_t log = log_.record();
    return tracker_create(&tracker_, &config, nullptr, &log, memory_->bytes, sizeof memory_->bytes, on_connected,
                          user_data);
}

// Setting tracker_ back to null makes a second call harmless, so an explicit stop followed by
// TearDown destroys the tracker only once.
void plugin_fixture::stop() {
    if (tracker_) tracker_destroy(tracker_);
    tracker_ = nullptr;
}

}  // namespace plugin_test
