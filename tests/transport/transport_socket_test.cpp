// Socket transports against raw loopback peers: TCP and UDP to the fixed
// device ports, local stream sockets with both handshakes, closing peers,
// large sends and a peer that never reads.
#include "transport.h"
#include "transport_socket_posix.h"
#include "transport_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using namespace transport_test;

namespace {

// The UDP tests build their URLs with this same scheme, so the tests expect the mode given to
// connect, not the URL, to choose between a stream socket and a datagram socket and to choose the
// port.
std::string tcp_url(const char* address) { return std::string("vam-tcp://") + address; }

// Builds a repeatable byte pattern where byte i is (i*131 + seed*7 + i/512) & 0xff. For example,
// length 3 with seed 1 gives 7, 138 and 13 (269 & 0xff). Without the i>>9 term the pattern would
// repeat every 256 bytes, so a lost, doubled or reordered 4096-byte piece could still compare
// equal.
std::string pattern(size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>((i * 131u + seed * 7u + (i >> 9)) & 0xff);
    }
    return bytes;
}

// A transport connected on the data channel to a raw listener at the device
// port of `address`, with the accepted peer; everything is closed at the end.
struct tcp_connection_t {
    // Holds the transport itself; it must outlive t, which release() tears down in the destructor.
    storage_t storage;
    log_capture_t log;
    // A value of -1 means not opened; close_fd skips negative values, so the destructor can close
    // every field whatever step open() stopped at.
    int listener = -1;
    int peer = -1;
    transport_t* t = nullptr;

    // False (with the test failed) when any step fails.
    bool open(const char* address, uint64_t connect_timeout_us = 1000000) {
        // 4455 is the port that the data mode connects to, as the mode table in
        // ModesSelectTheirPorts shows.
        listener = tcp_listen(address, 4455);
        EXPECT_GE(listener, 0);
        if (listener < 0) return false;
        // connect_transport records its own gtest failure, so this only reports it upward.
        t = connect_transport(storage, tcp_url(address), TRANSPORT_MODE_DEVICE_DATA, connect_timeout_us, log);
        if (t == nullptr) return false;
        // A TCP connect completes from the listen backlog before accept is called, so accepting
        // after the transport has connected does not deadlock.
        peer = accept_within(listener, 5000);
        EXPECT_GE(peer, 0);
        return peer >= 0;
    }

    // Runs on every exit, including an ASSERT that leaves the test early, so no descriptor or
    // transport outlives a failed test.
    ~tcp_connection_t() {
        if (t != nullptr) release(t);
        close_fd(peer);
        close_fd(listener);
    }
};

TEST(TransportTcp, ExchangesDataWithAListener) {
    tcp_connection_t c;
    ASSERT_TRUE(c.open(address::kTcpExchange, 2000000));
    transport_t* t = c.t;
    const int peer = c.peer;
    log_capture_t& log = c.log;
    // A network connection reports client id 0. The local one-byte handshake reports -1, and the
    // process id handshake reports the id the service sent back.
    EXPECT_EQ(0, transport_get_client_id(t));

    // Nothing pending: no data, no error.
    uint64_t length = 7;
    // These sentinels (7 and a non-null pointer) show that receive overwrites both outputs with 0
    // and null when nothing is pending.
    void* data = &length;
    int client = 42;
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_receive(t, &length, &data, &client));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(42, client);  // the connecting side leaves the client out alone

    const char one = 'x';
    // A single byte shows that small sends are passed on without waiting to fill a buffer.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_send(t, &one, 1, -1));
    char got = 0;
    EXPECT_EQ(1u, read_exact(peer, &got, 1, 5000));
    EXPECT_EQ('x', got);

    ASSERT_TRUE(write_all(peer, "hello", 5));
    EXPECT_EQ("hello", receive_bytes(t, 5, 5000));
    // A clean exchange writes no log lines at all.
    EXPECT_EQ(0u, log.count());
}

