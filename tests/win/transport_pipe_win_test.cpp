// The named-pipe transport end to end: a listening transport in this process
// serves as the local service, driven by its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "transport.h"
#include "win_test_support.h"

using namespace win_test;

namespace {

// A listening transport served by a thread: records what each client sent,
// and sends what the test queues (a transport is used by one thread at a time).
class service_t {
public:
    // Creates the server in its own storage, then listens with the static callbacks and this as
    // the user pointer. The serving thread starts only if both calls succeeded.
    explicit service_t(const std::string& url) {
        ok_ = transport_create(&server_, storage_.bytes, sizeof(storage_.bytes), url.c_str(), log_t::callback, &log_) ==
                  TRANSPORT_ERROR_NO_ERROR &&
              transport_listen(server_, on_accept, on_disconnect, this) == TRANSPORT_ERROR_NO_ERROR;
        if (ok_) {
            thread_ = std::thread([this] { serve(); });
        }
    }
    // stop_ ends serve's loop after its current wait. The thread is joined before the transport is
    // disconnected and destroyed because serve uses server_.
    ~service_t() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (server_ != nullptr) {
            transport_disconnect(server_);
            transport_destroy(server_);
        }
    }
    bool ok() const { return ok_; }
    // Only queues the data; serve sends it on its next pass, so the transport is used from its own
    // thread alone.
    void send_to(int client, std::string data) {
        std::lock_guard<std::mutex> lock(mutex_);
        outgoing_.emplace_back(client, std::move(data));
    }
    // Queued like send_to; serve disconnects the client on its next pass.
    void drop(int client) {
        std::lock_guard<std::mutex> lock(mutex_);
        drops_.push_back(client);
    }
    // Returns a copy taken under the lock. An id that sent nothing yields an empty string.
    std::string received(int client) {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_[client];
    }
    int accepted() const { return accepted_; }
    int last_mode() const { return mode_; }
    int last_process() const { return process_; }
    int disconnected() const { return disconnected_; }

private:
    // Runs on the serving thread. It records the mode and process of the latest client and accepts
    // every client.
    static transport_callback_result_t on_accept(int, transport_mode_t mode, int process, void* user) {
        service_t* self = static_cast<service_t*>(user);
        self->mode_ = mode;
        self->process_ = process;
        ++self->accepted_;
        return TRANSPORT_CALLBACK_RESULT_ACCEPT;
    }
    // Counts each client that left. The transport_disconnect_send test relies on a closed sending
    // direction being counted here.
    static transport_callback_result_t on_disconnect(int, void* user) {
        ++static_cast<service_t*>(user)->disconnected_;
        return TRANSPORT_CALLBACK_RESULT_ACCEPT;
    }
    // Each pass waits, then drains every pending message into the per-client record. It then swaps
    // the queues out under the lock and sends and drops outside it, so test threads never wait on
    // transport calls.
    void serve() {
        while (!stop_) {
            transport_wait(&server_, 1, 10000u, nullptr);
            for (;;) {
                uint64_t length = 0;
                void* data = nullptr;
                int client = -1;
                transport_receive(server_, &length, &data, &client);
                // A zero length ends the draining for this pass. The error code of the receive is
                // not checked.
                if (length == 0) {
                    break;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                received_[client].append(static_cast<const char*>(data), static_cast<size_t>(length));
            }
            std::deque<std::pair<int, std::string>> sends;
            std::deque<int> drops;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                sends.swap(outgoing_);
                drops.swap(drops_);
            }
            for (auto& send : sends) {
                transport_send(server_, send.second.data(), send.second.size(), send.first);
            }
            for (int client : drops) {
                transport_disconnect_client(server_, client);
            }
        }
    }

    storage_t storage_;
    log_t log_;
    transport_t* server_ = nullptr;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<int, std::string> received_;
    std::deque<std::pair<int, std::string>> outgoing_;
    std::deque<int> drops_;
    std::atomic<int> accepted_{0};
    std::atomic<int> mode_{-1};
    std::atomic<int> process_{-1};
    std::atomic<int> disconnected_{0};
};

