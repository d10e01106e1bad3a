// The Windows TCP transport against Winsock peers on 127.0.7.x.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "transport.h"
#include "transport_pipe_win.h"
#include "transport_tcp_win.h"
#include "win_test_support.h"

using namespace win_test;

namespace {

struct tcp_fixture : ::testing::Test {
    storage_t storage;
    log_t log;
    transport_t* transport = nullptr;

    // Builds the transport inside the fixture's own storage, with the fixture's log as callback
    // target, and stores the handle in transport for TearDown.
    transport_error_t make(const char* url) {
        return transport_create(&transport, storage.bytes, sizeof(storage.bytes), url, log_t::callback, &log);
    }
    // Disconnects before destroying. Tests that destroy the transport themselves set it to nullptr
    // so this does not destroy it twice.
    void TearDown() override {
        if (transport != nullptr) {
            transport_disconnect(transport);
            transport_destroy(transport);
        }
    }
    // Receives until `length` bytes arrived or the connection ends.
    std::string receive_bytes(size_t length, size_t* largest = nullptr) {
        std::string got;
        // Stops early when a wait or receive fails, for example after the peer closes, so the
        // result can be shorter than length; callers compare it with what they expect.
        while (got.size() < length) {
            // Passes the address of the single transport pointer as a one-element array and waits
            // up to 10,000,000 µs for data.
            if (transport_wait(&transport, 1, 10000000u, nullptr) != TRANSPORT_ERROR_NO_ERROR) {
                break;
            }
            uint64_t size = 0;
            void* data = nullptr;
            if (transport_receive(transport, &size, &data, nullptr) != TRANSPORT_ERROR_NO_ERROR) {
                break;
            }
            // Records the biggest single receive so a test can check the per-receive cap.
            if (largest != nullptr && size > *largest) {
                *largest = static_cast<size_t>(size);
            }
            got.append(static_cast<const char*>(data), static_cast<size_t>(size));
        }
        return got;
    }
};

// A TCP scheme needs exactly sizeof(transport_tcp_t) bytes; one byte less gives BUFFER_TOO_SMALL.
// Pipe schemes need the struct plus TRANSPORT_PIPE_AREA_MIN, and one byte less gives
// INVALID_PARAMETER instead. An unknown scheme fails even with the full TRANSPORT_STORAGE_SIZE.
TEST(TransportCreateWin, StorageSizesByScheme) {
    const size_t tcp = sizeof(transport_tcp_t);
    const size_t pipe = sizeof(transport_pipe_t) + TRANSPORT_PIPE_AREA_MIN;
    const struct {
        const char* url;
        size_t size;
        transport_error_t expected;
    } cases[] = {
        {"vam-tcp://127.0.7.1", tcp - 1, TRANSPORT_ERROR_BUFFER_TOO_SMALL},
        {"vam-tcp://127.0.7.1", tcp, TRANSPORT_ERROR_NO_ERROR},
        {"knrp-tcp://127.0.7.1", tcp, TRANSPORT_ERROR_NO_ERROR},
        {"korvi-fcsp://rovidurevozadivo", pipe - 1, TRANSPORT_ERROR_INVALID_PARAMETER},
        {"korvi-fcsp://rovidurevozadivo", pipe, TRANSPORT_ERROR_NO_ERROR},
        {"korvi-ktp://device", pipe, TRANSPORT_ERROR_NO_ERROR},
        {"korvi-nrp://device", pipe, TRANSPORT_ERROR_NO_ERROR},
        {"ftp://127.0.7.1", TRANSPORT_STORAGE_SIZE, TRANSPORT_ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        storage_t storage;
        log_t log;
        transport_t* transport = nullptr;
        EXPECT_EQ(transport_create(&transport, storage.bytes, c.size, c.url, log_t::callback, &log), c.expected)
            << c.url << " " << c.size;
        // On success the type follows the scheme prefix: a URL starting with "korvi-" must give a
        // pipe transport, any other a TCP one. Every rejected case must have logged at least one
        // line.
        if (c.expected == TRANSPORT_ERROR_NO_ERROR) {
            ASSERT_NE(transport, nullptr);
            EXPECT_EQ(transport->get_type(),
                      strncmp(c.url, "korvi-", 6) == 0 ? TRANSPORT_TYPE_PIPE : TRANSPORT_TYPE_TCP);
            transport_destroy(transport);
        } else {
            EXPECT_FALSE(log.lines.empty()) << c.url;
        }
    }
}

TEST_F(tcp_fixture, ExchangesWithALoopbackPeerAndTheHostFollowsTheLastSlash) {
    listener_t peer("127.0.7.1", 4455);
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(make("vam-tcp://ignored/127.0.7.1"), TRANSPORT_ERROR_NO_ERROR);
    ASSERT_EQ(transport_connect(transport, TRANSPORT_MODE_DEVICE_DATA, 5000000u), TRANSPORT_ERROR_NO_ERROR);
    // Accepting after connect works because the connection already sits in the listen backlog.
    SOCKET client = peer.accept_client();
    ASSERT_NE(client, INVALID_SOCKET);

    ASSERT_EQ(transport_send(transport, "hello", 5, -1), TRANSPORT_ERROR_NO_ERROR);
    char hello[5];
    ASSERT_TRUE(read_exactly(client, hello, 5));
    EXPECT_EQ(std::string(hello, 5), "hello");

    // A 6,000-byte burst comes in receives of at most 4,085 bytes.
    std::string burst(6000, '\0');
    for (size_t i = 0; i < burst.size(); ++i) {
        // i * 7 truncated to a char gives varied bytes: for example i = 37 gives 259, which stores
        // as 3.
        burst[i] = static_cast<char>(i * 7);
    }
    ASSERT_TRUE(write_all(client, burst.data(), burst.size()));
    size_t largest = 0;
    EXPECT_EQ(receive_bytes(burst.size(), &largest), burst);
    // No single receive may exceed 4,085 bytes, even though 6,000 bytes were written at once.
    EXPECT_LE(largest, 4085u);

    // The peer's close ends the connection with 4.
    closesocket(client);
    transport_error_t error = TRANSPORT_ERROR_NO_ERROR;
    // Each try waits up to 100,000 µs and then receives, until a receive reports an error instead
    // of NO_ERROR.
    ASSERT_TRUE(eventually([&] {
        uint64_t size = 0;
        void* data = nullptr;
        transport_wait(&transport, 1, 100000u, nullptr);
        error = transport_receive(transport, &size, &data, nullptr);
        return error != TRANSPORT_ERROR_NO_ERROR;
    }));
    EXPECT_EQ(error, TRANSPORT_ERROR_CONNECTION_FAILED);
}

// The socket announces data once and announces nothing more until it is
// read: a wait whose event was taken by an earlier wait (another thread's, in
// the tracker) must still return while data waits unread, or a request waits
// out its whole time-out with its response in the socket.
TEST_F(tcp_fixture, UnreadDataKeepsEveryWaitAwakeUntilItIsRead) {
    // Runs one scenario through transport_wait over a one-transport array and through the
    // transport's own wait member. Each uses its own address so the two listeners never share an
    // address and port.
    const struct {
        const char* name;
        const char* address;
        transport_error_t (*wait)(transport_t*, uint64_t);
    } waits[] = {
        {"several-transport wait", "127.0.7.20",
         [](transport_t* t, uint64_t us) { return transport_wait(&t, 1, us, nullptr); }},
        {"the transport's own wait", "127.0.7.21", [](transport_t* t, uint64_t us) { return t->wait(us); }},
    };
    for (const auto& w : waits) {
        SCOPED_TRACE(w.name);
        listener_t peer(w.address, 4455);
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(make((std::string("vam-tcp://") + w.address).c_str()), TRANSPORT_ERROR_NO_ERROR);
        ASSERT_EQ(transport_connect(transport, TRANSPORT_MODE_DEVICE_DATA, 5000000u), TRANSPORT_ERROR_NO_ERROR);
        SOCKET client = peer.accept_client();
        ASSERT_NE(client, INVALID_SOCKET);

        ASSERT_TRUE(write_all(client, "a", 1));
        // This wait consumes the socket's announcement of "a". No receive follows, so the data
        // stays unread.
        EXPECT_EQ(w.wait(transport, 10000000u), TRANSPORT_ERROR_NO_ERROR);
        // Nothing read: more data and more waits, each of which must return.
        ASSERT_TRUE(write_all(client, "b", 1));
        // Both later waits must return NO_ERROR although "a" and "b" still sit unread.
        EXPECT_EQ(w.wait(transport, 10000000u), TRANSPORT_ERROR_NO_ERROR);
        EXPECT_EQ(w.wait(transport, 10000000u), TRANSPORT_ERROR_NO_ERROR);

        std::string got;
        // The bytes may come in one receive or two, so receives repeat until both are in.
        ASSERT_TRUE(eventually([&] {
            uint64_t size = 0;
            void* data = nullptr;
            EXPECT_EQ(transport_receive(transport, &size, &data, nullptr), TRANSPORT_ERROR_NO_ERROR);
            got.append(static_cast<const char*>(data), static_cast<size_t>(size));
            return got.size() >= 2;
        }));
        EXPECT_EQ(got, "ab");
        // Read to the end: the next wait sleeps until the peer sends again.
        uint64_t size = 1;
        void* data = nullptr;
        EXPECT_EQ(transport_receive(transport, &size, &data, nullptr), TRANSPORT_ERROR_NO_ERROR);
        EXPECT_EQ(size, 0u);
        // With everything read, a 200,000 µs wait has nothing to report and must time out.
        EXPECT_EQ(w.wait(transport, 200000u), TRANSPORT_ERROR_TIMED_OUT);
        ASSERT_TRUE(write_all(client, "c", 1));
        EXPECT_EQ(w.wait(transport, 10000000u), TRANSPORT_ERROR_NO_ERROR);

        closesocket(client);
        transport_disconnect(transport);
        transport_destroy(transport);
        // Clears the handle so TearDown skips it and the next round's make can reuse the fixture's
        // storage.
        transport = nullptr;
    }
}

// An 8 MiB payload goes to a reader that takes at most 65,536 bytes per recv and sleeps 200 µs
// between reads. The socket buffers fill, so the send has to keep going until every byte is
// delivered.
TEST_F(tcp_fixture, LargeSendToASlowReaderArrivesWhole) {
    listener_t peer("127.0.7.2", 4455);
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(make("vam-tcp://127.0.7.2"), TRANSPORT_ERROR_NO_ERROR);
    ASSERT_EQ(transport_connect(transport, TRANSPORT_MODE_DEVICE_DATA, 5000000u), TRANSPORT_ERROR_NO_ERROR);
    SOCKET client = peer.accept_client();
    ASSERT_NE(client, INVALID_SOCKET);

    std::vector<unsigned char> payload(8u * 1024u * 1024u);
    for (size_t i = 0; i < payload.size(); ++i) {
        // (i * 131) >> 3 truncated to a byte gives a pattern that does not repeat every 256 bytes.
        payload[i] = static_cast<unsigned char>((i * 131u) >> 3);
    }
    std::vector<unsigned char> arrived(payload.size());
    std::atomic<bool> whole{false};
    std::thread reader([&] {
        size_t got = 0;
        while (got < arrived.size()) {
            int result = recv(client, reinterpret_cast<char*>(arrived.data() + got),
                              static_cast<int>(std::min<size_t>(65536, arrived.size() - got)), 0);
            // A close or error ends the reader early with whole still false.
            if (result <= 0) {
                return;
            }
            got += static_cast<size_t>(result);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        whole = true;
    });
    EXPECT_EQ(transport_send(transport, payload.data(), payload.size(), -1), TRANSPORT_ERROR_NO_ERROR);
    // Joined before the checks because arrived is written only by the reader thread.
    reader.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(arrived == payload);
    closesocket(client);
}

// The peer never reads a 256 MiB payload, so the send stalls once the socket buffers are full. It
// must fail with CONNECTION_FAILED, and not before TRANSPORT_TCP_SEND_DEADLINE_US, converted here
// to milliseconds, has passed.
TEST_F(tcp_fixture, PeerThatNeverReadsEndsTheSendAtTheDeadline) {
    listener_t peer("127.0.7.3", 4455);
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(make("vam-tcp://127.0.7.3"), TRANSPORT_ERROR_NO_ERROR);
    ASSERT_EQ(transport_connect(transport, TRANSPORT_MODE_DEVICE_DATA, 5000000u), TRANSPORT_ERROR_NO_ERROR);
    SOCKET client = peer.accept_client();
    ASSERT_NE(client, INVALID_SOCKET);
    std::vector<unsigned char> payload(256u * 1024u * 1024u, 0x5A);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transport_send(transport, payload.data(), payload.size(), -1), TRANSPORT_ERROR_CONNECTION_FAILED);
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(TRANSPORT_TCP_SEND_DEADLINE_US / 1000));
    // The stream can no longer be kept in step: the transport is disconnected.
    uint64_t size = 0;
    void* data = nullptr;
    // After the failed send, a receive reports the connection as failed.
    EXPECT_EQ(transport_receive(transport, &size, &data, nullptr), TRANSPORT_ERROR_CONNECTION_FAILED);
    closesocket(client);
}

// Uses the aux mode against a listener on port 4459. Three rounds check that a cancel can be
// repeated on the same transport.
TEST_F(tcp_fixture, CancelFromAnotherThreadEndsTheWait) {
    listener_t peer("127.0.7.4", 4459);
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(make("vam-tcp://127.0.7.4"), TRANSPORT_ERROR_NO_ERROR);
    ASSERT_EQ(transport_connect(transport, TRANSPORT_MODE_DEVICE_AUX, 5000000u), TRANSPORT_ERROR_NO_ERROR);
    SOCKET client = peer.accept_client();
    ASSERT_NE(client, INVALID_SOCKET);
    uint64_t size = 0;
    void* data = nullptr;

    for (int round = 0; round < 3; ++round) {
        std::atomic<int> result{-1};
        std::atomic<bool> started{false};
        std::thread waiter([&] {
            started = true;
            // An infinite wait, which only transport_cancel_wait can end here.
            result = transport->wait(TRANSPORT_TIMEOUT_INFINITE);
        });
        ASSERT_TRUE(eventually([&] { return started.load(); }));
        // The pause makes it likely that the waiter is already inside the wait when the cancel
        // arrives, since started is set just before the call.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(transport_cancel_wait(transport), TRANSPORT_ERROR_NO_ERROR);
        waiter.join();
        EXPECT_EQ(result.load(), TRANSPORT_ERROR_NO_ERROR);
        // A cancelled wait brings no data: the receive succeeds with size 0.
        EXPECT_EQ(transport_receive(transport, &size, &data, nullptr), TRANSPORT_ERROR_NO_ERROR);
        EXPECT_EQ(size, 0u);
    }
    // Without a cancel nothing is pending: the wait times out.
    EXPECT_EQ(transport->wait(20000u), TRANSPORT_ERROR_TIMED_OUT);
    closesocket(client);
}

// The peer expects two int32 values: the research mode and this process's id. It answers with a
// four-byte id sent as two 2-byte writes 100 ms apart. Connect must collect both pieces before it
// returns.
TEST_F(tcp_fixture, ResearchHandshakeReadsAClientIdThatComesInPieces) {
    listener_t peer("127.0.7.5", 4453);
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(make("knrp-tcp://127.0.7.5"), TRANSPORT_ERROR_NO_ERROR);
    std::atomic<bool> served{false};
    std::thread service([&] {
        SOCKET client = peer.accept_client();
        int32_t hello[2] = {0, 0};
        if (client == INVALID_SOCKET || !read_exactly(client, hello, sizeof(hello))) {
            return;
        }
        // served is true only when the hello carried TRANSPORT_MODE_RESEARCH_1 and the current
        // process id.
        served = hello[0] == TRANSPORT_MODE_RESEARCH_1 && hello[1] == static_cast<int32_t>(GetCurrentProcessId());
        const int32_t id = 0x01020304;
        write_all(client, &id, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        write_all(client, reinterpret_cast<const char*>(&id) + 2, 2);
        // Keeps the connection open briefly after the second piece before closing.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        closesocket(client);
    });
    EXPECT_EQ(transport_connect(transport, TRANSPORT_MODE_RESEARCH_1, 5000000u), TRANSPORT_ERROR_NO_ERROR);
    // Joined before reading served, which only the service thread writes.
    service.join();
    EXPECT_TRUE(served);
    // The id was written in host memory order, so getting 0x01020304 back means the transport read
    // the bytes in the same order.
    EXPECT_EQ(transport_get_client_id(transport), 0x01020304);
}

// The timesync mode talks over UDP. The peer is therefore a datagram socket, set up with its own
// WSAStartup, and its thread echoes the first datagram back to its sender.
TEST_F(tcp_fixture, DatagramModeExchangesWithAPeer) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET peer = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(peer, INVALID_SOCKET);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(4457);
    where.sin_addr.s_addr = htonl(0x7F000707);  // 127.0.7.7
    ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 0) << WSAGetLastError();
    std::thread echo([&] {
        char datagram[64];
        sockaddr_in from{};
        int from_length = sizeof(from);
        const int n = recvfrom(peer, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n > 0) {
            sendto(peer, datagram, n, 0, reinterpret_cast<sockaddr*>(&from), from_length);
        }
    });
    ASSERT_EQ(make("vam-tcp://127.0.7.7"), TRANSPORT_ERROR_NO_ERROR);
    // Connects with a 1,000,000 µs time-out.
    ASSERT_EQ(transport_connect(transport, TRANSPORT_MODE_DEVICE_TIMESYNC, 1000000u), TRANSPORT_ERROR_NO_ERROR);
    ASSERT_EQ(transport_send(transport, "tick", 4, -1), TRANSPORT_ERROR_NO_ERROR);
    EXPECT_EQ(receive_bytes(4), "tick");
    echo.join();
    closesocket(peer);
    WSACleanup();
}

TEST_F(tcp_fixture, RefusedAndUnknownConnectionsFail) {
    ASSERT_EQ(make("vam-tcp://127.0.7.6"), TRANSPORT_ERROR_NO_ERROR);
    EXPECT_NE(transport_connect(transport, TRANSPORT_MODE_DEVICE_DATA, 2000000u), TRANSPORT_ERROR_NO_ERROR);
    EXPECT_EQ(transport_connect(transport, static_cast<transport_mode_t>(77), 1000u),
              TRANSPORT_ERROR_INVALID_PARAMETER);
    // Destroyed and cleared by hand so the next make can reuse the fixture's storage.
    transport_destroy(transport);
    transport = nullptr;
    // A URL with an empty host still creates, but connecting it gives INVALID_PARAMETER.
    ASSERT_EQ(make("vam-tcp://"), TRANSPORT_ERROR_NO_ERROR);
    EXPECT_EQ(transport_connect(transport, TRANSPORT_MODE_DEVICE_DATA, 1000u), TRANSPORT_ERROR_INVALID_PARAMETER);
}

}  // namespace
