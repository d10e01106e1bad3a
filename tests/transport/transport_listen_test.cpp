// The listening side: several clients, each reported by its slot, with the
// mode + process id handshake answered by the listener's client id.
#include "transport.h"
#include "transport_socket_posix.h"
#include "transport_test_support.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace transport_test;

namespace {

// One call to on_accept as recorded: the slot id, the mode as an int, and the process id from the
// handshake.
struct accepted_t {
    int client;
    int mode;
    int process_id;
};

// A listener served on its own thread: it records handshakes, data and
// disconnects, and echoes every message back to the client that sent it.
class served_listener_t {
public:
    // storage_size lets a test shrink the storage and so the room for clients. A failed create is
    // recorded as a test failure and leaves listener_ null, which the destructor checks.
    served_listener_t(const std::string& url, size_t storage_size = TRANSPORT_STORAGE_SIZE) {
        EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_create(&listener_, storage_.bytes, storage_size, url.c_str(),
                                                             log_capture_t::callback, &log));
    }
    // stop comes first, so the serve thread has stopped using the listener before it is released.
    ~served_listener_t() {
        stop();
        if (listener_ != nullptr) {
            release(listener_);
        }
    }

    transport_error_t listen() { return transport_listen(listener_, on_accept, on_disconnect, this); }

    void start() {
        thread_ = std::thread([this] { serve(); });
    }
    // stopping_ is set before cancel_wait, so the wait that the cancel wakes ends a loop pass that
    // sees the flag and exits.
    void stop() {
        if (thread_.joinable()) {
            stopping_ = true;
            transport_cancel_wait(listener_);
            thread_.join();
        }
    }

    transport_t* listener() const { return listener_; }
    std::vector<accepted_t> accepted() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return accepted_;
    }
    std::vector<int> dropped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return dropped_;
    }
    std::map<int, std::string> received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    std::vector<transport_error_t> receive_errors() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return receive_errors_;
    }

    // Compared with each handshake mode in on_accept. A test sets it to a mode that should be
    // refused; -2 matches none of the modes these tests pass.
    std::atomic<int> refuse_mode{-2};
    log_capture_t log;

private:
    // Runs from inside the listener's calls on the serve thread. It records the client under the
    // mutex because the test thread reads the list, then refuses only the configured mode.
    static transport_callback_result_t on_accept(int client, transport_mode_t mode, int process_id, void* user) {
        served_listener_t* self = static_cast<served_listener_t*>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->accepted_.push_back({client, static_cast<int>(mode), process_id});
        return static_cast<int>(mode) == self->refuse_mode ? TRANSPORT_CALLBACK_RESULT_REFUSE
                                                           : TRANSPORT_CALLBACK_RESULT_ACCEPT;
    }
    static transport_callback_result_t on_disconnect(int client, void* user) {
        served_listener_t* self = static_cast<served_listener_t*>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->dropped_.push_back(client);
        return TRANSPORT_CALLBACK_RESULT_ACCEPT;
    }

    // Each pass waits up to 20000 microseconds. It then drains receive until an error or a report
    // of client -1, appending each message to its client's text and echoing it back. A wait error
    // other than a timeout is recorded, and a 5 ms pause follows.
    void serve() {
        transport_t* set[1] = {listener_};
        while (!stopping_) {
            transport_error_t error = transport_wait(set, 1, 20000, nullptr);
            if (error != TRANSPORT_ERROR_NO_ERROR && error != TRANSPORT_ERROR_TIMED_OUT) {
                std::lock_guard<std::mutex> lock(mutex_);
                receive_errors_.push_back(error);
                sleep_ms(5);
            }
            for (;;) {
                uint64_t length = 0;
                void* data = nullptr;
                int client = -7;
                error = transport_receive(listener_, &length, &data, &client);
                if (error != TRANSPORT_ERROR_NO_ERROR) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    receive_errors_.push_back(error);
                    break;
                }
                // Client -1 with a zero length means nothing is pending, as
                // SendAndDisconnectOfUnknownClients also checks.
                if (client == -1) {
                    EXPECT_EQ(0u, length);
                    break;
                }
                std::string text(static_cast<const char*>(data), static_cast<size_t>(length));
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_[client] += text;
                }
                transport_send(listener_, text.data(), text.size(), client);
            }
        }
    }

    storage_t storage_;
    transport_t* listener_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<accepted_t> accepted_;
    std::vector<int> dropped_;
    std::map<int, std::string> received_;
    std::vector<transport_error_t> receive_errors_;
};

