/*
 * Runs the simulated device declared in sim_device.h. One thread, started by start() and joined by
 * stop(), owns every socket and connection. Each loop turn runs posted actions, sends due late
 * time synchronisation replies, releases due delayed responses, makes stream samples and writes
 * them, then polls the wake descriptor, listeners and connections until the earliest due time.
 * Test threads reach it only through mutex_: set-up calls store rules, plans and faults, post()
 * queues actions and wakes the loop, and the query and wait methods read counters that the thread
 * updates and signals on changed_. Requests go from read_from through packet_reader into
 * handle_request, whose answers flush writes in the current write_mode.
 */
#include "sim_device.h"

#include "sim_net.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace sim {

namespace {

const int64_t kPairHoldUs = 20000;        // a lone packet waits this long for a partner
const size_t kWriteTogetherBytes = 8192;  // stream_plan::write_together: about one host receive
const size_t kSparePieces = 64;           // written pieces kept for reuse, per connection
const int kBurst = 256;                   // samples per stream and loop turn at most
const int kSendTimeoutSeconds = 5;        // a peer that stops reading is dropped after this
const uint32_t kStatusOperationFailed = 0x20000502;

// Reads four bytes as an unsigned little-endian value, as used for the type and sequence number at
// the start of an 18-byte time synchronisation request.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

device::device(options o) : options_(std::move(o)) {}

device::~device() { stop(); }

int64_t device::monotonic_us() { return net::monotonic_us(); }

int64_t device::clock_us() const { return clock_at(monotonic_us()); }

namespace {
// Device microseconds that pass while the monotonic clock advances by `span`.
int64_t drifted(int64_t span, double ppm) { return span + int64_t(double(span) * ppm * 1e-6); }
}  // namespace

// With offset 1e12 and 100 ppm, monotonic 1,000,000 gives 1,000,100 + 1e12; monotonic_at undoes
// this exactly, up to rounding.
int64_t device::clock_at(int64_t monotonic) const {
    return drifted(monotonic, options_.clock_drift_ppm) + options_.clock_offset_us;
}

// The inverse of clock_at: it removes the offset, then divides by (1 + ppm·1e-6). For example,
// (1,000,100 + 1e12 − 1e12) / 1.0001 rounds back to 1,000,000.
int64_t device::monotonic_at(int64_t device_time) const {
    const double span = double(device_time - options_.clock_offset_us);
    return int64_t(std::llround(span / (1.0 + options_.clock_drift_ppm * 1e-6)));
}

// An empty local_name means the TCP and UDP sockets on options_.address are used, so the URL names
// that address.
std::string device::url() const {
    return options_.local_name.empty() ? "vam-tcp://" + options_.address : "korvi-ktp://" + options_.local_name;
}

// A failure part-way leaves the sockets opened so far in place; stop(), which the destructor also
// calls, closes them. running_ is set under the lock before the thread starts, so run() does not
// return at once.
bool device::start() {
    if (!net::startup()) return false;
    net_started_ = true;
    if (!net::open_wake(wake_, options_.address)) return false;
    if (options_.local_name.empty()) {
        tcp_listener_ = net::open_tcp_listener(options_.address, 4455);
        if (tcp_listener_ < 0) return false;
        udp_socket_ = net::open_udp(options_.address, 4457);
        if (udp_socket_ < 0) return false;
    } else {
        local_listener_ = net::open_local_listener(options_.local_name);
        if (local_listener_ < 0) return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

// Connections are closed here, on the caller's thread, only after the join. From then on no other
// thread touches connections_. Calling it twice is harmless: net_started_ keeps cleanup from
// running a second time.
void device::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    // Wakes run() out of its poll so it sees running_ false at the top of its next turn.
    if (wake_[1] >= 0) net::wake(wake_[1]);
    if (thread_.joinable()) thread_.join();
    for (auto& c : connections_) close_connection(*c);
    connections_.clear();
    for (int* fd : {&tcp_listener_, &udp_socket_, &local_listener_, &wake_[0], &wake_[1]}) net::close(fd);
    if (net_started_) net::cleanup();
    net_started_ = false;
}

// A rule replaces any earlier rule for the operation, including that rule's remaining times count.
void device::set_rule(uint32_t operation, reply_rule rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_[operation] = std::move(rule);
}

void device::clear_rule(uint32_t operation) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.erase(operation);
}

void device::with_state(const std::function<void(device_state&)>& use) {
    std::lock_guard<std::mutex> lock(mutex_);
    use(state_);
}

void device::set_stream(uint32_t stream_index, stream_plan plan) {
    std::lock_guard<std::mutex> lock(mutex_);
    plans_[stream_index] = plan;
}

void device::set_write_mode(write_mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    write_mode_ = mode;
}

void device::set_timesync(timesync_faults faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    timesync_faults_ = faults;
}

void device::set_max_version(uint32_t version) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.max_version = version;
}

