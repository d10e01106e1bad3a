/*
 * Runs a simulated service on a background thread: start binds a listening socket and a wake pipe,
 * run polls the listener and every client, and serve reads an eight-byte handshake from each new
 * connection before it answers framed requests. Every request is recorded and then answered
 * according to the next queued reply behaviour, which can delay, corrupt, split, mislabel or
 * withhold the response; delayed bytes wait in held_ until run writes them. State shared between
 * the test thread and the service thread sits behind mutex_, and changed_ is notified after every
 * poll round so the wait_for_* helpers re-check their conditions.
 */
#include "sim_service.h"
#include "sim_service_endpoint.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Name handed to sim_service_listen to create the listening endpoint.
const char kEndpoint[] = "rovidurevozadivo";

// Reads four bytes in host byte order; memcpy avoids an unaligned load from the receive buffer.
uint32_t read_host32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The table holds only the error as field 0, or nothing when error is zero; for example (7, 34, 0)
// frames an empty table with tag 34 and transaction id 7.
std::vector<uint8_t> error_table_frame(int32_t transaction_id, uint8_t tag, int32_t error) {
    wire_peer::table t;
    if (error) t.add_i32(0, error);
    return wire_peer::frame_message(transaction_id, tag, t);
}

}  // namespace

sim_service::sim_service() = default;

sim_service::~sim_service() { stop(); }

// stopping_ is cleared before the thread is launched, so a service can be started again after
// stop.
bool sim_service::start() {
    listen_fd_ = sim_service_listen(kEndpoint);
    if (listen_fd_ < 0) return false;
    if (::pipe(wake_) != 0) return false;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

// The byte on the wake pipe makes poll return at once; the thread then sees stopping_ and returns,
// so the cleanup after join runs with no other thread touching clients.
void sim_service::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        char byte = 1;
        (void)!::write(wake_[1], &byte, 1);
        thread_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (client& c : clients_) drop(c);
    clients_.clear();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    // Both pipe ends and the listener are reset to -1, so a second stop, such as the destructor
    // after an explicit stop, closes nothing twice.
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void sim_service::set_capabilities(const std::vector<int>& flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    capabilities_ = flags;
}

void sim_service::set_error(uint8_t request_tag, int32_t operation_error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Errors are kept per request tag modulo 64, the same index reply_for reads, so tags 2 and 66
    // share one slot.
    errors_[request_tag % 64] = operation_error;
}

void sim_service::set_devices(const std::vector<wire_peer::table>& devices) {
    std::lock_guard<std::mutex> lock(mutex_);
    devices_ = devices;
}

void sim_service::set_raw(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    raw_ = bytes;
}

void sim_service::queue(reply how) {
    std::lock_guard<std::mutex> lock(mutex_);
    behaviours_.push_back(how);
}

std::vector<sim_service::request> sim_service::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<sim_service::connection> sim_service::connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

// False if fewer than n requests were recorded before the timeout; the predicate is re-checked
// whenever run notifies changed_.
bool sim_service::wait_for_requests(size_t n, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= n; });
}

// True once every held reply has been written by run or discarded by close_all.
bool sim_service::wait_for_late_replies(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return held_.empty(); });
}

bool sim_service::wait_for_subscribers(size_t n, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        size_t open = 0;
        // Only connections that are still open and whose handshake mode was 10002 are counted;
        // drop clears the open flag.
        for (const connection& c : connections_) open += c.open && c.mode == 10002;
        return open >= n;
    });
}

// Returns whether any live connection in mode 10002 existed. In byte mode each byte is sent alone
// with a 200 µs pause while mutex_ is held, so the service thread waits for the whole push.
bool sim_service::push(const std::vector<uint8_t>& bytes, push_mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool any = false;
    for (client& c : clients_) {
        if (c.fd < 0 || c.mode != 10002) continue;
        any = true;
        if (mode == push_mode::whole) {
            write_all(c.fd, bytes);
        } else {
            for (uint8_t b : bytes) {
                write_all(c.fd, {b});
                ::usleep(200);
            }
        }
    }
    return any;
}

// Clients stay in clients_ with fd -1, and pending late replies are discarded so
// wait_for_late_replies succeeds.
void sim_service::close_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (client& c : clients_) drop(c);
    held_.clear();
    changed_.notify_all();
}

// Retries on EINTR and gives up without error on any other failure or a zero result; MSG_NOSIGNAL
// keeps a closed peer from raising SIGPIPE.
void sim_service::write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += (size_t)n;
    }
}

