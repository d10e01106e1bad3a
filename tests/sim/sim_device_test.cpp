// Checks of the simulated eye tracker itself, with plain sockets as the
// client, so that the tracker tests can trust their peer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

#include "sim_device.h"

namespace {

// Port 4457 gets a datagram socket, the one the time synchronisation tests use. Connecting it
// fixes the peer, so plain write and read work on it. A connect failure returns -1.
int connect_tcp(const char* address, int port) {
    const int fd = socket(AF_INET, port == 4457 ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int connect_local(const std::string& name, uint8_t mode) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The zeroed first byte of sun_path puts the name in the abstract namespace. The length passed
    // to connect counts only the bytes used, so no trailing zeros become part of the name.
    memcpy(a.sun_path + 1, name.data(), name.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())) !=
        0) {
        close(fd);
        return -1;
    }
    (void)!write(fd, &mode, 1);
    return fd;
}

// Reads until one whole packet arrived or 5 s passed.
bool read_packet(int fd, sim::packet_reader& reader, sim::packet_t& out) {
    // Up to 500 rounds of a 10 ms poll give about 5 s. A packet already buffered in reader is
    // returned before any new read. End of file or a read error ends the wait.
    for (int i = 0; i < 500; ++i) {
        if (reader.next(out)) return true;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        uint8_t b[4096];
        const ssize_t n = read(fd, b, sizeof b);
        if (n <= 0) return false;
        reader.feed(b, size_t(n));
    }
    return false;
}

void send_request(int fd, uint32_t id, uint32_t operation, const sim::fields& body) {
    const std::vector<uint8_t> bytes = sim::packet(sim::KIND_REQUEST, id, operation, 0, body);
    // ASSERT_EQ inside this void helper returns only from the helper, not from the calling test.
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

TEST(SimDevice, AnswersVersionOfferWithHighestAcceptedVersion) {
    struct {
        uint32_t max_version;
        uint32_t expected;
    } cases[] = {{0x00010008, 0x00010008}, {0x00010003, 0x00010003}};
    for (const auto& c : cases) {
        sim::options o;
        o.address = "127.0.1.1";
        o.max_version = c.max_version;
        sim::device dev(o);
        ASSERT_TRUE(dev.start());
        const int fd = connect_tcp("127.0.1.1", 4455);
        ASSERT_GE(fd, 0);
        send_request(fd, 1, 1000, sim::fields().u32_vector({0x00010000, 0x00010003, 0x00010008}));
        sim::packet_reader reader;
        sim::packet_t p;
        ASSERT_TRUE(read_packet(fd, reader, p));
        EXPECT_EQ(p.kind, sim::KIND_RESPONSE);
        EXPECT_EQ(p.transaction_id, 1u);
        uint32_t version = 0;
        sim::field_reader in(p.payload);
        ASSERT_TRUE(in.u32(version));
        EXPECT_EQ(version, c.expected);
        ASSERT_EQ(dev.request_count(1000), 1u);
        close(fd);
    }
}

TEST(SimDevice, StreamsScheduledGazeAfterSubscribeResponse) {
    sim::options o;
    o.local_name = "korvi-sim-selftest-" + std::to_string(getpid());
    sim::device dev(o);
    dev.set_stream(1, {true, 1000, 5, false});
    ASSERT_TRUE(dev.start());
    const int fd = connect_local(o.local_name, 1);
    ASSERT_GE(fd, 0);
    // Subscribing to 1280 must be answered with a response under transaction id 7 before any of
    // the five stream packets arrive.
    send_request(fd, 7, 1220, sim::fields().u32(1280).u32_vector({}));
    sim::packet_reader reader;
    sim::packet_t p;
    ASSERT_TRUE(read_packet(fd, reader, p));
    EXPECT_EQ(p.kind, sim::KIND_RESPONSE);
    EXPECT_EQ(p.transaction_id, 7u);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(read_packet(fd, reader, p));
        EXPECT_EQ(p.kind, sim::KIND_STREAM);
        EXPECT_EQ(p.operation, 1280u);
    }
    EXPECT_TRUE(dev.wait_for_samples_sent(1, 5, 1000));
    // The mode byte sent by connect_local appears here as the only recorded handshake.
    EXPECT_EQ(dev.handshakes(), std::vector<uint8_t>{1});
    close(fd);
}