// Adds the process id so that test programs running at the same time use different pipe names.
std::string unique_name(const char* what) {
    return std::string("korvi_test_") + what + "_" + std::to_string(GetCurrentProcessId());
}

// A client transport in its own storage. The result of transport_create is not checked.
struct client_t {
    storage_t storage;
    log_t log;
    transport_t* transport = nullptr;
    explicit client_t(const std::string& url) {
        transport_create(&transport, storage.bytes, sizeof(storage.bytes), url.c_str(), log_t::callback, &log);
    }
    ~client_t() {
        if (transport != nullptr) {
            transport_disconnect(transport);
            transport_destroy(transport);
        }
    }
    // Receives until `length` bytes arrived; the sizes of the receives are kept.
    std::string receive_bytes(size_t length, std::vector<uint64_t>* sizes = nullptr) {
        std::string got;
        // Gives up after 20 seconds and returns whatever arrived, so a short string fails the
        // comparison instead of hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got.size() < length && std::chrono::steady_clock::now() < deadline) {
            transport_wait(&transport, 1, 100000u, nullptr);
            uint64_t size = 0;
            void* data = nullptr;
            // A receive error ends the loop with what was gathered so far.
            if (transport_receive(transport, &size, &data, nullptr) != TRANSPORT_ERROR_NO_ERROR) {
                break;
            }
            if (size > 0) {
                if (sizes != nullptr) {
                    sizes->push_back(size);
                }
                got.append(static_cast<const char*>(data), static_cast<size_t>(size));
            }
        }
        return got;
    }
};

TEST(TransportPipeWin, HandshakeConnectBackClientIdsAndMessagesBothWays) {
    const std::string name = unique_name("engine");
    service_t service("korvi-fcsp://" + name);
    ASSERT_TRUE(service.ok());
    client_t first("korvi-fcsp://" + name);
    client_t second("korvi-fcsp://" + name);
    // The 5000000u limit is for the whole connect, including the handshake.
    ASSERT_EQ(transport_connect(first.transport, TRANSPORT_MODE_SERVICES_COMMANDS, 5000000u), TRANSPORT_ERROR_NO_ERROR);
    // The service answers the client id before its accept callback runs.
    EXPECT_TRUE(eventually([&] { return service.accepted() == 1; }));
    EXPECT_EQ(service.last_mode(), TRANSPORT_MODE_SERVICES_COMMANDS);
    // Client and service run in one process, so the reported process is this one.
    EXPECT_EQ(service.last_process(), static_cast<int>(GetCurrentProcessId()));
    ASSERT_EQ(transport_connect(second.transport, TRANSPORT_MODE_SERVICES_SUBSCRIPTIONS, 5000000u),
              TRANSPORT_ERROR_NO_ERROR);
    // Each connected client gets its own non-negative id from the service; the service sends to a
    // client by that id.
    const int first_id = transport_get_client_id(first.transport);
    const int second_id = transport_get_client_id(second.transport);
    EXPECT_GE(first_id, 0);
    EXPECT_GE(second_id, 0);
    EXPECT_NE(first_id, second_id);
    EXPECT_TRUE(eventually([&] { return service.accepted() == 2; }));

    // 20,000 bytes each way: one message, read in parts and joined.
    std::string payload(20000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>(i * 13 + 1);
    }
    ASSERT_EQ(transport_send(first.transport, payload.data(), payload.size(), -1), TRANSPORT_ERROR_NO_ERROR);
    EXPECT_TRUE(eventually([&] { return service.received(first_id).size() >= payload.size(); }));
    EXPECT_EQ(service.received(first_id), payload);

    service.send_to(second_id, payload);
    std::vector<uint64_t> sizes;
    EXPECT_EQ(second.receive_bytes(payload.size(), &sizes), payload);
    // 20,000 bytes arrive as two receives of 8192 and one of 3616 (8192 + 8192 + 3616 = 20000).
    EXPECT_EQ(sizes, (std::vector<uint64_t>{8192, 8192, 3616}));
    // The second client only received, so the service recorded nothing from it.
    EXPECT_TRUE(service.received(second_id).empty());

    // Closing the sending direction: sends fail from then on, and the service
    // takes the closed direction as the client leaving.
    EXPECT_EQ(transport_disconnect_send(second.transport), TRANSPORT_ERROR_NO_ERROR);
    EXPECT_EQ(transport_send(second.transport, "x", 1, -1), TRANSPORT_ERROR_CONNECTION_FAILED);
    EXPECT_TRUE(eventually([&] { return service.disconnected() >= 1; }));
}