void device::set_refuse_connections(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = refuse;
}

// Actions queue under the lock and run in order at the start of the device thread's next turn. The
// wake makes that turn come at once instead of after the poll's timeout.
void device::post(std::function<void()> action) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        actions_.push_back(std::move(action));
    }
    net::wake(wake_[1]);
}

// The bytes are captured by value, and each live data connection gets its own copy at its queue's
// end. A connection accepted after the action runs gets nothing.
void device::send_packet(std::vector<uint8_t> bytes) {
    post([this, bytes] {
        for (auto& c : connections_)
            if (c->kind == connection::data && !c->dead) c->out.push_back(bytes);
    });
}

void device::send_notification(uint32_t id, const fields& values, uint32_t transaction_id) {
    send_packet(packet(KIND_NOTIFICATION, transaction_id, id, 0, values));
}

void device::close_connections() {
    post([this] {
        for (auto& c : connections_) close_connection(*c);
    });
}

void device::keep_written(bool keep) {
    std::lock_guard<std::mutex> lock(mutex_);
    keep_written_ = keep;
}

// Returns a copy taken under the lock, so the caller may read it while the device goes on writing.
std::vector<uint8_t> device::written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

void device::clear_written() {
    std::lock_guard<std::mutex> lock(mutex_);
    written_.clear();
}

std::vector<received_t> device::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

size_t device::request_count(uint32_t operation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_t(std::count_if(received_.begin(), received_.end(),
                                [&](const received_t& r) { return r.packet.operation == operation; }));
}

// The predicate is checked under mutex_ each time changed_ is signalled; handle_request signals
// after every request it records.
bool device::wait_for_requests(uint32_t operation, size_t count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return size_t(std::count_if(received_.begin(), received_.end(),
                                    [&](const received_t& r) { return r.packet.operation == operation; })) >= count;
    });
}

// Requires an exact match, so a wait for 0 succeeds only once every data connection has been
// closed by either side.
bool device::wait_for_open_data_connections(int count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return open_data_connections_ == count; });
}

int device::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connection_count_;
}

std::vector<uint8_t> device::handshakes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handshakes_;
}

int device::timesync_requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timesync_count_;
}

bool device::wait_for_timesync_requests(int count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return timesync_count_ >= count; });
}

uint64_t device::samples_sent(uint32_t stream_index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sent_.find(stream_index);
    return it == sent_.end() ? 0 : it->second;
}

bool device::wait_for_samples_sent(uint32_t stream_index, uint64_t count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        auto it = sent_.find(stream_index);
        return it != sent_.end() && it->second >= count;
    });
}