// Checks predicate every 5 ms until it holds or timeout_ms passes. With the default 10000 ms, the
// deadline is now plus 10,000,000 microseconds.
template <typename Predicate>
bool eventually(Predicate predicate, int timeout_ms = 10000) {
    const uint64_t deadline = now_us() + static_cast<uint64_t>(timeout_ms) * 1000u;
    while (!predicate()) {
        if (now_us() >= deadline) {
            return false;
        }
        sleep_ms(5);
    }
    return true;
}

// Three clients in different modes connect to one listener and each gets its own text echoed back.
// A client that leaves frees its slot for the next one, and disconnecting the listener drops all
// the rest.
TEST(TransportListen, AcceptsSeveralClientsAndReportsThemBySlot) {
    const std::string name = local_name("several");
    served_listener_t server("korvi-fcsp://" + name);
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, server.listen());
    EXPECT_EQ(-1, transport_get_client_id(server.listener()));
    server.start();

    const transport_mode_t modes[3] = {TRANSPORT_MODE_SERVICES_COMMANDS, TRANSPORT_MODE_SERVICES_SUBSCRIPTIONS,
                                       TRANSPORT_MODE_RESEARCH_1};
    storage_t storage[3];
    log_capture_t log;
    transport_t* clients[3];
    for (int i = 0; i < 3; ++i) {
        clients[i] = connect_transport(storage[i], "korvi-fcsp://" + name, modes[i], 1000000, log);
        ASSERT_NE(nullptr, clients[i]);
        // Every client of an engine-service listener is handed id 1.
        EXPECT_EQ(1, transport_get_client_id(clients[i]));
    }
    for (int i = 0; i < 3; ++i) {
        const std::string text = "from-" + std::to_string(i);
        ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_send(clients[i], text.data(), text.size(), -1));
        EXPECT_EQ(text, receive_bytes(clients[i], text.size(), 5000));
    }

    std::vector<accepted_t> accepted = server.accepted();
    ASSERT_EQ(3u, accepted.size());
    std::map<int, std::string> received = server.received();
    ASSERT_EQ(3u, received.size());
    // Each accepted entry is matched to its client by mode. Its slot must then hold exactly that
    // client's text, and its process id must be this process, since every client runs here.
    for (const accepted_t& a : accepted) {
        EXPECT_EQ(static_cast<int>(getpid()), a.process_id);
        int index = -1;
        for (int i = 0; i < 3; ++i) {
            if (static_cast<int>(modes[i]) == a.mode) {
                index = i;
            }
        }
        ASSERT_GE(index, 0) << a.mode;
        EXPECT_EQ("from-" + std::to_string(index), received[a.client]);
    }

    // A client that leaves is dropped and reported by its slot.
    const int leaving = accepted[1].client;
    for (const accepted_t& a : accepted) {
        if (a.mode == static_cast<int>(modes[1])) {
            EXPECT_EQ(leaving, a.client);
        }
    }
    release(clients[1]);
    EXPECT_TRUE(eventually([&] { return server.dropped().size() == 1; }));
    EXPECT_EQ(std::vector<int>{leaving}, server.dropped());

    // Its slot is handed to the next client.
    storage_t again;
    transport_t* next = connect_transport(again, "korvi-fcsp://" + name, TRANSPORT_MODE_RESEARCH_2, 1000000, log);
    ASSERT_NE(nullptr, next);
    // The new client is given the slot the leaving client freed.
    EXPECT_TRUE(eventually([&] { return server.accepted().size() == 4; }));
    EXPECT_EQ(leaving, server.accepted().back().client);

    // Disconnecting the listener drops every remaining client.
    server.stop();
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_disconnect(server.listener()));
    EXPECT_EQ(4u, server.dropped().size());
    for (transport_t* t : {clients[0], clients[2], next}) {
        transport_t* set[1] = {t};
        ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 1, 5000000, nullptr));
        uint64_t length = 0;
        void* data = nullptr;
        EXPECT_EQ(TRANSPORT_ERROR_CONNECTION_FAILED, transport_receive(t, &length, &data, nullptr));
        release(t);
    }
    EXPECT_TRUE(server.receive_errors().empty());
}

// An 8-byte handshake: the mode in 4 bytes, then the process id in 4, each copied in host byte
// order.
std::string hello_bytes(int32_t mode, int32_t pid) {
    char hello[8];
    memcpy(hello, &mode, 4);
    memcpy(hello + 4, &pid, 4);
    return std::string(hello, 8);
}