TEST(TransportPipeWin, PrefixedNameFallsBackToTheBareName) {
    // A research endpoint is looked for as KORVINRPDEV-<name>, then <name>.
    const std::string name = unique_name("research");
    // The service listens under the bare name only, so the client finds it only by the fallback.
    service_t service("korvi-nrp://" + name);
    ASSERT_TRUE(service.ok());
    client_t client("korvi-nrp://" + name);
    ASSERT_EQ(transport_connect(client.transport, TRANSPORT_MODE_RESEARCH_1, 5000000u), TRANSPORT_ERROR_NO_ERROR);
    EXPECT_GE(transport_get_client_id(client.transport), 0);
}

TEST(TransportPipeWin, MissingAndBusyPipesFail) {
    // No pipe of this name exists, so the connect fails within its limit of 1000000u.
    client_t missing("korvi-ktp://" + unique_name("missing"));
    EXPECT_EQ(transport_connect(missing.transport, TRANSPORT_MODE_DEVICE_DATA, 1000000u),
              TRANSPORT_ERROR_CONNECTION_FAILED);

    // One instance, taken by another client: the four attempts end in 4.
    const std::string name = unique_name("busy");
    const std::string path = "\\\\.\\pipe\\" + name;
    // One instance only. The CreateFileA below takes it, so every attempt by the transport finds
    // the pipe busy.
    HANDLE server =
        CreateNamedPipeA(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE taker = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(taker, INVALID_HANDLE_VALUE);
    client_t busy("korvi-fcsp://" + name);
    EXPECT_EQ(transport_connect(busy.transport, TRANSPORT_MODE_SERVICES_COMMANDS, 1000000u),
              TRANSPORT_ERROR_CONNECTION_FAILED);
    CloseHandle(taker);
    CloseHandle(server);
}

TEST(TransportPipeWin, ServerThatNeverConnectsBackFails) {
    // A raw server that reads the handshake but never opens the client's pipe.
    const std::string name = unique_name("silent");
    const std::string path = "\\\\.\\pipe\\" + name;
    HANDLE server =
        CreateNamedPipeA(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    client_t client("korvi-fcsp://" + name);
    // The connect must take at least 2.9 s before failing, even with a limit of 1000000u.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transport_connect(client.transport, TRANSPORT_MODE_SERVICES_COMMANDS, 1000000u),
              TRANSPORT_ERROR_CONNECTION_FAILED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
    CloseHandle(server);
}

TEST(TransportPipeWin, CancelEndsTheWaitAndPeerCloseEndsTheConnection) {
    const std::string name = unique_name("cancel");
    service_t service("korvi-fcsp://" + name);
    ASSERT_TRUE(service.ok());
    client_t client("korvi-fcsp://" + name);
    ASSERT_EQ(transport_connect(client.transport, TRANSPORT_MODE_SERVICES_COMMANDS, 5000000u),
              TRANSPORT_ERROR_NO_ERROR);
    // Three rounds show that cancelling can be repeated. In each, an infinite wait ends with no
    // error and ready 0, the index of the only transport passed, and a receive then yields size 0.
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> result{-1};
        int ready = -1;
        // The 20 ms sleep lets the wait start before the cancel. A cancel that came first would be
        // kept for this wait anyway.
        std::thread waiter([&] { result = transport_wait(&client.transport, 1, TRANSPORT_TIMEOUT_INFINITE, &ready); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(transport_cancel_wait(client.transport), TRANSPORT_ERROR_NO_ERROR);
        waiter.join();
        EXPECT_EQ(result.load(), TRANSPORT_ERROR_NO_ERROR);
        EXPECT_EQ(ready, 0);
        uint64_t size = 0;
        void* data = nullptr;
        EXPECT_EQ(transport_receive(client.transport, &size, &data, nullptr), TRANSPORT_ERROR_NO_ERROR);
        EXPECT_EQ(size, 0u);
    }
    // A cancel given while no wait runs is kept for the next wait.
    EXPECT_EQ(transport_cancel_wait(client.transport), TRANSPORT_ERROR_NO_ERROR);
    // The kept cancel ends this wait at once. The next wait times out, so one wait uses up one
    // cancel.
    EXPECT_EQ(client.transport->wait(5000000u), TRANSPORT_ERROR_NO_ERROR);
    EXPECT_EQ(client.transport->wait(20000u), TRANSPORT_ERROR_TIMED_OUT);

    // The service drops this client. The loop then waits and receives until the receive reports
    // the closed connection.
    service.drop(transport_get_client_id(client.transport));
    transport_error_t error = TRANSPORT_ERROR_NO_ERROR;
    EXPECT_TRUE(eventually([&] {
        transport_wait(&client.transport, 1, 50000u, nullptr);
        uint64_t size = 0;
        void* data = nullptr;
        error = transport_receive(client.transport, &size, &data, nullptr);
        return error != TRANSPORT_ERROR_NO_ERROR;
    }));
    EXPECT_EQ(error, TRANSPORT_ERROR_CONNECTION_FAILED);
}

TEST(TransportPipeWin, DisconnectWithAReadPendingLeavesNothingBehind) {
    const std::string name = unique_name("stress");
    service_t service("korvi-fcsp://" + name);
    ASSERT_TRUE(service.ok());
    client_t client("korvi-fcsp://" + name);
    // 100 connect, send and disconnect rounds on one client transport and its storage.
    for (int round = 0; round < 100; ++round) {
        // Beside other test programs on a loaded machine a connect here has
        // failed at once now and then (at a random round; never with this test
        // alone), for a reason not found yet. What this test checks is what a
        // disconnect leaves behind: the connect is tried again, and the
        // transport's lines are printed so that the next such failure says why.
        bool first = true;
        ASSERT_TRUE(eventually([&] {
            if (transport_connect(client.transport, TRANSPORT_MODE_SERVICES_COMMANDS, 5000000u) ==
                TRANSPORT_ERROR_NO_ERROR)
                return true;
            if (first) {
                std::lock_guard<std::mutex> lock(client.log.mutex);
                for (const std::string& line : client.log.lines)
                    printf("connect failed in round %d: %s\n", round, line.c_str());
            }
            first = false;
            return false;
        })) << round;
        // The read is posted into the caller's storage; disconnect must end it.
        ASSERT_EQ(transport_send(client.transport, "x", 1, -1), TRANSPORT_ERROR_NO_ERROR);
        EXPECT_EQ(transport_disconnect(client.transport), TRANSPORT_ERROR_NO_ERROR);
        // Fills the last 2 × 8192 = 16,384 bytes of the client's storage with 0xEE after each
        // disconnect, so the next round's connect starts from storage the previous connection did
        // not leave behind.
        memset(client.storage.bytes + sizeof(client.storage.bytes) - 2 * 8192, 0xEE, 2 * 8192);
    }
    // The service must see all 100 clients leave.
    EXPECT_TRUE(eventually([&] { return service.disconnected() >= 100; }));
}

}  // namespace