// Actions run outside the lock because they touch connections_, which only this thread uses, and
// may call back into locking methods.
void device::run() {
    for (;;) {
        std::vector<std::function<void()>> actions;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_) return;
            actions.swap(actions_);
        }
        for (auto& a : actions) a();

        int64_t now = monotonic_us();
        // Starts `next` at the earliest late reply, or 100 ms ahead, so the poll below never
        // sleeps longer than that.
        int64_t next = send_late_replies(now);
        for (auto& cp : connections_) {
            connection& c = *cp;
            if (c.dead || c.kind != connection::data) continue;
            // Due responses move to the end of out in their queued order. The rest pull `next`
            // forward so the poll wakes when they fall due.
            for (size_t i = 0; i < c.delayed.size();) {
                if (c.delayed[i].due_us <= now) {
                    c.out.push_back(std::move(c.delayed[i].bytes));
                    c.delayed.erase(c.delayed.begin() + long(i));
                } else {
                    next = std::min(next, c.delayed[i].due_us);
                    ++i;
                }
            }
            next = std::min(next, pump_streams(c, now));
            flush(c, now);
            // close_after takes effect only once nothing is left queued or delayed, so the
            // response and anything after it get written first.
            if (c.close_when_written && c.out.empty() && c.delayed.empty()) close_connection(c);
            // In pairs mode a lone held packet must go out when its hold ends, even if no socket
            // becomes readable.
            if (c.hold_until_us) next = std::min(next, c.hold_until_us);
        }
        // Dead connections are removed only here, before the poll set is built, so the indices
        // below match connections_ entry for entry.
        connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                          [](const std::unique_ptr<connection>& c) { return c->dead; }),
                           connections_.end());

        std::vector<net::poll_entry> fds;
        fds.push_back({wake_[0], false});
        if (tcp_listener_ >= 0) fds.push_back({tcp_listener_, false});
        if (udp_socket_ >= 0) fds.push_back({udp_socket_, false});
        if (local_listener_ >= 0) fds.push_back({local_listener_, false});
        const size_t first_connection = fds.size();
        for (auto& c : connections_) fds.push_back({c->fd, false});

        now = monotonic_us();
        const int64_t wait_us = std::max<int64_t>(0, next - now);
        // A timeout or poll error just starts a new turn, which recomputes due times and rebuilds
        // the poll set.
        if (net::poll(fds, wait_us) <= 0) continue;

        if (fds[0].readable) net::drain(wake_[0]);
        // Entries 1 up to first_connection are the listeners and the UDP socket. A readable
        // listener accepts, while the UDP socket yields one datagram whose reply goes back to its
        // sender.
        for (size_t i = 1; i < first_connection; ++i) {
            if (!fds[i].readable) continue;
            if (fds[i].fd == udp_socket_) {
                // A datagram of other than 18 bytes is received into this buffer but ignored by
                // handle_timesync.
                uint8_t d[64];
                net::peer_address from{};
                const long n = net::receive_from(udp_socket_, d, sizeof d, &from);
                if (n > 0)
                    handle_timesync(d, size_t(n), [this, from](const std::vector<uint8_t>& reply) {
                        net::send_to(udp_socket_, reply.data(), reply.size(), from);
                    });
            } else {
                accept_on(fds[i].fd, fds[i].fd == local_listener_);
            }
        }
        // Connections accepted just now are not in `fds`; they are polled next turn.
        for (size_t i = first_connection; i < fds.size(); ++i) {
            if (!fds[i].readable) continue;
            // Accepts above only append and close_connection only marks connections dead, so index
            // i − first_connection still names the connection polled at fds[i].
            connection& c = *connections_[i - first_connection];
            if (!c.dead) read_from(c);
        }
    }
}

void device::accept_on(int listener, bool local) {
    // The send timeout set here is what lets write_all fail, and so close, on a peer that stops
    // reading.
    int fd = net::accept_client(listener, local, kSendTimeoutSeconds);
    if (fd < 0) return;
    bool refuse;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refuse = refuse_;
    }
    if (refuse) {
        net::close(&fd);
        return;
    }
    auto c = std::make_unique<connection>();
    c->fd = fd;
    // TCP connections are data connections from the start and are counted at once. Local ones stay
    // unknown and uncounted until their first byte arrives in read_from.
    if (!local) {
        c->kind = connection::data;
        std::lock_guard<std::mutex> lock(mutex_);
        // connection_count_ numbers data connections of both kinds together, in the order they
        // become data connections; received_t::connection reports this number.
        c->number = ++connection_count_;
        ++open_data_connections_;
        changed_.notify_all();
    }
    connections_.push_back(std::move(c));
}