// Calling it twice is harmless because a dropped client has fd -1. The connection record is kept
// but marked closed, so connections() still lists it.
void sim_service::drop(client& c) {
    if (c.fd < 0) return;
    ::shutdown(c.fd, SHUT_RDWR);
    ::close(c.fd);
    for (connection& info : connections_)
        if (info.id == c.id) info.open = false;
    c.fd = -1;
}

// Each round snapshots the descriptors under the lock, polls without the lock for at most 10 ms so
// tests can take it meanwhile, then handles events, due late replies and the notification under
// the lock.
void sim_service::run() {
    while (!stopping_) {
        std::vector<pollfd> fds;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fds.push_back({listen_fd_, POLLIN, 0});
            fds.push_back({wake_[0], POLLIN, 0});
            for (const client& c : clients_)
                if (c.fd >= 0) fds.push_back({c.fd, POLLIN, 0});
        }
        ::poll(fds.data(), fds.size(), 10);
        if (stopping_) return;

        std::lock_guard<std::mutex> lock(mutex_);
        // fds[0] is always the listener and fds[1] the wake pipe, which is why client descriptors
        // are scanned from index 2.
        if (fds[0].revents & POLLIN) {
            int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd >= 0) {
                client c;
                c.fd = fd;
                // Ids come from a running counter, so a record in connections_ can be matched to
                // its client even after the fd is closed.
                c.id = next_connection_++;
                clients_.push_back(c);
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            for (client& c : clients_) {
                if (c.fd != fds[i].fd) continue;
                uint8_t chunk[4096];
                // Non-blocking read: 0 means the peer closed and other errors drop the client,
                // while EAGAIN or EINTR leave it for the next round. Bytes are appended because a
                // frame may span several reads.
                ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n <= 0) {
                    if (n == 0 || (errno != EAGAIN && errno != EINTR)) drop(c);
                    break;
                }
                c.buffer.insert(c.buffer.end(), chunk, chunk + n);
                serve(c);
                break;
            }
        }
        // Answers held back for later.
        const auto now = std::chrono::steady_clock::now();
        // Writes every held reply that is due, in the order it was queued; i only advances when
        // nothing was erased at that index.
        for (size_t i = 0; i < held_.size();) {
            if (held_[i].due <= now) {
                write_all(held_[i].fd, held_[i].bytes);
                held_.erase(held_.begin() + (long)i);
            } else {
                ++i;
            }
        }
        // Notified every round, changed or not, so waiters re-check at least once per poll
        // timeout.
        changed_.notify_all();
    }
}

// Until eight bytes have arrived nothing happens; for example, with seven buffered it returns and
// waits. The handshake is the mode and a process id, and the reply is a four-byte client id taken
// from a counter.
void sim_service::serve(client& c) {
    if (c.mode < 0) {
        if (c.buffer.size() < 8) return;
        connection info;
        info.id = c.id;
        info.mode = (int32_t)read_host32(&c.buffer[0]);
        info.process_id = (int32_t)read_host32(&c.buffer[4]);
        info.client_id = next_client_id_++;  // distinct per connection
        info.open = true;
        c.mode = info.mode;
        c.buffer.erase(c.buffer.begin(), c.buffer.begin() + 8);
        connections_.push_back(info);
        uint8_t id[4];
        std::memcpy(id, &info.client_id, 4);
        write_all(c.fd, std::vector<uint8_t>(id, id + 4));
    }
    // Only mode 10001 connections carry requests; bytes from any other mode are discarded.
    if (c.mode != 10001) {
        c.buffer.clear();  // nothing is expected from a subscriber
        return;
    }
    std::vector<std::vector<uint8_t>> payloads;
    // A failure from take_frames drops the connection instead of answering anything.
    if (!wire_peer::take_frames(c.buffer, payloads)) {
        drop(c);
        return;
    }
    for (const std::vector<uint8_t>& payload : payloads) {
        // A behaviour such as close can drop the client partway through a batch, and the remaining
        // payloads are then ignored.
        if (c.fd < 0) return;
        answer(c, payload);
    }
}