TEST(TransportListen, RawClientsAreAnsweredWithTheListenersId) {
    const std::string name = local_name("raw");
    served_listener_t server("korvi-nrp://" + name);
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, server.listen());

    // A hello that reaches the listener in three pieces.
    const int pieces = local_connect(name);
    ASSERT_GE(pieces, 0);
    const std::string hello = hello_bytes(TRANSPORT_MODE_RESEARCH_2, 4321);
    ASSERT_TRUE(write_all(pieces, hello.data(), 2));
    ASSERT_TRUE(write_all(pieces, hello.data() + 2, 4));
    ASSERT_TRUE(write_all(pieces, hello.data() + 6, 2));
    server.start();
    int32_t id = 0;
    ASSERT_EQ(4u, read_exact(pieces, &id, 4, 5000));
    EXPECT_EQ(2, id);  // research-protocol listeners hand out id 2
    ASSERT_TRUE(eventually([&] { return server.accepted().size() == 1; }));
    EXPECT_EQ(static_cast<int>(TRANSPORT_MODE_RESEARCH_2), server.accepted()[0].mode);
    EXPECT_EQ(4321, server.accepted()[0].process_id);

    // After the handshake, raw bytes are plain data: echoed back and recorded under the client's
    // slot.
    ASSERT_TRUE(write_all(pieces, "xyz", 3));
    char echo[3];
    EXPECT_EQ(3u, read_exact(pieces, echo, 3, 5000));
    EXPECT_EQ("xyz", std::string(echo, 3));
    EXPECT_EQ("xyz", server.received()[server.accepted()[0].client]);

    // A client that connects and says nothing for a while is kept until it does.
    const int late = local_connect(name);
    ASSERT_GE(late, 0);
    sleep_ms(100);
    EXPECT_EQ(0u, server.dropped().size());
    const std::string late_hello = hello_bytes(TRANSPORT_MODE_SERVICES_COMMANDS, 99);
    ASSERT_TRUE(write_all(late, late_hello.data(), late_hello.size()));
    ASSERT_EQ(4u, read_exact(late, &id, 4, 5000));
    EXPECT_EQ(2, id);
    ASSERT_TRUE(eventually([&] { return server.accepted().size() == 2; }));
    EXPECT_EQ(99, server.accepted()[1].process_id);

    // A hello that stops short is dropped without an answer.
    const int short_hello = local_connect(name);
    ASSERT_GE(short_hello, 0);
    ASSERT_TRUE(write_all(short_hello, hello.data(), 1));
    ASSERT_TRUE(wait_readable(short_hello, 5000));
    char byte;
    EXPECT_EQ(0, recv(short_hello, &byte, 1, 0));
    EXPECT_TRUE(eventually([&] { return server.dropped().size() == 1; }));
    EXPECT_EQ(2u, server.accepted().size());

    close_fd(short_hello);
    close_fd(late);
    close_fd(pieces);
    // Closing the two remaining raw clients brings the drops to three.
    EXPECT_TRUE(eventually([&] { return server.dropped().size() == 3; }));
}

// on_accept refuses this mode. The client still connects and then sees its connection end, and the
// listener reports one drop.
TEST(TransportListen, RefusedClientIsDropped) {
    const std::string name = local_name("refused");
    served_listener_t server("korvi-fcsp://" + name);
    server.refuse_mode = TRANSPORT_MODE_SERVICES_SUBSCRIPTIONS;
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, server.listen());
    server.start();
    storage_t storage;
    log_capture_t log;
    // The reply goes out before the service decides, so the connect succeeds...
    transport_t* t =
        connect_transport(storage, "korvi-fcsp://" + name, TRANSPORT_MODE_SERVICES_SUBSCRIPTIONS, 1000000, log);
    ASSERT_NE(nullptr, t);
    // ...and then the connection ends.
    transport_t* set[1] = {t};
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 1, 5000000, nullptr));
    uint64_t length = 0;
    void* data = nullptr;
    EXPECT_EQ(TRANSPORT_ERROR_CONNECTION_FAILED, transport_receive(t, &length, &data, nullptr));
    EXPECT_TRUE(eventually([&] { return server.dropped().size() == 1; }));
    release(t);
}