void device::read_from(connection& c) {
    uint8_t buffer[65536];
    const long n = net::receive(c.fd, buffer, sizeof buffer);
    if (n == net::kClosed) {
        close_connection(c);
        return;
    }
    // Any other negative result, such as a read that would block, is ignored until the next poll.
    if (n < 0) return;
    const uint8_t* p = buffer;
    size_t left = size_t(n);
    if (c.kind == connection::unknown) {
        // A local connection starts with one byte naming its channel.
        std::lock_guard<std::mutex> lock(mutex_);
        handshakes_.push_back(p[0]);
        // Byte 3 alone makes the connection a time synchronisation channel; every other value
        // makes it a data connection numbered and counted like a TCP one.
        if (p[0] == 3) {
            c.kind = connection::timesync;
        } else {
            c.kind = connection::data;
            c.number = ++connection_count_;
            ++open_data_connections_;
        }
        changed_.notify_all();
        ++p;
        --left;
    }
    if (c.kind == connection::timesync) {
        // Requests are fixed 18-byte frames, so bytes are buffered until a whole frame is there. A
        // partial tail waits for the next read.
        c.timesync_bytes.insert(c.timesync_bytes.end(), p, p + left);
        while (c.timesync_bytes.size() >= 18) {
            // Found again by its socket: a late reply may go out after the
            // connection closed.
            handle_timesync(c.timesync_bytes.data(), 18, [this, fd = c.fd](const std::vector<uint8_t>& reply) {
                for (auto& other : connections_)
                    if (other->fd == fd && !other->dead) write_all(*other, reply.data(), reply.size());
            });
            c.timesync_bytes.erase(c.timesync_bytes.begin(), c.timesync_bytes.begin() + 18);
        }
        return;
    }
    c.reader.feed(p, left);
    packet_t packet;
    while (!c.dead && c.reader.next(packet)) handle_request(c, packet);
}

// Every request is recorded before any rule applies, so requests() and the waits see requests that
// get no answer or that close the connection.
void device::handle_request(connection& c, const packet_t& p) {
    reply_rule rule;
    bool have_rule = false;
    uint32_t max_version;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back({p, c.number});
        changed_.notify_all();
        auto it = rules_.find(p.operation);
        // times −1 serves without end, a positive count is used up one per request, and 0 leaves
        // the rule stored but ignored. The rule is copied so it can be used after the lock is
        // released.
        if (it != rules_.end() && it->second.times != 0) {
            rule = it->second;
            have_rule = true;
            if (it->second.times > 0) --it->second.times;
        }
        max_version = options_.max_version;
    }
    if (have_rule && rule.close_instead) {
        close_connection(c);
        return;
    }

    uint32_t status = rule.status;
    fields values;
    uint32_t subscribe = 0, unsubscribe = 0;
    field_reader in(p.payload);
    switch (p.operation) {
        // For example, with offers {0x00010006, 0x00010009} and max_version 0x00010008, the device
        // answers 0x00010006. If nothing qualifies, the status fails unless a rule set one.
        case 1000: {  // version offer: the highest offered version the device accepts
            std::vector<uint32_t> offered;
            uint32_t chosen = 0;
            if (in.u32_vector(offered))
                for (uint32_t v : offered)
                    if (v <= max_version) chosen = std::max(chosen, v);
            if (chosen)
                values.u32(chosen);
            else if (!status)
                status = kStatusOperationFailed;
            break;
        }
        case 1220: {
            uint32_t id = 0;
            // A subscribe is acted on only at the end, after the response is queued and only if
            // the final status is 0. A rule status therefore keeps the stream off.
            if (in.u32(id)) subscribe = stream_index_of(id);
            break;
        }
        case 1230: {
            uint32_t id = 0;
            if (in.u32(id)) unsubscribe = stream_index_of(id);
            break;
        }
        default: {
            // A rule's own values or status take the place of the state's answer,
            // and leave the state as it was.
            if (rule.values || rule.status) break;
            std::lock_guard<std::mutex> lock(mutex_);
            uint32_t answered = 0;
            if (state_.answer(p.operation, p.payload, values, answered)) status = answered;
            break;
        }
    }
    // Rule values replace whatever the operation produced, including the chosen version.
    if (rule.values) values = *rule.values;
    // A rule with reply false also keeps a subscribe or unsubscribe in this request from taking
    // effect, since the stream changes come after this return.
    if (!rule.reply) return;

    // These go straight to out even when the response is delayed. Their sequence values start at
    // 0xFFFF0000, a range apart from the after packets' 0xFFFF8000.
    for (int i = 0; i < rule.stream_packets_before; ++i)
        c.out.push_back(gaze_packet(clock_us(), 0xFFFF0000u + uint32_t(i)));
    if (rule.decoys_before) {
        fields row;
        row.row(1).column(1).s64(clock_us());
        c.out.push_back(stream_packet(1, row, p.transaction_id));
        c.out.push_back(packet(KIND_NOTIFICATION, p.transaction_id, 1410, 0, fields()));
    }
    if (!rule.raw_before.empty()) c.out.push_back(rule.raw_before);
    std::vector<uint8_t> response = packet(KIND_RESPONSE, p.transaction_id, p.operation, status, values);
    // Everything after the response shares one due time, so a delay keeps the response, the after
    // packets and the raw_after bytes in order.
    const int64_t due = monotonic_us() + int64_t(rule.delay_ms) * 1000;
    auto queue = [&](std::vector<uint8_t> bytes) {
        if (rule.delay_ms > 0)
            c.delayed.push_back({due, std::move(bytes)});
        else
            c.out.push_back(std::move(bytes));
    };
    queue(std::move(response));
    for (int i = 0; i < rule.stream_packets_after; ++i) queue(gaze_packet(clock_us(), 0xFFFF8000u + uint32_t(i)));
    if (!rule.raw_after.empty()) queue(rule.raw_after);
    if (rule.close_after) c.close_when_written = true;

    if (status == 0 && subscribe) start_stream(c, subscribe);
    // Unsubscribing a stream that was never started creates an inactive entry for it, which
    // pump_streams skips.
    if (status == 0 && unsubscribe) c.streams[unsubscribe].active = false;
}