// A flood written in pieces of several samples carries the same bytes as
// one written a sample at a time: every sample, in order, none twice. Gaze
// rows are built in a reused builder, the other streams as single packets.
TEST(SimDevice, FloodWrittenTogetherCarriesTheSameSamples) {
    // Each stream runs twice, once writing a sample at a time and once writing together, and each
    // run uses its own local name.
    const uint64_t samples = 600;
    for (const uint32_t stream : {1u, 6u}) {
        std::vector<uint8_t> written[2];
        for (int together = 0; together < 2; ++together) {
            SCOPED_TRACE(std::string(together ? "written together" : "a write per sample") + ", stream " +
                         std::to_string(stream));
            sim::options o;
            o.local_name = "korvi-sim-flood-" + std::to_string(getpid()) + "-" + std::to_string(stream) + "-" +
                           std::to_string(together);
            sim::device dev(o);
            sim::stream_plan plan{true, 0, samples, false};
            plan.sequence_time_stamps = true;
            plan.write_together = together != 0;
            dev.set_stream(stream, plan);
            dev.keep_written(true);
            ASSERT_TRUE(dev.start());
            const int fd = connect_local(o.local_name, 1);
            ASSERT_GE(fd, 0);
            send_request(fd, 7, 1220, sim::fields().u32(sim::device_stream_id(stream)).u32_vector({}));
            sim::packet_reader reader;
            sim::packet_t p;
            ASSERT_TRUE(read_packet(fd, reader, p));
            EXPECT_EQ(p.kind, sim::KIND_RESPONSE);
            for (uint64_t i = 0; i < samples; ++i) {
                ASSERT_TRUE(read_packet(fd, reader, p)) << "sample " << i;
                ASSERT_EQ(p.kind, sim::KIND_STREAM);
                ASSERT_EQ(p.operation, sim::device_stream_id(stream));
            }
            EXPECT_TRUE(dev.wait_for_samples_sent(stream, samples, 1000));
            written[together] = dev.written();
            close(fd);
        }
        // Each of the 600 samples must take more than 24 bytes on average, and the two runs must
        // match byte for byte.
        EXPECT_GT(written[0].size(), samples * 24);
        EXPECT_EQ(written[0], written[1]);
    }
}

TEST(SimDevice, TimesyncSendsStaleRepliesBeforeTheRightOne) {
    sim::options o;
    o.address = "127.0.1.2";
    sim::device dev(o);
    // With this setting, request sequence 40 is answered first by sequences 39 and 38, then by 40.
    dev.set_timesync({false, 0, 2, 0});
    ASSERT_TRUE(dev.start());
    const int fd = connect_tcp("127.0.1.2", 4457);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> request = sim::timesync_datagram(1, 40, 0, 0);
    ASSERT_EQ(write(fd, request.data(), request.size()), 18);
    const uint32_t expected_sequences[] = {39, 38, 40};
    for (uint32_t expected : expected_sequences) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        uint8_t reply[32];
        ASSERT_EQ(read(fd, reply, sizeof reply), 18);
        uint32_t sequence;
        // The sequence is read from bytes 4 to 7 of the 18-byte reply, in host byte order.
        memcpy(&sequence, reply + 4, 4);
        EXPECT_EQ(sequence, expected);
    }
    close(fd);
}

