#ifndef KORVI_SIM_DEVICE_H
#define KORVI_SIM_DEVICE_H

// A simulated eye tracker for the tests. It listens on a loopback address of
// its own (TCP 4455 for the data channel, UDP 4457 for time synchronisation)
// or on an abstract local endpoint, answers the version offer and requests
// with configurable values, streams samples at a configurable rate with a
// known device clock, answers time synchronisation and injects faults. All
// socket work happens on one thread of its own; the set-up calls and actions
// may come from any thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim_device_state.h"
#include "sim_wire.h"

namespace sim {

// How the device writes what it sends on a data connection.
enum class write_mode {
    whole,     // one write per packet
    one_byte,  // one write per byte
    pairs,     // two packets per write (a lone packet goes out after a short hold)
};

// How the device answers one operation. Unset fields keep the default
// behaviour of the operation.
struct reply_rule {
    bool reply = true;                  // false: never answer
    uint32_t status = 0;                // device status in the response header
    std::optional<fields> values;       // response fields; default values when unset
    int delay_ms = 0;                   // the response leaves this much later
    bool close_instead = false;         // close the connection instead of answering
    int stream_packets_before = 0;      // gaze packets sent between request and response
    int stream_packets_after = 0;       // gaze packets sent right after the response
    bool decoys_before = false;         // a stream and a notification packet carrying the
                                        // request's transaction id, before the response
    std::vector<uint8_t> raw_before{};  // bytes written as they are, before the response
    std::vector<uint8_t> raw_after{};   // bytes written as they are, right after the response
    bool close_after = false;           // close the connection once all of it is written
    int times = -1;                     // requests the rule serves; -1 for all
};

// One stream's plan: what the device sends once the stream is subscribed.
struct stream_plan {
    bool enabled = true;
    uint32_t rate_hz = 60;          // 0: as fast as the connection takes them
    uint64_t limit = 0;             // samples per subscription; 0 for no limit
    bool send_time_stamps = false;  // time stamp = device clock when sent (else the schedule)
    // Time stamp = (the sample's sequence number + 1) milliseconds, so that a
    // receiver counts gaps from the time stamps alone; far enough apart that
    // a resynchronised clock offset seldom turns two samples round (an offset
    // is measured to within half the longest accepted round trip, 3 ms).
    bool sequence_time_stamps = false;
    // Diagnostics images (stream 9): width x height pixels of `image_bits`
    // bits, packed into (width x height x bits + 7) / 8 bytes.
    uint32_t image_width = 16;
    uint32_t image_height = 16;
    uint32_t image_bits = 8;
    // Bits each pixel is stored in (a 16-bit word for an 8-bit pixel, say);
    // 0: packed, image_bits.
    uint32_t image_stored_bits = 0;
    // Samples go out in writes of up to kWriteTogetherBytes (each as it is
    // made, or queued behind others) rather than one write each: for the
    // benchmarks' floods (rate 0), where one system call per sample made the
    // device slower than the host it measures. The bytes are the same.
    bool write_together = false;
};

// Time synchronisation faults.
struct timesync_faults {
    bool silent = false;   // never answer
    int drop = 0;          // the next `drop` requests go unanswered
    int stale_before = 0;  // replies with an old sequence number sent before the right one
    int delay_ms = 0;
    // The next `late_replies` requests are answered late_ms[i % size] ms
    // later in turn, without holding up the device's thread (its streams go
    // on); the device time stamp is read as the reply leaves, so the round
    // trip's midpoint is off by half the delay.
    int late_replies = 0;
    std::vector<int> late_ms{};
};

struct options {
    std::string address = "127.0.1.1";          // TCP 4455 and UDP 4457 on this address
    std::string local_name;                     // when set: a local endpoint instead (sim_net.h)
    uint32_t max_version = 0x00010008;          // highest protocol version accepted
    int64_t clock_offset_us = 1000000000000LL;  // device clock = monotonic clock x (1 + ppm) + offset
    double clock_drift_ppm = 0.0;               // how much faster (negative: slower) the device clock runs
};

struct received_t {
    packet_t packet;
    int connection = 0;  // 1 for the first data connection accepted, 2 for the next, ...
};

class device {
public:
    explicit device(options o = options());
    ~device();
    device(const device&) = delete;
    device& operator=(const device&) = delete;

    // Binds and starts the device's thread; false when a socket cannot be bound.
    bool start();
    void stop();

    // "vam-tcp://<address>" or "korvi-ktp://<local name>".
    std::string url() const;
    // The device clock in microseconds.
    int64_t clock_us() const;
    // The device clock at a monotonic time, and the monotonic time at which
    // the device clock shows a time (the true system time of a device time
    // stamp).
    int64_t clock_at(int64_t monotonic) const;
    int64_t monotonic_at(int64_t device_time) const;
    static int64_t monotonic_us();

    // Set-up.
    void set_rule(uint32_t operation, reply_rule rule);
    void clear_rule(uint32_t operation);
    void set_stream(uint32_t stream_index, stream_plan plan);
    void set_write_mode(write_mode mode);
    void set_timesync(timesync_faults faults);
    void set_max_version(uint32_t version);
    // While set, new connections are closed as soon as they are accepted.
    void set_refuse_connections(bool refuse);