// Every 18-byte request is counted and signalled, even when dropped, silent or late, so the waits
// see it.
void device::handle_timesync(const uint8_t* d, size_t n, const timesync_sender& reply) {
    if (n != 18) return;
    const uint32_t type = le32(d), sequence = le32(d + 4);
    timesync_faults faults;
    int late_ms = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++timesync_count_;
        changed_.notify_all();
        if (timesync_faults_.drop > 0) {
            --timesync_faults_.drop;
            return;
        }
        faults = timesync_faults_;
        if (timesync_faults_.late_replies > 0 && !timesync_faults_.late_ms.empty()) {
            --timesync_faults_.late_replies;
            // late_ms is used round-robin across all late replies. With {10, 30}, the first late
            // reply waits 10 ms, the next 30 ms, the third 10 ms again.
            late_ms = timesync_faults_.late_ms[size_t(late_count_++) % timesync_faults_.late_ms.size()];
        }
    }
    if (faults.silent) return;
    if (late_ms > 0) {
        late_replies_.push_back({monotonic_us() + int64_t(late_ms) * 1000, type, sequence, faults.stale_before, reply});
        return;
    }
    // Unlike a late reply, this sleeps on the device thread, so streams and other connections
    // stall for the delay too.
    if (faults.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(faults.delay_ms));
    send_timesync_reply(type, sequence, faults.stale_before, reply);
}

void device::send_timesync_reply(uint32_t type, uint32_t sequence, int stale_before,
                                 const timesync_sender& reply) const {
    // The clock is read once, so the stale replies and the right one carry the same time stamp.
    // For example, 1,000,000,123,456 µs goes out as seconds 1,000,000 and microseconds 123,456.
    const int64_t t = clock_us();
    // With sequence 7 and stale_before 2, replies go out for 6, then 5, then 7.
    for (int i = 0; i < stale_before; ++i)
        reply(timesync_datagram(type, sequence - 1 - uint32_t(i), uint32_t(t / 1000000), uint32_t(t % 1000000)));
    reply(timesync_datagram(type, sequence, uint32_t(t / 1000000), uint32_t(t % 1000000)));
}

