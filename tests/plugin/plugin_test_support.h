#ifndef KORVI_TEST_PLUGIN_TEST_SUPPORT_H
#define KORVI_TEST_PLUGIN_TEST_SUPPORT_H

// Shared helpers of the plug-in tracker tests: the control record the test
// libraries find, the tracker's memory, a log capture, a recorder of what
// reaches the configuration's callbacks, and a fixture tying them together.

#include <gtest/gtest.h>

#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin_control.h"
#include "tracker.h"

namespace plugin_test {

// Absolute paths of the test libraries, "korvi-custom://" + path as URL.
extern const char* const kFullLibrary;
extern const char* const kInitOnlyLibrary;
extern const char* const kNoInitLibrary;
extern const char* const kMinimalLibrary;
std::string url_of(const char* path);

// The record behind plugin_test_control(); reset to zeros by reset_control.
plugin_control_t& control();
void reset_control();
uint32_t load(const uint32_t& value);
int32_t load(const int32_t& value);

// True while the library at `path` is mapped into the process.
bool is_loaded(const char* path);

// "%p" of an address, as the full library prints its arguments.
std::string address_text(const void* address);
template <typename Function>
std::string function_text(Function function) {
    const void* address;
    static_assert(sizeof address == sizeof function, "function pointers are pointer-sized");
    memcpy(&address, &function, sizeof address);
    return address_text(address);
}

struct alignas(TRACKER_MEMORY_ALIGNMENT) tracker_memory_t {
    unsigned char bytes[TRACKER_MEMORY_SIZE];
};

class log_capture {
public:
    tracker_custom_log_t record();
    std::vector<std::string> lines();
    std::vector<int> levels();
    void clear();

private:
    static void sink(void* user, tracker_log_level_t level, const char* text);
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<int> levels_;
};

// The text of a failure line: tracker_custom(<line>): error "<name>" (<code>) in function "<operation>".
bool is_failure_line(const std::string& line, const std::string& error_name, uint32_t code,
                     const std::string& operation);

// One record that reached a callback: its bytes as delivered and the pixel
// bytes beside it.
struct receipt_t {
    int receiver;
    std::vector<uint8_t> record;
    std::vector<uint8_t> pixels;
    bool has_pixels;
};

class recorder {
public:
    recorder();
    // The configuration's callbacks all point here; `without` leaves that
    // receiver's callback empty.
    tracker_config_t config(const std::string& url, int without = -1);
    // What the callback of `receiver` answers (1 accepts).
    void set_answer(int receiver, int answer);
    std::vector<receipt_t> receipts();
    // Waits (generously) until at least `count` records arrived.
    bool wait_for(size_t count);

    template <int Receiver, typename Record>
    static int on_record(void* user, const Record* record);
    template <int Receiver, typename Record>
    static int on_pixels(void* user, const Record* record, const void* pixels);

private:
    int keep(int receiver, const void* record, size_t size, const void* pixels, uint64_t pixel_count);
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<receipt_t> receipts_;
    int answers_[PLUGIN_RECEIVER_COUNT];
};

// The record the full library sends through `receiver` in cycle `sequence`,
// as the tracker's record, and the pixel bytes beside it.
std::vector<uint8_t> expected_record(int receiver, uint32_t sequence);
std::vector<uint8_t> expected_pixels(int receiver, uint32_t sequence);

class plugin_fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // tracker_create with the given library; the tracker is kept in tracker_.
    tracker_error_t start(const char* path, tracker_on_connected_t on_connected = nullptr, void* user_data = nullptr,
                          int without_callback = -1);
    void stop();

    log_capture log_;
    recorder recorder_;
    std::unique_ptr<tracker_memory_t> memory_;
    tracker_t* tracker_ = nullptr;
};

}  // namespace plugin_test

#endif