TEST(TransportTcp, ClosedPortFailsAndLeavesTheTransportDisconnected) {
    storage_t storage;
    log_capture_t log;
    transport_t* t = nullptr;
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR,
              transport_create(&t, storage.bytes, sizeof(storage.bytes), tcp_url(address::kTcpClosedPort).c_str(),
                               log_capture_t::callback, &log));
    // A zero time-out makes a single attempt, and two seconds allows retries. A refused port fails
    // the same way in both cases.
    for (uint64_t timeout : {static_cast<uint64_t>(0), static_cast<uint64_t>(2000000)}) {
        log.clear();
        EXPECT_EQ(TRANSPORT_ERROR_INTERNAL, transport_connect(t, TRANSPORT_MODE_DEVICE_DATA, timeout)) << timeout;
        // The inner failure and the outer one.
        ASSERT_GE(log.count(), 2u);
        // The last line is the outer failure, which names the connect method in quotes.
        EXPECT_NE(std::string::npos, log.lines().back().find("\"transport_socket_t::connect\""));
        const char byte = 0;
        // After a failed connect the transport counts as disconnected, so send reports
        // CONNECTION_FAILED rather than INTERNAL.
        EXPECT_EQ(TRANSPORT_ERROR_CONNECTION_FAILED, transport_send(t, &byte, 1, -1));
    }
    release(t);
}

TEST(TransportTcp, ModesSelectTheirPorts) {
    struct {
        transport_mode_t mode;
        int port;
    } cases[] = {
        {TRANSPORT_MODE_DEVICE_DATA, 4455},
        {TRANSPORT_MODE_DEVICE_AUX, 4459},
        {TRANSPORT_MODE_RESEARCH_1, 4453},
        {TRANSPORT_MODE_RESEARCH_2, 4454},
    };
    for (const auto& c : cases) {
        // Each case binds a new listener to the same address. SO_REUSEADDR in tcp_listen lets this
        // work right after the previous case closed its listener.
        const int listener = tcp_listen(address::kModePorts, c.port);
        ASSERT_GE(listener, 0) << c.port;
        storage_t storage;
        log_capture_t log;
        transport_t* t = connect_transport(storage, tcp_url(address::kModePorts), c.mode, 2000000, log);
        ASSERT_NE(nullptr, t) << c.mode;
        const int peer = accept_within(listener, 5000);
        EXPECT_GE(peer, 0) << c.mode;
        // Network connections carry no handshake.
        ASSERT_TRUE(write_all(peer, "!", 1));
        EXPECT_EQ("!", receive_bytes(t, 1, 5000)) << c.mode;
        // Everything is closed inside the loop so the next case starts with no connection left
        // over.
        release(t);
        close_fd(peer);
        close_fd(listener);
    }
}

TEST(TransportUdp, ExchangesDatagramsAndAnEmptyOneIsNothingToRead) {
    // 4457 is the port the time-sync mode sends its datagrams to.
    const int peer = udp_bind(address::kUdpExchange, 4457);
    ASSERT_GE(peer, 0);
    storage_t storage;
    log_capture_t log;
    transport_t* t =
        connect_transport(storage, tcp_url(address::kUdpExchange), TRANSPORT_MODE_DEVICE_TIMESYNC, 100000, log);
    ASSERT_NE(nullptr, t);

    const std::string request = pattern(18, 1);
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_send(t, request.data(), request.size(), -1));
    ASSERT_TRUE(wait_readable(peer, 5000));
    char buffer[64];
    struct sockaddr_in from;
    socklen_t from_length = sizeof(from);
    // recvfrom records the transport's source address, which the peer needs in order to send
    // datagrams back.
    ssize_t got = recvfrom(peer, buffer, sizeof(buffer), 0, reinterpret_cast<struct sockaddr*>(&from), &from_length);
    // 18 bytes arrive as one datagram, not split up.
    ASSERT_EQ(18, got);
    EXPECT_EQ(request, std::string(buffer, 18));

    // An empty datagram: the transport wakes, reads nothing and stays connected.
    ASSERT_EQ(0, sendto(peer, buffer, 0, 0, reinterpret_cast<struct sockaddr*>(&from), from_length));
    transport_t* set[1] = {t};
    // An empty datagram still makes the socket readable, so the wait returns NO_ERROR instead of
    // timing out.
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 1, 5000000, nullptr));
    // The 9 shows that receive writes 0 for the empty datagram. A null client pointer is accepted.
    uint64_t length = 9;
    void* data = nullptr;
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_receive(t, &length, &data, nullptr));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(nullptr, data);

    ASSERT_EQ(3, sendto(peer, "abc", 3, 0, reinterpret_cast<struct sockaddr*>(&from), from_length));
    EXPECT_EQ("abc", receive_bytes(t, 3, 5000));
    // A send after the empty datagram still works, which shows that the empty datagram did not
    // disconnect the transport.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_send(t, "z", 1, -1));
    EXPECT_TRUE(wait_readable(peer, 5000));
    EXPECT_EQ(0u, log.count());
    release(t);
    close_fd(peer);
}