// Sends the late replies that are due; returns when the next one is.
int64_t device::send_late_replies(int64_t now) {
    int64_t next = now + 100000;
    for (size_t i = 0; i < late_replies_.size();) {
        if (late_replies_[i].due_us <= now) {
            // The entry is copied before the erase because the erase invalidates the reference.
            // Its sender is then called from the copy.
            const late_reply_t r = late_replies_[i];
            late_replies_.erase(late_replies_.begin() + long(i));
            send_timesync_reply(r.type, r.sequence, r.stale_before, r.send);
        } else {
            next = std::min(next, late_replies_[i].due_us);
            ++i;
        }
    }
    return next;
}

// A stream without a set plan gets the defaults (enabled, 60 Hz). Subscribing again restarts the
// schedule and sequence at 0 from now.
void device::start_stream(connection& c, uint32_t index) {
    stream_plan plan;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = plans_.find(index);
        if (it != plans_.end()) plan = it->second;
    }
    stream_state& s = c.streams[index];
    s.active = plan.enabled;
    s.plan = plan;
    s.start_us = monotonic_us();
    s.device_start_us = clock_us();
    s.next = 0;
}

// The sample's sequence number is cut to 32 bits. An index with no case yields an empty packet,
// which is still counted as made.
std::vector<uint8_t> device::sample(uint32_t index, const stream_plan& plan, int64_t ts, uint64_t seq) const {
    const uint32_t s = uint32_t(seq);
    switch (index) {
        case 1: return gaze_packet(ts, s);
        case 2: return image_packet(2, ts, 64, 48, 8);
        case 3: return image_packet(3, ts, 32, 24, 16);
        case 5: return presence_packet(ts, int32_t(s % 2));
        case 6: return wearable_packet(ts, s);
        case 8:
            return custom_packet(std::vector<uint8_t>{uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s >> 24)});
        case 9:
            return image_packet(9, ts, plan.image_width, plan.image_height, plan.image_bits, plan.image_stored_bits);
        case 10: return syncport_packet(ts, s);
        default: return {};
    }
}

// Gaze samples reuse the connection's flood_row builder and are appended in place. The size used
// for fitting is the row's size plus a fixed packet overhead.
void device::queue_together(connection& c, uint32_t index, const stream_plan& plan, int64_t ts, uint64_t seq) {
    std::vector<uint8_t> other;
    size_t size;
    if (index == 1) {
        gaze_row(c.flood_row, ts, uint32_t(seq));
        size = 24 + 2 + c.flood_row.size();
    } else {
        other = sample(index, plan, ts, seq);
        size = other.size();
        if (other.empty()) return;
    }
    // Behind what is queued when it fits there, else in a piece of its own.
    if (c.out.empty() || c.out.back().size() + size > kWriteTogetherBytes) {
        std::vector<uint8_t> piece;
        if (!c.spare_pieces.empty()) {
            piece = std::move(c.spare_pieces.back());
            c.spare_pieces.pop_back();
        }
        piece.clear();
        piece.reserve(kWriteTogetherBytes);
        c.out.push_back(std::move(piece));
    }
    std::vector<uint8_t>& piece = c.out.back();
    if (index == 1)
        append_packet(piece, KIND_STREAM, 0, device_stream_id(1), 0, c.flood_row);
    else
        piece.insert(piece.end(), other.begin(), other.end());
}