    // Reads or changes the device's state (settings, calibration, files)
    // under the device's lock; requests without a reply rule answer from it.
    void with_state(const std::function<void(device_state&)>& use);

    // Actions, carried out by the device's thread in the order they are given.
    void send_packet(std::vector<uint8_t> bytes);  // to every data connection
    void send_notification(uint32_t id, const fields& values, uint32_t transaction_id = 0);
    void close_connections();

    // While kept, a copy of every byte written on data connections (taken
    // before the write, so a receiver never has a byte that is not in it),
    // for tests that check what a receiver got against what was sent.
    void keep_written(bool keep);
    std::vector<uint8_t> written() const;
    void clear_written();

    // What the device received and did.
    std::vector<received_t> requests() const;
    size_t request_count(uint32_t operation) const;
    // Waits until at least `count` requests of the operation have arrived.
    bool wait_for_requests(uint32_t operation, size_t count, int timeout_ms) const;
    int connections() const;
    // Waits until exactly `count` data connections are open (peers that
    // closed theirs counted out).
    bool wait_for_open_data_connections(int count, int timeout_ms) const;
    std::vector<uint8_t> handshakes() const;  // local endpoint: the first byte of each connection
    int timesync_requests() const;
    bool wait_for_timesync_requests(int count, int timeout_ms) const;
    uint64_t samples_sent(uint32_t stream_index) const;
    bool wait_for_samples_sent(uint32_t stream_index, uint64_t count, int timeout_ms) const;

private:
    struct stream_state {
        bool active = false;
        stream_plan plan;
        int64_t start_us = 0;         // monotonic time of the subscription
        int64_t device_start_us = 0;  // device time of the first sample
        uint64_t next = 0;            // index of the next sample
    };
    struct delayed_t {
        int64_t due_us;
        std::vector<uint8_t> bytes;
    };
    // Sends a time synchronisation reply; safe to keep and call later on the
    // device's thread.
    using timesync_sender = std::function<void(const std::vector<uint8_t>&)>;
    struct late_reply_t {
        int64_t due_us;
        uint32_t type;
        uint32_t sequence;
        int stale_before;
        timesync_sender send;
    };
    struct connection {
        int fd = -1;
        int number = 0;
        enum {
            unknown,
            data,
            timesync
        } kind = unknown;
        packet_reader reader;
        std::vector<uint8_t> timesync_bytes;
        std::deque<std::vector<uint8_t>> out;
        int64_t hold_until_us = 0;
        std::vector<delayed_t> delayed;
        std::map<uint32_t, stream_state> streams;
        // A flood written together builds its gaze rows in one builder and
        // its pieces in blocks reused once written: no memory is taken and
        // given back per sample (the allocator's trimming and the page
        // faults after it made the device slower than the host it measures).
        fields flood_row;
        std::vector<std::vector<uint8_t>> spare_pieces;
        bool close_when_written = false;
        bool dead = false;
    };

    void run();
    void post(std::function<void()> action);
    void accept_on(int listener, bool local);
    void read_from(connection& c);
    void handle_request(connection& c, const packet_t& p);
    void handle_timesync(const uint8_t* d, size_t n, const timesync_sender& reply);
    void send_timesync_reply(uint32_t type, uint32_t sequence, int stale_before, const timesync_sender& reply) const;
    int64_t send_late_replies(int64_t now);
    void start_stream(connection& c, uint32_t index);
    std::vector<uint8_t> sample(uint32_t index, const stream_plan& plan, int64_t ts, uint64_t seq) const;
    void queue_together(connection& c, uint32_t index, const stream_plan& plan, int64_t ts, uint64_t seq);
    int64_t pump_streams(connection& c, int64_t now);
    void flush(connection& c, int64_t now);
    void write_all(connection& c, const uint8_t* p, size_t n);
    void close_connection(connection& c);

    options options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<uint32_t, reply_rule> rules_;
    device_state state_;
    std::map<uint32_t, stream_plan> plans_;
    write_mode write_mode_ = write_mode::whole;
    timesync_faults timesync_faults_;
    bool refuse_ = false;
    std::vector<std::function<void()>> actions_;
    std::vector<received_t> received_;
    std::vector<uint8_t> handshakes_;
    int connection_count_ = 0;
    int open_data_connections_ = 0;
    int timesync_count_ = 0;
    int late_count_ = 0;  // late replies scheduled so far, for the turn of late_ms
    std::map<uint32_t, uint64_t> sent_;
    bool keep_written_ = false;
    std::vector<uint8_t> written_;

    std::vector<std::unique_ptr<connection>> connections_;  // device thread only
    std::vector<late_reply_t> late_replies_;                // device thread only
    int tcp_listener_ = -1;
    int udp_socket_ = -1;
    int local_listener_ = -1;
    int wake_[2] = {-1, -1};
    bool net_started_ = false;
    bool running_ = false;
    std::thread thread_;
};

}  // namespace sim

#endif
