// The request machinery against a simulated device: responses matched by
// kind and transaction id, device statuses, late responses, stream data
// arriving while a request waits, write patterns of the device, copies of
// response values and the send buffer.

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ktp_requests.h"
#include "tracker_test_support.h"

using namespace tracker_test;

namespace {

// Builds the four string fields of a device-info reply in the order serial, model, generation,
// firmware, which DeviceInfoIsCopiedAndCut reads back; only the serial varies, so a test can tell
// one reply from another, as with "second" in the late-response test.
sim::fields device_info_values(const std::string& serial = "SN-0001") {
    return sim::fields().str(serial).str("Model K").str("Gen 5").str("1.2.3");
}

// Sends a request built by `build` with the tracker's next transaction id and
// waits for its response, as a request operation does.
tracker_error_t exchange(tracker_ktp_t* t, uint64_t timeout_us, ktp_package_t* response,
                         uint32_t (*build)(uint32_t, void*, uint32_t, ktp_response_definition_t*)) {
    // The lock lives until exchange returns, so it covers building into the shared send_buffer,
    // taking the transaction id, sending and waiting for the response.
    tracker_ktp_request_lock lock(t);
    // The builder writes at most send_buffer_capacity bytes and returns the length written; each
    // call takes a fresh transaction id for the response to be matched against.
    const uint32_t length = build(t->next_transaction_id(), t->send_buffer, uint32_t(t->send_buffer_capacity), nullptr);
    return t->send_and_retrieve_response(t->send_buffer, length, response, timeout_us);
}

// A 300-character serial comes back cut to 127 characters and terminated, while the shorter fields
// come back whole.
TEST(TrackerRequest, DeviceInfoIsCopiedAndCut) {
    connected k(network("127.0.1.30"));
    ASSERT_TRUE(k.started);
    const std::string long_serial(300, 'S');
    k.device.set_rule(1420, {true, 0, device_info_values(long_serial)});
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    tracker_device_info_t info;
    // Filling the output with a non-zero byte first means a string the copy left unterminated
    // would run on into the fill and fail the comparisons below.
    memset(&info, 0x7F, sizeof info);
    ASSERT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(std::string(info.serial_number), std::string(127, 'S'));
    EXPECT_STREQ(info.model, "Model K");
    EXPECT_STREQ(info.generation, "Gen 5");
    EXPECT_STREQ(info.firmware_version, "1.2.3");
    // A null output is refused with TRACKER_ERROR_INTERNAL instead of being written through.
    EXPECT_EQ(tracker_get_device_info(k.tracker, nullptr), TRACKER_ERROR_INTERNAL);
}

// Each device status is sent as the refusal of one gaze start; status 0 is success, and a status
// outside the listed ones, such as 0x12345678, falls back to TRACKER_ERROR_INTERNAL.
TEST(TrackerRequest, DeviceStatusesBecomeTrackerErrors) {
    connected k(network("127.0.1.31"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    const struct {
        uint32_t status;
        tracker_error_t expected;
    } cases[] = {
        {0, TRACKER_ERROR_NO_ERROR},
        {0x20000500, TRACKER_ERROR_NOT_SUPPORTED},
        {0x20000501, TRACKER_ERROR_NOT_SUPPORTED},
        {0x20000502, TRACKER_ERROR_OPERATION_FAILED},
        {0x20000503, TRACKER_ERROR_INTERNAL},
        {0x20000504, TRACKER_ERROR_NOT_SUPPORTED},
        {0x20000506, TRACKER_ERROR_NOT_SUPPORTED},
        {0x20000508, TRACKER_ERROR_BAD_STATE},
        {0x20000509, TRACKER_ERROR_INVALID_PARAMETER},
        {0x20000513, TRACKER_ERROR_OPERATION_FAILED},
        {0x20000516, TRACKER_ERROR_TOO_MANY_SUBSCRIBERS},
        {0x12345678, TRACKER_ERROR_INTERNAL},
    };
    // The rule is replaced on each pass, so every gaze start meets exactly its case's status;
    // std::hex prints a failing status in hex.
    for (const auto& c : cases) {
        k.device.set_rule(1220, {true, c.status, sim::fields()});
        EXPECT_EQ(tracker_gaze_start(k.tracker), c.expected) << std::hex << c.status;
    }
    // The connection is still usable after every refusal.
    k.device.clear_rule(1220);
    EXPECT_EQ(tracker_gaze_stop(k.tracker), TRACKER_ERROR_NO_ERROR);
}

// Each expectation's position is the parser error's enum value, from 0 to 23; only 0 maps to
// success, and adding an enum value in the middle shifts every later expectation.
TEST(TrackerRequest, ParserErrorTable) {
    const tracker_error_t expected[] = {
        TRACKER_ERROR_NO_ERROR,          TRACKER_ERROR_INTERNAL,
        TRACKER_ERROR_INTERNAL,          TRACKER_ERROR_INTERNAL,
        TRACKER_ERROR_INTERNAL,          TRACKER_ERROR_INTERNAL,
        TRACKER_ERROR_INTERNAL,          TRACKER_ERROR_INTERNAL,
        TRACKER_ERROR_INTERNAL,          TRACKER_ERROR_NOT_SUPPORTED,
        TRACKER_ERROR_NOT_SUPPORTED,     TRACKER_ERROR_OPERATION_FAILED,
        TRACKER_ERROR_INTERNAL,          TRACKER_ERROR_NOT_SUPPORTED,
        TRACKER_ERROR_INTERNAL,          TRACKER_ERROR_NOT_SUPPORTED,
        TRACKER_ERROR_INTERNAL,          TRACKER_ERROR_BAD_STATE,
        TRACKER_ERROR_INVALID_PARAMETER, TRACKER_ERROR_INTERNAL,
        TRACKER_ERROR_INTERNAL,          TRACKER_ERROR_TOO_MANY_SUBSCRIBERS,
        TRACKER_ERROR_INTERNAL,          TRACKER_ERROR_INTERNAL,
    };
    // The 24 entries are walked by index, and the index is streamed on failure to name the code
    // that mismatched.
    for (int e = 0; e < int(sizeof expected / sizeof expected[0]); ++e)
        EXPECT_EQ(tracker_error_from_parser_error(ktp_parser_error_t(e)), expected[e]) << e;
}

TEST(TrackerRequest, LateResponseIsDroppedAndTheNextRequestGetsItsOwn) {
    connected k(network("127.0.1.32"));
    ASSERT_TRUE(k.started);
    sim::reply_rule late{true, 0, sim::fields().str("late name")};
    late.delay_ms = 600;
    late.times = 1;
    k.device.set_rule(1700, late);
    k.device.set_rule(1420, {true, 0, device_info_values()});
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);

    ktp_package_t response;
    const int64_t start = now_ms();
    // With a 200 ms time-out against a reply delayed 600 ms, the request gives up with
    // TRACKER_ERROR_FIRMWARE_NO_RESPONSE.
    EXPECT_EQ(exchange(k.ktp(), 200000, &response, ktp_name_get), TRACKER_ERROR_FIRMWARE_NO_RESPONSE);
    // At least 190 ms must have passed, leaving 10 ms for clock granularity; a quicker failure
    // would mean the request never really waited.
    EXPECT_GE(now_ms() - start, 190);
    // The late answer arrives while the next request waits; it is not taken
    // for that request's response.
    ASSERT_TRUE(k.device.wait_for_requests(1700, 1, 1000));
    // Timeline: the name request goes out at about 0 ms and its reply at about 600 ms; after this
    // pause the next request starts near 300 ms and its reply, delayed 700 ms, lands near 1000 ms,
    // so the stale reply arrives in the middle of that wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim::reply_rule slow{true, 0, device_info_values("second")};
    slow.delay_ms = 700;
    k.device.set_rule(1420, slow);
    tracker_device_info_t info{};
    EXPECT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
    // "second" proves the response taken was the new request's own and not the stale name reply.
    EXPECT_STREQ(info.serial_number, "second");
    // And the connection stays in step.
    k.device.clear_rule(1700);
    k.device.set_rule(1700, {true, 0, sim::fields().str("on time")});
    // Were the late reply queued rather than dropped, this name request would read "late name"
    // instead of "on time".
    ASSERT_EQ(exchange(k.ktp(), 3000000, &response, ktp_name_get), TRACKER_ERROR_NO_ERROR);
    // Checks that the response holds exactly one value and that it is a string before values[0] is
    // read.
    ASSERT_EQ(k.ktp()->validate_package(&response, KTP_VALUE_TYPE_STRING), TRACKER_ERROR_NO_ERROR);
    EXPECT_STREQ(response.values[0].data.text, "on time");
}

TEST(TrackerRequest, OnlyAResponseAnswersARequest) {
    connected k(network("127.0.1.33"));
    ASSERT_TRUE(k.started);
    sim::reply_rule rule{true, 0, device_info_values()};
    rule.decoys_before = true;  // a stream and a notification packet carrying the request's id
    rule.delay_ms = 100;
    k.device.set_rule(1420, rule);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    tracker_device_info_t info{};
    // The decoys carry the request's transaction id, yet the request still ends with the real
    // reply's serial.
    ASSERT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
    EXPECT_STREQ(info.serial_number, "SN-0001");
    // The decoys were delivered as what they are, on the requesting thread.
    std::lock_guard<std::mutex> lock(k.rec.mutex);
    // The two decoys arrive as one gaze sample and one notification of the track-box-changed type.
    ASSERT_EQ(k.rec.gaze.size(), 1u);
    ASSERT_EQ(k.rec.notifications.size(), 1u);
    EXPECT_EQ(k.rec.notifications[0].type, TRACKER_NOTIFICATION_TYPE_TRACK_BOX_CHANGED);
}

TEST(TrackerRequest, StreamDataBetweenRequestAndResponseIsDelivered) {
    connected k(network("127.0.1.34"));
    ASSERT_TRUE(k.started);
    sim::reply_rule rule{true, 0, device_info_values()};
    rule.stream_packets_before = 25;
    rule.delay_ms = 50;
    k.device.set_rule(1420, rule);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    tracker_device_info_t info{};
    ASSERT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
    std::lock_guard<std::mutex> lock(k.rec.mutex);
    // All 25 packets sent ahead of the response are delivered, in send order, each on this thread,
    // which was the one waiting inside tracker_get_device_info.
    ASSERT_EQ(k.rec.gaze.size(), 25u);
    for (size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(k.rec.gaze[i].column_14.value, 0xFFFF0000u + i);
        EXPECT_EQ(k.rec.gaze_threads[i], std::this_thread::get_id());
    }
}

TEST(TrackerRequest, RefusedRecordWhileWaitingDoesNotFailTheRequest) {
    connected k(network("127.0.1.35"));
    ASSERT_TRUE(k.started);
    sim::reply_rule rule{true, 0, device_info_values()};
    rule.stream_packets_before = 2;
    k.device.set_rule(1420, rule);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    // With the receiver refusing each record, both samples are still counted and the refusal only
    // reaches the log as TRACKER_ERROR_OPERATION_FAILED; the request itself succeeds.
    k.rec.answer = 0;
    tracker_device_info_t info{};
    EXPECT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(k.rec.gaze_count(), 2u);
    EXPECT_GE(k.log.count_containing("TRACKER_ERROR_OPERATION_FAILED"), 1u);
}

TEST(TrackerRequest, DeviceWritePatterns) {
    const struct {
        const char* what;
        sim::write_mode mode;
    } cases[] = {{"one byte per write", sim::write_mode::one_byte}, {"two packets per write", sim::write_mode::pairs}};
    // Each write mode gets its own fresh simulated device and tracker on the same address, built
    // and torn down in the loop body.
    for (const auto& c : cases) {
        connected k(network("127.0.1.36"));
        ASSERT_TRUE(k.started);
        k.device.set_write_mode(c.mode);
        sim::reply_rule rule{true, 0, device_info_values()};
        rule.stream_packets_before = 3;
        k.device.set_rule(1420, rule);
        // Streams 40 samples at 500 Hz once gaze is started, following the same {enabled, rate,
        // samples, ...} plan layout the stream tests use.
        k.device.set_stream(1, {true, 500, 40, false});
        ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR) << c.what;
        tracker_device_info_t info{};
        ASSERT_EQ(tracker_get_device_info(k.tracker, &info), TRACKER_ERROR_NO_ERROR) << c.what;
        EXPECT_STREQ(info.generation, "Gen 5");
        ASSERT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR) << c.what;
        // 43 is the 3 packets sent ahead of the response plus the 40 streamed samples.
        EXPECT_TRUE(k.pump_until([&] { return k.rec.gaze.size() == 43; })) << c.what;
        std::lock_guard<std::mutex> lock(k.rec.mutex);
        // The streamed samples are numbered from 0 and follow the three earlier ones, so index i
        // holds i - 3.
        for (size_t i = 3; i < k.rec.gaze.size(); ++i) EXPECT_EQ(k.rec.gaze[i].column_14.value, i - 3) << c.what;
    }
}

