#ifndef KORVI_TESTS_SERVICES_SIM_SERVICE_H
#define KORVI_TESTS_SERVICES_SIM_SERVICE_H

// A simulated local engine service: listens on the endpoint
// "rovidurevozadivo" (an abstract local socket on Linux, a socket file on
// macOS: sim_service_endpoint.h; a named pipe on Windows), does the handshake with a distinct client id per connection,
// answers requests on command connections and pushes on subscription
// connections. It writes its frames with the test encoder (and a few written
// out by hand), never with the module's builders. The endpoint name is fixed:
// on Linux the tests that use it run in a network namespace of their own, on
// Windows they hold the ctest resource lock "engine_service_endpoint".
//
// The platform bodies (sim_service_posix.cpp, sim_service_win.cpp) own the
// listener and the connections' channels; the rest is shared. On Linux and
// macOS they run in a network namespace and a working folder of their own.

#include "wire_peer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class sim_service {
public:
    // How the next command request is answered.
    enum class reply {
        normal,
        none,               // no answer at all
        late,               // the answer comes late_ms later
        wrong_id,           // answered under another transaction id only
        bad_magic,          // the answer's frame has a broken magic
        split,              // the answer written one byte at a time
        with_next_partial,  // the answer and the first 5 bytes of another frame in one write
        stale_then_right,   // a reply to the previous transaction and the answer, in one write
        invalid_operation,  // refused as an unknown operation
        unknown_kind,       // a message of a kind that is no reply
        close,              // the connection is closed instead
        raw_then_close,     // the raw bytes (set_raw), the answer, then the connection is closed
    };

    struct request {
        int connection = 0;
        uint8_t tag = 0;
        int32_t transaction_id = 0;
        std::string client_name;
        int32_t client_id = 0;
        std::vector<int32_t> started, stopped;
        int allowed = 0;
        std::string text_1, text_2;
    };

    struct connection {
        int id = 0;
        int32_t mode = 0;
        int32_t process_id = 0;
        int32_t client_id = 0;
        bool open = false;
    };

    enum class push_mode {
        whole,
        one_byte_at_a_time
    };

    sim_service();
    ~sim_service();

    // The process id a connection of this process reports.
    static int32_t own_process_id();

    bool start();
    void stop();

    // Wire capability flags (1 to 13) announced by the initialise response.
    void set_capabilities(const std::vector<int>& flags);
    // Operation error of the answer to the request with this tag.
    void set_error(uint8_t request_tag, int32_t operation_error);
    void set_devices(const std::vector<wire_peer::table>& devices);
    void queue(reply how);
    void set_late_ms(int ms) { late_ms_ = ms; }
    // Bytes written as they are ahead of a raw_then_close answer.
    void set_raw(const std::vector<uint8_t>& bytes);

    std::vector<request> requests();
    std::vector<connection> connections();
    // Waits until at least n requests arrived.
    bool wait_for_requests(size_t n, int timeout_ms = 10000);
    // Waits until every answer held back (late) has been written.
    bool wait_for_late_replies(int timeout_ms = 10000);
    // Waits until n subscription connections completed their handshake.
    bool wait_for_subscribers(size_t n, int timeout_ms = 10000);

    // Writes bytes on every open subscription connection.
    bool push(const std::vector<uint8_t>& bytes, push_mode mode = push_mode::whole);
    // Closes every connection (the service goes away; it keeps listening).
    void close_all();

    // Frames written out by hand from the schema.
    static std::vector<uint8_t> hand_written_headpose_start_response(int32_t transaction_id);
    static std::vector<uint8_t> hand_written_head_pose_v2();

private:
    struct client {
        int channel = -1;  // the platform's connection; -1 once closed
        int id = 0;
        int32_t mode = -1;
        std::vector<uint8_t> buffer;
    };
    struct held {
        int channel;
        std::vector<uint8_t> bytes;
        std::chrono::steady_clock::time_point due;
    };
    struct endpoint;  // the platform's listener and channels

    // Platform bodies. run() serves until stopping_ is set and wake() called;
    // the others are called with mutex_ held (or with the thread joined).
    bool open_endpoint();
    void close_endpoint();
    void wake();
    void run();
    void write_all(int channel, const std::vector<uint8_t>& bytes);
    void close_channel(int channel);

    // Shared, called with mutex_ held.
    void handshake(client& c, int32_t mode, int32_t process_id);
    void serve(client& c);
    void answer(client& c, const std::vector<uint8_t>& payload);
    std::vector<uint8_t> reply_for(const request& r, int32_t transaction_id);
    void send_due();
    void drop(client& c);

    endpoint* endpoint_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> late_ms_{3500};

    std::mutex mutex_;  // everything below
    std::condition_variable changed_;
    std::vector<client> clients_;
    std::vector<connection> connections_;
    std::vector<request> requests_;
    std::deque<reply> behaviours_;
    std::vector<held> held_;
    std::vector<int> capabilities_;
    int32_t errors_[64] = {};
    std::vector<wire_peer::table> devices_;
    std::vector<uint8_t> raw_;
    int32_t next_client_id_ = 41;
    int next_connection_ = 1;
};

#endif