// Records the request, reading fields only for the tags the tests inspect, then picks the next
// queued behaviour and writes, holds, alters or withholds the reply that reply_for builds.
void sim_service::answer(client& c, const std::vector<uint8_t>& payload) {
    wire_peer::reader in(payload.data(), payload.size());
    request r;
    r.connection = c.id;
    r.tag = in.tag();
    r.transaction_id = in.transaction_id();
    const uint32_t op = in.op();
    // Request bodies are read only when an operation table is present; other tags are recorded
    // with just tag and transaction id.
    if (op && r.tag == 2) {
        in.text(op, 0, r.client_name);
        r.client_id = in.i32(op, 1, 0);
    } else if (op && r.tag == 26) {
        r.started = in.i32_list(op, 0);
        r.stopped = in.i32_list(op, 1);
    } else if (op && r.tag == 38) {
        r.allowed = in.byte(op, 0, 0);
    } else if (op && r.tag == 50) {
        in.text(op, 0, r.text_1);
        in.text(op, 1, r.text_2);
    }
    requests_.push_back(r);

    // Behaviours are used one per request in queue order, and with none queued the reply is
    // written at once.
    reply how = reply::normal;
    if (!behaviours_.empty()) {
        how = behaviours_.front();
        behaviours_.pop_front();
    }
    const int32_t id = r.transaction_id;
    std::vector<uint8_t> frame = reply_for(r, id);
    switch (how) {
        case reply::normal: write_all(c.fd, frame); break;
        // The request is recorded but nothing is sent back.
        case reply::none: break;
        // The reply is written by run once late_ms_ has passed; the atomic load lets tests change
        // the delay without the lock.
        case reply::late:
            held_.push_back(
                {c.fd, frame, std::chrono::steady_clock::now() + std::chrono::milliseconds(late_ms_.load())});
            break;
        // The reply carries the transaction id plus 1000, for example 1007 for a request with id
        // 7.
        case reply::wrong_id: write_all(c.fd, reply_for(r, id + 1000)); break;
        case reply::bad_magic:
            // Every bit of the first frame byte is flipped before sending.
            frame[0] ^= 0xff;
            write_all(c.fd, frame);
            break;
        // Each byte is sent alone with 500 µs gaps, so the client receives the frame over many
        // reads.
        case reply::split:
            for (uint8_t b : frame) {
                write_all(c.fd, {b});
                ::usleep(500);
            }
            break;
        // The first five bytes of a second frame (tag 7, transaction 0, no error) ride along with
        // the reply, and the rest follows 50 ms later, so a frame boundary falls inside one read.
        case reply::with_next_partial: {
            const std::vector<uint8_t> next = error_table_frame(0, 7, 0);
            std::vector<uint8_t> merged = frame;
            merged.insert(merged.end(), next.begin(), next.begin() + 5);
            write_all(c.fd, merged);
            held_.push_back({c.fd, std::vector<uint8_t>(next.begin() + 5, next.end()),
                             std::chrono::steady_clock::now() + std::chrono::milliseconds(50)});
            break;
        }
        case reply::stale_then_right: {
            // A reply for the previous transaction id and then the right one go out in a single
            // write.
            std::vector<uint8_t> merged = reply_for(r, id - 1);
            merged.insert(merged.end(), frame.begin(), frame.end());
            write_all(c.fd, merged);
            break;
        }
        // Tag 1 with error 2, the same frame that reply_for's default case builds.
        case reply::invalid_operation: write_all(c.fd, error_table_frame(id, 1, 2)); break;
        case reply::unknown_kind: write_all(c.fd, wire_peer::frame_message(id, 52, wire_peer::table())); break;
        // The connection is closed with no reply.
        case reply::close: drop(c); break;
        // The bytes set by set_raw go first, then the normal reply, then the connection is closed.
        case reply::raw_then_close:
            write_all(c.fd, raw_);
            write_all(c.fd, frame);
            drop(c);
            break;
    }
}