TEST(TrackerRequest, TransactionIdsSkipZeroWhenTheyWrap) {
    connected k(network("127.0.1.37"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    // Set after create(), whose own requests used lower ids: the next ids are 0xFFFFFFFF, then 0
    // is skipped on the wrap, giving 1 and then 2.
    k.ktp()->request_counter = 0xFFFFFFFEu;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR);
    std::vector<uint32_t> ids;
    // Only the gaze-start requests are kept, so any other request the tracker sends does not
    // disturb the id sequence.
    for (const sim::received_t& r : k.device.requests())
        if (r.packet.operation == 1220) ids.push_back(r.packet.transaction_id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0xFFFFFFFFu, 1u, 2u}));
}

TEST(TrackerRequest, ResponseBlobsOfEverySize) {
    connected k(network("127.0.1.38"));
    ASSERT_TRUE(k.started);
    // Each response shares its write with a stream packet, which is parsed
    // right after it: values left in the parser would be overwritten.
    k.device.set_write_mode(sim::write_mode::pairs);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    // Small blobs are copied into the response area, larger ones into the
    // blob buffer, which is reused and grown.
    for (size_t size : {size_t(0), size_t(100), size_t(7000), size_t(8000), size_t(100000), size_t(3000)}) {
        std::vector<uint8_t> blob(size);
        for (size_t i = 0; i < size; ++i) blob[i] = uint8_t(i * 13 + size);
        sim::reply_rule rule{true, 0, sim::fields().blob(blob.data(), blob.size())};
        rule.stream_packets_after = 1;
        k.device.set_rule(1100, rule);
        // The lock is taken per iteration and released at the end of each pass.
        tracker_ktp_request_lock lock(k.ktp());
        const uint32_t length = ktp_calibration_get_data(k.ktp()->next_transaction_id(), k.ktp()->send_buffer,
                                                         uint32_t(k.ktp()->send_buffer_capacity), nullptr);
        ktp_package_t response;
        ASSERT_EQ(k.ktp()->send_and_retrieve_response(k.ktp()->send_buffer, length, &response, 3000000),
                  TRACKER_ERROR_NO_ERROR)
            << size;
        ASSERT_EQ(k.ktp()->validate_package(&response, KTP_VALUE_TYPE_BLOB), TRACKER_ERROR_NO_ERROR);
        ASSERT_EQ(response.values[0].data.blob.size, size);
        // For the empty blob only the size is compared.
        if (size) {
            EXPECT_EQ(memcmp(response.values[0].data.blob.data, blob.data(), size), 0) << size;
        }
    }
}