// The device clock is the monotonic clock scaled by the drift plus the
// offset, and monotonic_at inverts it.
TEST(SimDevice, DeviceClockRunsWithOffsetAndDrift) {
    struct {
        int64_t offset_us;
        double ppm;
    } const cases[] = {{0, 0.0}, {1000000000000LL, 50.0}, {-5000000LL, -100.0}, {123456789LL, 1000.0}};
    const int64_t start = 100000000000LL;  // a monotonic time of about a day
    const int64_t span = 1000000000LL;     // 1000 s
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ppm);
        sim::options o;
        o.clock_offset_us = c.offset_us;
        o.clock_drift_ppm = c.ppm;
        sim::device dev(o);
        // Over 1000 s at 50 ppm the device clock gains 50000 µs, and the tolerance is 1 µs.
        EXPECT_NEAR(double(dev.clock_at(start + span) - dev.clock_at(start)), double(span) * (1.0 + c.ppm * 1e-6), 1.0);
        // At 50 ppm the drift adds 5000000 µs by the starting time of 1e11 µs, on top of the
        // offset.
        EXPECT_NEAR(double(dev.clock_at(start) - start), double(c.offset_us) + double(start) * c.ppm * 1e-6, 1.0);
        EXPECT_NEAR(double(dev.monotonic_at(dev.clock_at(start))), double(start), 1.0);
    }
}

// A time synchronisation reply carries the drifted device clock.
TEST(SimDevice, TimesyncReplyCarriesDriftedClock) {
    sim::options o;
    o.address = "127.0.31.1";
    o.clock_drift_ppm = 1000.0;
    sim::device dev(o);
    ASSERT_TRUE(dev.start());
    const int fd = connect_tcp("127.0.31.1", 4457);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> request = sim::timesync_datagram(1, 7, 0, 0);
    const int64_t before = sim::device::monotonic_us();
    ASSERT_EQ(write(fd, request.data(), request.size()), 18);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    uint8_t reply[32];
    ASSERT_EQ(read(fd, reply, sizeof reply), 18);
    const int64_t after = sim::device::monotonic_us();
    uint32_t seconds, microseconds;
    // Seconds come from bytes 8 to 11 and microseconds from bytes 12 to 15.
    memcpy(&seconds, reply + 8, 4);
    memcpy(&microseconds, reply + 12, 4);
    const int64_t device_time = int64_t(seconds) * 1000000 + microseconds;
    // The reply's time must lie between the device clock just before sending and just after
    // receiving.
    EXPECT_GE(device_time, dev.clock_at(before));
    EXPECT_LE(device_time, dev.clock_at(after));
    close(fd);
}

// A late reply leaves when its delay has passed, carrying the device clock of
// that moment, and holds nothing up meanwhile: the next request, not late, is
// answered first.
TEST(SimDevice, LateTimesyncReplyHoldsNothingUp) {
    sim::options o;
    o.address = "127.0.31.3";
    sim::device dev(o);
    sim::timesync_faults late;
    late.late_replies = 1;
    // Only the first request is delayed, by 300 ms, so sequence 2 must arrive before sequence 1.
    late.late_ms = {300};
    dev.set_timesync(late);
    ASSERT_TRUE(dev.start());
    const int fd = connect_tcp("127.0.31.3", 4457);
    ASSERT_GE(fd, 0);
    const int64_t before = sim::device::monotonic_us();
    for (uint32_t sequence : {1u, 2u}) {
        const std::vector<uint8_t> request = sim::timesync_datagram(1, sequence, 0, 0);
        ASSERT_EQ(write(fd, request.data(), request.size()), 18);
    }
    for (uint32_t expected : {2u, 1u}) {
        SCOPED_TRACE(expected);
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        uint8_t reply[32];
        ASSERT_EQ(read(fd, reply, sizeof reply), 18);
        const int64_t after = sim::device::monotonic_us();
        uint32_t sequence, seconds, microseconds;
        memcpy(&sequence, reply + 4, 4);
        memcpy(&seconds, reply + 8, 4);
        memcpy(&microseconds, reply + 12, 4);
        EXPECT_EQ(sequence, expected);
        const int64_t device_time = int64_t(seconds) * 1000000 + microseconds;
        // The late reply must carry a device time at least 300 ms past the start of the test.
        EXPECT_GE(device_time, dev.clock_at(expected == 1 ? before + 300000 : before));
        EXPECT_LE(device_time, dev.clock_at(after));
    }
    close(fd);
}

}  // namespace