TEST(TransportUdp, LargeSendGoesOutInPiecesOf4096) {
    const int peer = udp_bind(address::kUdpPieces, 4457);
    ASSERT_GE(peer, 0);
    // A 1 MiB receive buffer stops the kernel from dropping one of the three datagrams before the
    // test reads it.
    int big = 1 << 20;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    storage_t storage;
    log_capture_t log;
    transport_t* t =
        connect_transport(storage, tcp_url(address::kUdpPieces), TRANSPORT_MODE_DEVICE_TIMESYNC, 100000, log);
    ASSERT_NE(nullptr, t);
    const std::string message = pattern(10000, 2);
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_send(t, message.data(), message.size(), -1));
    std::string joined;
    // 10000 bytes split into 4096 + 4096 + 1808, in that order, one datagram each.
    for (size_t expected : {4096u, 4096u, 1808u}) {
        ASSERT_TRUE(wait_readable(peer, 5000));
        char buffer[8192];
        ssize_t got = recv(peer, buffer, sizeof(buffer), 0);
        EXPECT_EQ(static_cast<ssize_t>(expected), got);
        // A failed recv returns -1, which would become a huge size_t, so only positive counts are
        // appended.
        joined.append(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    }
    EXPECT_EQ(message, joined);
    release(t);
    close_fd(peer);
}

// Each case expects the low byte of the mode: 0x1234 gives 0x34, and the time-sync mode gives
// 0x03.
TEST(TransportLocal, OneByteHandshakeSendsTheModesLowByteAndPauses) {
    struct {
        transport_mode_t mode;
        unsigned char byte;
    } cases[] = {
        {TRANSPORT_MODE_DEVICE_DATA, 0x01},
        {TRANSPORT_MODE_DEVICE_TIMESYNC, 0x03},
        {static_cast<transport_mode_t>(0x1234), 0x34},
    };
    for (const auto& c : cases) {
        // local_name adds the process id, so a test run in parallel in another process cannot bind
        // the same abstract name.
        const std::string name = local_name("one-byte");
        const int server = local_listen(name);
        ASSERT_GE(server, 0);
        storage_t storage;
        log_capture_t log;
        const uint64_t start = now_us();
        // The korvi-ktp scheme is the local stream with the one-byte handshake.
        transport_t* t = connect_transport(storage, "korvi-ktp://" + name, c.mode, 1000000, log);
        ASSERT_NE(nullptr, t);
        // Connect returns only after the handshake pause. The 10 ms slack covers clock
        // granularity.
        EXPECT_GE(now_us() - start, TRANSPORT_SOCKET_BYTE_HANDSHAKE_PAUSE_US - 10000);
        EXPECT_EQ(-1, transport_get_client_id(t));
        const int peer = accept_within(server, 5000);
        ASSERT_GE(peer, 0);
        unsigned char hello[2] = {0, 0};
        // Asking for two bytes but getting one within 200 ms shows that the handshake sends
        // nothing after its single byte.
        EXPECT_EQ(1u, read_exact(peer, hello, 2, 200));  // exactly one byte
        EXPECT_EQ(c.byte, hello[0]) << c.mode;

        ASSERT_TRUE(write_all(peer, "data", 4));
        EXPECT_EQ("data", receive_bytes(t, 4, 5000));
        release(t);
        close_fd(peer);
        close_fd(server);
    }
}

// A service that answers the mode + process id hello with a client id, in the
// pieces given.
struct id_server_t {
    int32_t mode = 0;
    int32_t pid = 0;
    size_t hello_bytes = 0;
};