// Returns the earliest time a stream needs another turn, INT64_MAX when none does, or now when a
// stream must go on at once.
int64_t device::pump_streams(connection& c, int64_t now) {
    int64_t next = INT64_MAX;
    for (auto& entry : c.streams) {
        stream_state& s = entry.second;
        if (!s.active) continue;
        const uint32_t rate = s.plan.rate_hz;
        uint64_t made = 0;
        for (int i = 0; i < kBurst; ++i) {
            // A limited stream turns itself off after `limit` samples, until it is subscribed
            // again.
            if (s.plan.limit && s.next >= s.plan.limit) {
                s.active = false;
                break;
            }
            // Sample n is due n/rate seconds after the subscription. At 60 Hz, sample 3 is due at
            // start_us + 50,000. With rate 0 every sample is due now.
            const int64_t due = rate ? s.start_us + int64_t(s.next * 1000000 / rate) : now;
            if (due > now) {
                next = std::min(next, due);
                break;
            }
            // Scheduled stamps follow the device clock's drift. At 100 Hz with no drift, sample 5
            // is stamped device_start_us + 50,000. With rate 0, stamps are 1 µs apart.
            int64_t ts =
                s.plan.send_time_stamps
                    ? clock_us()
                    : s.device_start_us + (rate ? drifted(int64_t(s.next * 1000000 / rate), options_.clock_drift_ppm)
                                                : int64_t(s.next));
            // For example, sample 4 is stamped 5,000 whatever the other settings say.
            if (s.plan.sequence_time_stamps) ts = (int64_t(s.next) + 1) * 1000;
            if (s.plan.write_together) {
                queue_together(c, entry.first, s.plan, ts, s.next);
            } else {
                std::vector<uint8_t> bytes = sample(entry.first, s.plan, ts, s.next);
                if (!bytes.empty()) c.out.push_back(std::move(bytes));
            }
            ++s.next;
            ++made;
        }
        // A stream that filled its burst, or runs at rate 0, is still behind, so the loop must not
        // sleep before its next turn.
        if (s.active && (rate == 0 || made == uint64_t(kBurst))) next = now;
        // sent_ counts samples made, including empty ones, as soon as they are queued, not when
        // they are written.
        if (made) {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_[entry.first] += made;
            changed_.notify_all();
        }
    }
    return next;
}

void device::write_all(connection& c, const uint8_t* p, size_t n) {
    // Only data connections are recorded, and the copy is taken before the send so that written()
    // always covers what a receiver could have.
    if (c.kind == connection::data) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (keep_written_) written_.insert(written_.end(), p, p + n);
    }
    while (n && !c.dead) {
        const long w = net::send(c.fd, p, n);
        // Zero or an error, including a send timeout, closes the connection. That marks it dead
        // and ends this loop and flush's loop.
        if (w <= 0) {
            close_connection(c);
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

void device::flush(connection& c, int64_t now) {
    write_mode mode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mode = write_mode_;
    }
    // A failed write closes the connection and empties the queue.
    while (!c.out.empty() && !c.dead) {
        std::vector<uint8_t> bytes = std::move(c.out.front());
        c.out.pop_front();
        // A lone packet is put back and held for kPairHoldUs from the first time it was found
        // alone. Once the hold ends it goes out by itself.
        if (mode == write_mode::pairs) {
            if (c.out.empty()) {
                if (!c.hold_until_us) c.hold_until_us = now + kPairHoldUs;
                if (now < c.hold_until_us) {
                    c.out.push_front(std::move(bytes));
                    return;
                }
            } else {
                bytes.insert(bytes.end(), c.out.front().begin(), c.out.front().end());
                c.out.pop_front();
            }
            // The hold is reset after each write, so the next lone packet gets a full hold of its
            // own.
            c.hold_until_us = 0;
            write_all(c, bytes.data(), bytes.size());
        } else if (mode == write_mode::one_byte) {
            for (size_t i = 0; i < bytes.size() && !c.dead; ++i) write_all(c, &bytes[i], 1);
        } else {
            write_all(c, bytes.data(), bytes.size());
        }
        // Only buffers with exactly the reserved capacity are kept, up to kSparePieces. This lets
        // queue_together reuse them instead of allocating.
        if (bytes.capacity() == kWriteTogetherBytes && c.spare_pieces.size() < kSparePieces)
            c.spare_pieces.push_back(std::move(bytes));
    }
}

void device::close_connection(connection& c) {
    // The dead check keeps a connection closed twice, for example by a rule and then by a failed
    // write, from being counted out twice.
    if (c.kind == connection::data && !c.dead) {
        std::lock_guard<std::mutex> lock(mutex_);
        --open_data_connections_;
        changed_.notify_all();
    }
    net::close(&c.fd);
    // The connection stays in connections_ marked dead until run() erases it. Emptying its queues
    // and streams stops anything further from being made or written for it.
    c.dead = true;
    c.out.clear();
    c.delayed.clear();
    c.streams.clear();
}

}  // namespace sim