TEST(TrackerRequest, LargeRequestGrowsTheSendBufferForGood) {
    connected k(network("127.0.1.39"));
    ASSERT_TRUE(k.started);
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    std::vector<uint8_t> data(100 * 1024);
    // Mixing in i >> 8 makes the bytes differ from one 256-byte block to the next, so a shifted or
    // repeated block would not compare equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ (i >> 8));
    {
        tracker_ktp_request_lock lock(k.ktp());
        // The extra 1024 bytes leave room for the packet's framing around the 100 KiB blob, which
        // is why the built length exceeds the data size.
        ASSERT_EQ(k.ktp()->ensure_send_buffer_size(data.size() + 1024), TRACKER_ERROR_NO_ERROR);
        const uint32_t length =
            ktp_calibration_set_data(k.ktp()->next_transaction_id(), data.data(), uint32_t(data.size()),
                                     k.ktp()->send_buffer, uint32_t(k.ktp()->send_buffer_capacity));
        ASSERT_GT(length, data.size());
        // The large transfer gets a 15 s time-out instead of the 3 s used for small requests.
        EXPECT_EQ(k.ktp()->send_and_ensure_response(k.ktp()->send_buffer, length, 15000000), TRACKER_ERROR_NO_ERROR);
        // A smaller need keeps the grown buffer.
        EXPECT_EQ(k.ktp()->ensure_send_buffer_size(10), TRACKER_ERROR_NO_ERROR);
        EXPECT_GE(k.ktp()->send_buffer_capacity, data.size() + 1024);
        // A builder that does not fit reports nothing built: an internal failure.
        EXPECT_EQ(k.ktp()->send_and_ensure_response(k.ktp()->send_buffer, 0, 3000000), TRACKER_ERROR_INTERNAL);
    }
    const std::vector<sim::received_t> requests = k.device.requests();
    // The last request the device received must be the calibration-data set, since the zero-length
    // send above is refused with TRACKER_ERROR_INTERNAL.
    ASSERT_EQ(requests.back().packet.operation, 1110u);
    std::vector<uint8_t> received;
    // The payload's blob is read back and must match the sent data byte for byte.
    sim::field_reader in(requests.back().packet.payload);
    ASSERT_TRUE(in.blob(received));
    EXPECT_EQ(received, data);
    // The grown buffer still serves small requests.
    EXPECT_EQ(tracker_gaze_start(k.tracker), TRACKER_ERROR_NO_ERROR);
}