TEST(TransportLocal, ProcessIdHandshakeReadsTheClientIdEvenInPieces) {
    struct {
        transport_mode_t mode;
        int32_t id;
        std::vector<size_t> pieces;
    } cases[] = {
        {TRANSPORT_MODE_SERVICES_COMMANDS, 77, {4}},
        {TRANSPORT_MODE_SERVICES_SUBSCRIPTIONS, 78, {1, 3}},
        {TRANSPORT_MODE_RESEARCH_1, -5, {2, 2}},
        {TRANSPORT_MODE_RESEARCH_2, 0x12345678, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        const std::string name = local_name("pid-handshake");
        const int server = local_listen(name);
        ASSERT_GE(server, 0);
        id_server_t seen;
        // The service accepts one client, reads the 8-byte hello (mode, then pid, in host byte
        // order), and writes the 4-byte id in the listed pieces with 30 ms gaps. This forces the
        // client to put the id together from partial reads; for example, {1, 3} sends one byte and
        // then three.
        std::thread service([&] {
            const int peer = accept_within(server, 5000);
            unsigned char hello[8];
            seen.hello_bytes = read_exact(peer, hello, 8, 5000);
            memcpy(&seen.mode, hello, 4);
            memcpy(&seen.pid, hello + 4, 4);
            unsigned char reply[4];
            // The id goes out in host byte order, the same order memcpy uses to read the mode and
            // pid.
            memcpy(reply, &c.id, 4);
            size_t offset = 0;
            for (size_t piece : c.pieces) {
                write_all(peer, reply + offset, piece);
                offset += piece;
                sleep_ms(30);
            }
            // Keep the connection until the client has checked it.
            char drain[8];
            // The single byte the service waits for is the "!" the client sends once it has
            // checked its id. If connect failed, this read simply times out after five seconds.
            read_exact(peer, drain, 1, 5000);
            close_fd(peer);
        });
        storage_t storage;
        log_capture_t log;
        transport_t* t = connect_transport(storage, "korvi-fcsp://" + name, c.mode, 1000000, log);
        EXPECT_NE(nullptr, t) << c.mode;
        if (t != nullptr) {
            EXPECT_EQ(c.id, transport_get_client_id(t)) << c.mode;
            transport_send(t, "!", 1, -1);
        }
        // join() must come before the checks of seen, because the thread writes it.
        service.join();
        EXPECT_EQ(8u, seen.hello_bytes);
        EXPECT_EQ(static_cast<int32_t>(c.mode), seen.mode);
        EXPECT_EQ(static_cast<int32_t>(getpid()), seen.pid);
        // release() accepts nullptr, so a failed connect still reaches the rest of the cleanup.
        release(t);
        close_fd(server);
    }
}

TEST(TransportLocal, ProcessIdHandshakeFailures) {
    enum behaviour_t {
        kSilent,
        kShortThenClose,
        kCloseAtOnce
    };
    struct {
        const char* what;
        behaviour_t behaviour;
        transport_error_t expected;
    } cases[] = {
        {"peer never answers", kSilent, TRANSPORT_ERROR_TIMED_OUT},
        {"two bytes, then closed", kShortThenClose, TRANSPORT_ERROR_INTERNAL},
        {"closed without an answer", kCloseAtOnce, TRANSPORT_ERROR_INTERNAL},
    };
    for (const auto& c : cases) {
        const std::string name = local_name("pid-failure");
        const int server = local_listen(name);
        ASSERT_GE(server, 0);
        // The thread sets this to -1 when it closes the socket itself, so the close_fd below only
        // closes the socket in the silent case.
        int peer = -1;
        std::thread service([&] {
            peer = accept_within(server, 5000);
            // Take the hello first, so that the client's send cannot be what fails.
            char hello[8];
            read_exact(peer, hello, sizeof(hello), 5000);
            if (c.behaviour == kShortThenClose) {
                write_all(peer, "\x01\x02", 2);
                // The pause lets the client read the two partial id bytes before the close
                // arrives, so both a short read and end of stream are exercised.
                sleep_ms(20);
            }
            // The silent peer keeps the connection open, so the client can only fail by running
            // out of time.
            if (c.behaviour != kSilent) {
                close_fd(peer);
                peer = -1;
            }
        });
        storage_t storage;
        log_capture_t log;
        transport_t* t = nullptr;
        ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR,
                  transport_create(&t, storage.bytes, sizeof(storage.bytes), ("korvi-fcsp://" + name).c_str(),
                                   log_capture_t::callback, &log));
        const uint64_t start = now_us();
        // The connect time-out is one second, yet the silent case gives up on the handshake's own
        // time-out, which the elapsed check below measures.
        EXPECT_EQ(c.expected, transport_connect(t, TRANSPORT_MODE_SERVICES_COMMANDS, 1000000)) << c.what;
        if (c.behaviour == kSilent) {
            EXPECT_GE(now_us() - start, TRANSPORT_SOCKET_HANDSHAKE_TIMEOUT_US - 10000) << c.what;
        }
        // Every failure kind leaves at least one log line.
        EXPECT_GE(log.count(), 1u) << c.what;
        // The thread writes peer, so it is read only after join().
        service.join();
        release(t);
        close_fd(peer);
        close_fd(server);
    }
}