// Maps the request tag to a reply tag and takes the operation error from the tag's slot; tags
// without a case get a tag 1 reply with error 2, and the tag 26 reply ignores any configured
// error.
std::vector<uint8_t> sim_service::reply_for(const request& r, int32_t transaction_id) {
    const int32_t error = errors_[r.tag % 64];
    switch (r.tag) {
        case 2: {
            wire_peer::table t;
            if (error) t.add_i32(0, error);
            // Each capability flag becomes a boolean field whose id is the flag; for example,
            // flags {1} add field 1 set to true.
            for (int flag : capabilities_) t.add_bool(flag, true);
            return wire_peer::frame_message(transaction_id, 3, t);
        }
        case 4:
            // Success uses the fixed start frame, while a configured error falls back to an
            // error-only table with tag 5.
            return error ? error_table_frame(transaction_id, 5, error)
                         : hand_written_headpose_start_response(transaction_id);
        case 6: return error_table_frame(transaction_id, 7, error);
        case 33: return error_table_frame(transaction_id, 34, error);
        case 35: return error_table_frame(transaction_id, 36, error);
        case 38: return error_table_frame(transaction_id, 39, error);
        case 45: return error_table_frame(transaction_id, 46, error);
        case 47: return error_table_frame(transaction_id, 48, error);
        case 50: return error_table_frame(transaction_id, 51, error);
        case 9: {
            wire_peer::table t;
            if (error) t.add_i32(0, error);
            // Display name, 1920 and 1080 are fixed, and only the error field depends on
            // configuration.
            t.add_text(1, "\\\\.\\DISPLAY1").add_i32(2, 1920).add_i32(3, 1080);
            return wire_peer::frame_message(transaction_id, 10, t);
        }
        case 16: {
            wire_peer::table t;
            if (error) t.add_i32(0, error);
            // The tables set through set_devices go out as a list in field 1.
            t.add_table_list(1, devices_);
            return wire_peer::frame_message(transaction_id, 17, t);
        }
        case 26: return wire_peer::frame_message(transaction_id, 27, wire_peer::table());
        default: return error_table_frame(transaction_id, 1, 2);
    }
}

// response_headpose_start (tag 5), operation error left out (success).
std::vector<uint8_t> sim_service::hand_written_headpose_start_response(int32_t transaction_id) {
    std::vector<uint8_t> frame = {
        0x66, 0x63, 0x73, 0x70, 0x28, 0x00, 0x00, 0x00, 0x4e, 0x63, 0x73, 0x70,  // "fcsp", 40, 40 ^ magic
        0x10, 0x00, 0x00, 0x00,                                                  // root table at 16
        0x0a, 0x00, 0x10, 0x00, 0x04, 0x00, 0x08, 0x00, 0x0c, 0x00, 0x00, 0x00,  // message vtable, 3 fields
        0x0c, 0x00, 0x00, 0x00,                                                  // message: vtable 12 back
        0x00, 0x00, 0x00, 0x00,                                                  // transaction id (below)
        0x05, 0x00, 0x00, 0x00,                                                  // union tag 5
        0x08, 0x00, 0x00, 0x00,                                                  // operation 8 ahead (at 36)
        0x04, 0x00, 0x04, 0x00,                                                  // vtable: no fields
        0x04, 0x00, 0x00, 0x00,                                                  // table: vtable 4 back
    };
    // The id is written little-endian at offset 32 by explicit shifts, independent of the host;
    // for example 0x01020304 becomes 04 03 02 01.
    const uint32_t id = (uint32_t)transaction_id;
    for (int i = 0; i < 4; ++i) frame[12 + 20 + i] = (uint8_t)(id >> (8 * i));
    return frame;
}

// subscription_head_pose_v2 (tag 49): time stamp halves 1 and 2, position x
// 1.5, position validity 0, rotation validity z 0.
std::vector<uint8_t> sim_service::hand_written_head_pose_v2() {
    // The same fixed frame is returned on every call; unlike the start response, no transaction id
    // is patched in.
    return {
        0x66, 0x63, 0x73, 0x70, 0x50, 0x00, 0x00, 0x00, 0x36, 0x63, 0x73, 0x70,  // "fcsp", 80, 80 ^ magic
        0x10, 0x00, 0x00, 0x00,                                                  // root table at 16
        0x0a, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00,  // message vtable: no id
        0x0c, 0x00, 0x00, 0x00,                                                  // message: vtable 12 back
        0x31, 0x00, 0x00, 0x00,                                                  // union tag 49
        0x20, 0x00, 0x00, 0x00,                                                  // operation 32 ahead (at 56)
        0x1c, 0x00, 0x18, 0x00, 0x04, 0x00, 0x08, 0x00, 0x0c, 0x00,              // vtable: 12 fields, ids 0-2
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // ids 3 to 7 absent
        0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00,                          // id 8, ids 9-10 absent, id 11
        0x1c, 0x00, 0x00, 0x00,                                                  // table: vtable 28 back
        0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,                          // time stamp high, low
        0x00, 0x00, 0xc0, 0x3f,                                                  // 1.5f
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // validities 0
    };
}