TEST(TrackerRequest, ValidatePackageChecksCountAndTypes) {
    connected k(network("127.0.1.40"));
    ASSERT_TRUE(k.started);
    k.device.set_rule(1420, {true, 0, device_info_values()});
    ASSERT_EQ(k.create(), TRACKER_ERROR_NO_ERROR);
    tracker_ktp_request_lock lock(k.ktp());
    const uint32_t length = ktp_info_get_unit_information(k.ktp()->next_transaction_id(), k.ktp()->send_buffer,
                                                          uint32_t(k.ktp()->send_buffer_capacity), nullptr);
    ktp_package_t r;
    ASSERT_EQ(k.ktp()->send_and_retrieve_response(k.ktp()->send_buffer, length, &r, 3000000), TRACKER_ERROR_NO_ERROR);
    const ktp_value_type_t S = KTP_VALUE_TYPE_STRING, U = KTP_VALUE_TYPE_U32;
    tracker_ktp_t* t = k.ktp();
    // Only the exact count and order of types passes; one value fewer, one more, or one wrong type
    // each fail with TRACKER_ERROR_INTERNAL.
    EXPECT_EQ(t->validate_package(&r, S, S, S, S), TRACKER_ERROR_NO_ERROR);
    EXPECT_EQ(t->validate_package(&r, S, S, S), TRACKER_ERROR_INTERNAL);
    EXPECT_EQ(t->validate_package(&r, S, S, S, S, S), TRACKER_ERROR_INTERNAL);
    EXPECT_EQ(t->validate_package(&r, S, S, U, S), TRACKER_ERROR_INTERNAL);
    EXPECT_EQ(t->validate_package(&r, U), TRACKER_ERROR_INTERNAL);
    // Four: one log line, naming the function, for each of the four failed validations above.
    EXPECT_EQ(k.log.count_containing("in function \"validate_package\""), 4u);
}

}  // namespace