TEST(TransportLocal, EndpointNotListeningIsRetriedOnItsSchedule) {
    const std::string name = local_name("nobody");
    storage_t storage;
    log_capture_t log;
    transport_t* t = nullptr;
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR,
              transport_create(&t, storage.bytes, sizeof(storage.bytes), ("korvi-ktp://" + name).c_str(),
                               log_capture_t::callback, &log));
    // Eleven attempts a tenth of the time-out apart: at least ten pauses.
    uint64_t start = now_us();
    // With 100 ms the retries are 10 ms apart, so eleven attempts take at least about 100 ms. The
    // check allows 5 ms of slack.
    EXPECT_EQ(TRANSPORT_ERROR_INTERNAL, transport_connect(t, TRANSPORT_MODE_DEVICE_DATA, 100000));
    EXPECT_GE(now_us() - start, 100000u - 5000u);
    // Without a time-out there is one attempt.
    EXPECT_EQ(TRANSPORT_ERROR_INTERNAL, transport_connect(t, TRANSPORT_MODE_DEVICE_DATA, 0));
    // The two failed connects together leave at least four lines.
    EXPECT_GE(log.count(), 4u);
    release(t);
}

TEST(TransportLocal, EndpointAppearingDuringTheRetriesIsReached) {
    const std::string name = local_name("late");
    int server = -1;
    std::thread late([&] {
        // The listener appears after about 150 ms, between the first attempt and the one 300 ms
        // later.
        sleep_ms(150);
        server = local_listen(name);
    });
    storage_t storage;
    log_capture_t log;
    // Retries 300 ms apart for three seconds; the endpoint appears after about 150 ms.
    transport_t* t = connect_transport(storage, "korvi-ktp://" + name, TRANSPORT_MODE_DEVICE_DATA, 3000000, log);
    // join() comes before server is read, because the thread writes it.
    late.join();
    EXPECT_NE(nullptr, t);
    release(t);
    // The connection is never accepted. The one-byte hello just waits in the socket buffer, and
    // closing the listener drops it.
    close_fd(server);
}

TEST(TransportLocal, NameLengthLimit) {
    // 107 characters fit the abstract address; 108 do not.
    for (size_t length : {107u, 108u}) {
        std::string name = local_name("long");
        // Pads the name to exactly 107 or 108 characters. local_name is always shorter than 107.
        name += std::string(length - name.size(), 'n');
        storage_t storage;
        log_capture_t log;
        transport_t* t = nullptr;
        ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR,
                  transport_create(&t, storage.bytes, sizeof(storage.bytes), ("korvi-ktp://" + name).c_str(),
                                   log_capture_t::callback, &log));
        if (length == 107) {
            // local_listen allows at most sun_path minus one byte, since the first byte is the
            // zero that marks an abstract name.
            const int server = local_listen(name);
            ASSERT_GE(server, 0);
            EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_connect(t, TRANSPORT_MODE_DEVICE_DATA, 100000));
            const int peer = accept_within(server, 5000);
            EXPECT_GE(peer, 0);
            close_fd(peer);
            close_fd(server);
        } else {
            // The 108-character case makes no listener, because local_listen would refuse it too.
            // The transport must reject the name itself.
            EXPECT_EQ(TRANSPORT_ERROR_INTERNAL, transport_connect(t, TRANSPORT_MODE_DEVICE_DATA, 100000));
        }
        release(t);
    }
}