// The storage holds exactly one client slot. A second connect fails, and the serve loop's first
// recorded error is BUFFER_TOO_SMALL, while the first client can still send.
TEST(TransportListen, FullClientTableRefusesTheNextClient) {
    const std::string name = local_name("full");
    // Room for exactly one client after the receive buffer.
    served_listener_t server("korvi-fcsp://" + name, sizeof(transport_socket_t) + TRANSPORT_SOCKET_RECEIVE_SIZE +
                                                         sizeof(transport_client_slot_t));
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, server.listen());
    server.start();
    storage_t storage[2];
    log_capture_t log;
    transport_t* first =
        connect_transport(storage[0], "korvi-fcsp://" + name, TRANSPORT_MODE_SERVICES_COMMANDS, 1000000, log);
    ASSERT_NE(nullptr, first);
    transport_t* second = nullptr;
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR,
              transport_create(&second, storage[1].bytes, sizeof(storage[1].bytes), ("korvi-fcsp://" + name).c_str(),
                               log_capture_t::callback, &log));
    EXPECT_NE(TRANSPORT_ERROR_NO_ERROR, transport_connect(second, TRANSPORT_MODE_SERVICES_COMMANDS, 1000000));
    server.stop();
    std::vector<transport_error_t> errors = server.receive_errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(TRANSPORT_ERROR_BUFFER_TOO_SMALL, errors[0]);
    // The first client is still served.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_send(first, "a", 1, -1));
    release(first);
    release(second);
}

// Each case creates a transport and expects listen to fail with its own error and at least one log
// line. Network and device-service urls are refused, as are storage one byte short of a slot, a
// name already bound by occupant, and a name of 120 characters.
TEST(TransportListen, ListenChecks) {
    const std::string taken = local_name("taken");
    const int occupant = local_listen(taken);
    ASSERT_GE(occupant, 0);
    struct {
        const char* what;
        std::string url;
        size_t storage;
        transport_error_t expected;
    } cases[] = {
        {"network url", "vam-tcp://127.0.0.1", TRANSPORT_STORAGE_SIZE, TRANSPORT_ERROR_INVALID_PARAMETER},
        {"device service url", "korvi-ktp://" + local_name("ktp"), TRANSPORT_STORAGE_SIZE,
         TRANSPORT_ERROR_INVALID_PARAMETER},
        {"no room for a client", "korvi-fcsp://" + local_name("small"),
         sizeof(transport_socket_t) + TRANSPORT_SOCKET_RECEIVE_SIZE + sizeof(transport_client_slot_t) - 1,
         TRANSPORT_ERROR_BUFFER_TOO_SMALL},
        {"name already bound", "korvi-fcsp://" + taken, TRANSPORT_STORAGE_SIZE, TRANSPORT_ERROR_INTERNAL},
        {"name too long", "korvi-nrp://" + std::string(120, 'n'), TRANSPORT_STORAGE_SIZE, TRANSPORT_ERROR_INTERNAL},
    };
    for (const auto& c : cases) {
        storage_t storage;
        log_capture_t log;
        transport_t* t = nullptr;
        ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR,
                  transport_create(&t, storage.bytes, c.storage, c.url.c_str(), log_capture_t::callback, &log));
        EXPECT_EQ(c.expected, transport_listen(t, nullptr, nullptr, nullptr)) << c.what;
        EXPECT_GE(log.count(), 1u) << c.what;
        release(t);
    }
    close_fd(occupant);
}

// With listen done and no clients, sending to any id is INVALID_PARAMETER. Disconnecting an
// unknown id succeeds.
TEST(TransportListen, SendAndDisconnectOfUnknownClients) {
    const std::string name = local_name("unknown");
    storage_t storage;
    log_capture_t log;
    transport_t* t = nullptr;
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR,
              transport_create(&t, storage.bytes, sizeof(storage.bytes), ("korvi-fcsp://" + name).c_str(),
                               log_capture_t::callback, &log));
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_listen(t, nullptr, nullptr, nullptr));
    for (int client : {-1, 0, 5, 100000}) {
        EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_send(t, "x", 1, client)) << client;
        EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_disconnect_client(t, client)) << client;
    }
    // Nothing pending: no client, no data.
    uint64_t length = 3;
    void* data = &length;
    int client = 9;
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_receive(t, &length, &data, &client));
    EXPECT_EQ(-1, client);
    EXPECT_EQ(0u, length);
    EXPECT_EQ(nullptr, data);
    release(t);
}

}  // namespace