TEST(TransportSocket, PeerThatClosesIsReportedAndDisconnects) {
    struct {
        const char* what;
        bool local;
    } cases[] = {{"tcp", false}, {"local", true}};
    for (const auto& c : cases) {
        // The name is only used in the local case.
        const std::string name = local_name("closes");
        const int listener = c.local ? local_listen(name) : tcp_listen(address::kTcpPeerCloses, 4455);
        ASSERT_GE(listener, 0);
        storage_t storage;
        log_capture_t log;
        transport_t* t = connect_transport(storage, c.local ? "korvi-ktp://" + name : tcp_url(address::kTcpPeerCloses),
                                           TRANSPORT_MODE_DEVICE_DATA, 1000000, log);
        ASSERT_NE(nullptr, t);
        const int peer = accept_within(listener, 5000);
        ASSERT_GE(peer, 0);
        if (c.local) {
            // Take the hello, as a service does: closing with unread data would reset the connection.
            char hello;
            ASSERT_EQ(1u, read_exact(peer, &hello, 1, 5000));
        }
        ASSERT_TRUE(write_all(peer, "last", 4));
        // The data is written before the close, so the transport must deliver "last" before it
        // reports the end of stream.
        close_fd(peer);

        EXPECT_EQ("last", receive_bytes(t, 4, 5000)) << c.what;
        transport_t* set[1] = {t};
        // The end of stream makes the transport readable, so the wait succeeds, and the receive
        // after it reports the closed connection.
        ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 1, 5000000, nullptr)) << c.what;
        uint64_t length = 0;
        void* data = nullptr;
        EXPECT_EQ(TRANSPORT_ERROR_CONNECTION_FAILED, transport_receive(t, &length, &data, nullptr)) << c.what;
        // Disconnected: the owner's next step is to connect again.
        EXPECT_EQ(TRANSPORT_ERROR_CONNECTION_FAILED, transport_send(t, "x", 1, -1)) << c.what;
        // A wait on a disconnected transport fails with INTERNAL instead of sleeping for its
        // time-out.
        EXPECT_EQ(TRANSPORT_ERROR_INTERNAL, transport_wait(set, 1, 1000, nullptr)) << c.what;
        release(t);
        close_fd(listener);
    }
}

TEST(TransportSocket, ConnectsAgainAfterDisconnect) {
    const int listener = tcp_listen(address::kTcpReconnect, 4455);
    ASSERT_GE(listener, 0);
    storage_t storage;
    log_capture_t log;
    transport_t* t =
        connect_transport(storage, tcp_url(address::kTcpReconnect), TRANSPORT_MODE_DEVICE_DATA, 1000000, log);
    ASSERT_NE(nullptr, t);
    // Round 0 disconnects explicitly before connecting again. Rounds 1 and 2 connect over a live
    // connection. Each round accepts the connection made by the previous connect, and the final
    // one is left in the backlog until the listener closes.
    for (int round = 0; round < 3; ++round) {
        const int peer = accept_within(listener, 5000);
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(write_all(peer, "r", 1));
        EXPECT_EQ("r", receive_bytes(t, 1, 5000));
        close_fd(peer);
        if (round == 0) {
            EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_disconnect(t));
        }
        // A connect over a live connection replaces it.
        EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_connect(t, TRANSPORT_MODE_DEVICE_DATA, 1000000));
    }
    release(t);
    close_fd(listener);
}

TEST(TransportSocket, LargeSendArrivesWhole) {
    tcp_connection_t c;
    ASSERT_TRUE(c.open(address::kTcpLargeSend));
    transport_t* t = c.t;
    const int peer = c.peer;
    const std::string message = pattern(8u << 20, 3);
    std::string received(message.size(), '\0');
    size_t got = 0;
    // Without a concurrent reader, 8 MiB would fill the kernel buffers and the send would stall,
    // so a separate thread drains the peer.
    std::thread reader([&] { got = read_exact(peer, &received[0], received.size(), 60000); });
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_send(t, message.data(), message.size(), -1));
    reader.join();
    EXPECT_EQ(message.size(), got);
    // EXPECT_TRUE on == avoids gtest printing 8 MiB of both strings if they differ.
    EXPECT_TRUE(message == received);
}

TEST(TransportSocket, SendToAPeerThatNeverReadsGivesUp) {
    tcp_connection_t c;
    ASSERT_TRUE(c.open(address::kTcpFullSocket));
    transport_t* t = c.t;
    log_capture_t& log = c.log;
    // Far more than the kernel buffers hold; the peer keeps the connection but reads nothing.
    const std::string message = pattern(64u << 20, 4);
    const uint64_t start = now_us();
    EXPECT_EQ(TRANSPORT_ERROR_CONNECTION_FAILED, transport_send(t, message.data(), message.size(), -1));
    // The send gives up only after its deadline, minus 10 ms of slack.
    EXPECT_GE(now_us() - start, TRANSPORT_SOCKET_SEND_DEADLINE_US - 10000);
    bool timed_out_logged = false;
    // The returned error is CONNECTION_FAILED, but the cause is logged as a time-out.
    for (const std::string& line : log.lines()) {
        timed_out_logged |= line.find("TRANSPORT_ERROR_TIMED_OUT") != std::string::npos;
    }
    EXPECT_TRUE(timed_out_logged);
    // Part of the message went out: the stream cannot be kept in step, so it was dropped.
    EXPECT_EQ(TRANSPORT_ERROR_CONNECTION_FAILED, transport_send(t, "x", 1, -1));
}

TEST(TransportSocket, SendToAClosedPeerFailsWithoutAProcessSignal) {
    tcp_connection_t c;
    ASSERT_TRUE(c.open(address::kTcpSendAfterClose));
    transport_t* t = c.t;
    // After the peer closes, the next segment the transport sends draws a reset from the peer's
    // side.
    close_fd(c.peer);
    c.peer = -1;
    // The first sends may still be accepted before the reset comes back.
    transport_error_t error = TRANSPORT_ERROR_NO_ERROR;
    // Up to 100 sends 5 ms apart give the reset time to come back. SIGPIPE's default action ends
    // the process, so reaching the check shows that no signal was raised.
    for (int i = 0; i < 100 && error == TRANSPORT_ERROR_NO_ERROR; ++i) {
        error = transport_send(t, "data", 4, -1);
        sleep_ms(5);
    }
    EXPECT_NE(TRANSPORT_ERROR_NO_ERROR, error);
}

TEST(TransportSocket, CancelWakesItsOwnWaitOnce) {
    tcp_connection_t c;
    ASSERT_TRUE(c.open(address::kTcpCancelOwnWait));
    transport_t* t = c.t;
    const int peer = c.peer;
    log_capture_t& log = c.log;

    // Twice before the wait: one wake-up.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(t));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(t));
    // The member wait on transport_t is called directly, for this one transport only.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, t->wait(5000000));
    EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, t->wait(20000));

    // From another thread during the wait.
    transport_error_t result = TRANSPORT_ERROR_INTERNAL;
    std::thread waiter([&] { result = t->wait(30000000); });
    // Even if the cancel lands before the thread starts waiting, the pending wake-up still ends
    // the wait with NO_ERROR, as the first part shows.
    sleep_ms(50);
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(t));
    waiter.join();
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, result);
    // The wake-up was used up by the waiter, so a fresh wait times out.
    EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, t->wait(20000));

    // Still connected.
    ASSERT_TRUE(write_all(peer, "ok", 2));
    EXPECT_EQ("ok", receive_bytes(t, 2, 5000));
    EXPECT_EQ(0u, log.count());
}

TEST(TransportSocket, DisconnectSendClosesOnlyTheSendingDirection) {
    tcp_connection_t c;
    ASSERT_TRUE(c.open(address::kTcpDisconnectSend));
    transport_t* t = c.t;
    const int peer = c.peer;
    // A half-close: the peer reads end of stream, while the transport can still receive.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_disconnect_send(t));
    char byte;
    ASSERT_TRUE(wait_readable(peer, 5000));
    EXPECT_EQ(0, recv(peer, &byte, 1, 0));  // end of stream
    ASSERT_TRUE(write_all(peer, "still", 5));
    EXPECT_EQ("still", receive_bytes(t, 5, 5000));
}

}  // namespace
