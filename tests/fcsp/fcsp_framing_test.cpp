// Frames: the context, reassembly, verification and the framing of builders.

#include "fcsp_test_support.h"
#include "service_protocol_internal.h"
#include "wire_peer.h"

namespace {

// Builds a framed head pose stop response under wire tag 7 with the independent encoder; the error
// goes in as field 0 only when nonzero, so error 0 gives an empty operation table.
std::vector<uint8_t> headpose_stop_response(int32_t transaction_id, int32_t error) {
    wire_peer::table t;
    if (error) t.add_i32(0, error);
    return wire_peer::frame_message(transaction_id, 7, t);
}

// Appends b to a copy of a taken by value, leaving the caller's vectors untouched.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A line holding the needle twice still counts once, so the result is the number of log lines that
// name it.
size_t count_lines(const std::vector<std::string>& lines, const char* needle) {
    size_t n = 0;
    for (const std::string& line : lines) n += line.find(needle) != std::string::npos;
    return n;
}

// No-op send and message callbacks for calls whose output the test does not read.
void ignore_frame(const void*, size_t, void*) {}
void ignore_message(const fcsp_message_t*, void*) {}

}  // namespace

// Every row must be refused with FCSP_ERROR_INVALID_PARAMETER; lines_logged says whether the
// refusal reaches the sink, which it does only for rows that pass the full sink record.
TEST(FcspContext, CreationChecksItsArguments) {
    alignas(16) unsigned char memory[FCSP_CONTEXT_STORAGE_SIZE];
    std::vector<std::string> lines;
    fcsp_custom_log_t sink{&lines, [](void* user, fcsp_log_level_t level, const char* text) {
                               EXPECT_EQ(FCSP_LOG_LEVEL_ERROR, level);
                               static_cast<std::vector<std::string>*>(user)->push_back(text);
                           }};
    // A log record whose function is null is itself refused, and nothing can be logged through it.
    fcsp_custom_log_t no_function{nullptr, nullptr};
    // An allocator with an alloc function but no free function, which creation refuses.
    fcsp_custom_alloc_t half_alloc{nullptr, counting_alloc::alloc, nullptr};
    fcsp_context_t* context = nullptr;
    // fcsp_context_size is the exact need and must fit in the storage constant, so exact - 1 below
    // is one byte short.
    const size_t exact = fcsp_context_size();
    ASSERT_LE(exact, sizeof memory);

    struct {
        const char* what;
        fcsp_context_t** out;
        void* memory;
        size_t size;
        const fcsp_custom_alloc_t* alloc;
        const fcsp_custom_log_t* log;
        size_t lines_logged;
    } cases[] = {
        {"log record without its function", &context, memory, exact, nullptr, &no_function, 0},
        {"no out pointer", nullptr, memory, exact, nullptr, &sink, 1},
        {"no memory", &context, nullptr, exact, nullptr, &sink, 1},
        {"one byte too small", &context, memory, exact - 1, nullptr, &sink, 1},
        {"allocator without free", &context, memory, exact, &half_alloc, &sink, 1},
        {"failure without a log record", &context, memory, exact - 1, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        lines.clear();
        EXPECT_EQ(FCSP_ERROR_INVALID_PARAMETER, fcsp_context_create(c.out, c.memory, c.size, c.alloc, c.log)) << c.what;
        EXPECT_EQ(c.lines_logged, lines.size()) << c.what;
        if (!lines.empty()) {
            // The one line logged names the error it reports.
            EXPECT_NE(std::string::npos, lines[0].find("FCSP_ERROR_INVALID_PARAMETER")) << c.what;
        }
    }

    // Exactly its own size is enough; without records the C library allocates.
    ASSERT_EQ(FCSP_ERROR_NO_ERROR, fcsp_context_create(&context, memory, exact, nullptr, nullptr));
    // The context is placed at the start of the caller's memory, not in a separate block.
    EXPECT_EQ(static_cast<void*>(memory), static_cast<void*>(context));
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, fcsp_context_destroy(context));
    // Destroying a null context is refused, not silently ignored.
    EXPECT_EQ(FCSP_ERROR_INVALID_PARAMETER, fcsp_context_destroy(nullptr));
}

// With a custom allocator that fails at two different points, creation must return
// ALLOCATION_FAILED, leave the out pointer null and free each allocation it did make.
TEST(FcspContext, FailedAllocationAtCreationLeaksNothing) {
    for (int fail_after : {0, 1}) {
        counting_alloc counts;
        counts.fail_after = fail_after;
        fcsp_custom_alloc_t alloc{&counts, counting_alloc::alloc, counting_alloc::release};
        alignas(16) unsigned char memory[FCSP_CONTEXT_STORAGE_SIZE];
        fcsp_context_t* context = nullptr;
        EXPECT_EQ(FCSP_ERROR_ALLOCATION_FAILED, fcsp_context_create(&context, memory, sizeof memory, &alloc, nullptr));
        EXPECT_EQ(nullptr, context);
        // Equal counts mean every block taken before the failure was given back.
        EXPECT_EQ(counts.allocations, counts.frees);
    }
}

TEST(FcspContext, LogLinesLongerThan255CharactersAreDropped) {
    std::vector<std::string> lines;
    fcsp_context_t fake;
    // A zeroed context with only its log fields set lets fcsp_log_failure be called directly,
    // without a real context.
    std::memset(static_cast<void*>(&fake), 0, sizeof fake);
    fake.log_user_data = &lines;
    fake.log_func = [](void* user, fcsp_log_level_t, const char* text) {
        static_cast<std::vector<std::string>*>(user)->push_back(text);
    };
    // The directory part of the path is dropped; the line names the error, shows its number as 8
    // hex digits and ends with the quoted function name.
    fcsp_log_failure(&fake, "/some/dir/file.cpp", 12, FCSP_ERROR_INVALID_DATA, "f");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("file.cpp(12): error \"FCSP_ERROR_INVALID_DATA\" (00000003) in function \"f\"", lines[0]);

    const std::string prefix = "file.cpp(12): error \"FCSP_ERROR_INVALID_DATA\" (00000003) in function \"\"";
    // The padding makes the line with an empty function name grow to exactly 255 characters:
    // prefix length plus 255 minus prefix length.
    const std::string fits(255 - prefix.size(), 'x');
    fcsp_log_failure(&fake, "file.cpp", 12, FCSP_ERROR_INVALID_DATA, fits.c_str());
    EXPECT_EQ(2u, lines.size()) << "255 characters still pass";
    // A 300-character function name alone takes the line past 255, so the callback is not called
    // at all.
    fcsp_log_failure(&fake, "file.cpp", 12, FCSP_ERROR_INVALID_DATA, std::string(300, 'x').c_str());
    EXPECT_EQ(2u, lines.size()) << "a longer line is not cut but dropped";
}

using FcspFraming = fcsp_fixture;

TEST_F(FcspFraming, OneByteAtATimeWaitsUntilTheLastByte) {
    const std::vector<uint8_t> frame = headpose_stop_response(5, 0);
    // The 12-byte header is complete after byte 11, yet the first log line is expected only with
    // byte 12; after byte 20 there are nine, each later call adding one.
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        EXPECT_EQ(FCSP_ERROR_NEED_MORE_DATA, feed(&frame[i], 1)) << "byte " << i;
        // A call that ends inside a frame with a complete header says so.
        EXPECT_EQ(i >= 12 ? i - 11 : 0, count_lines(log_lines, "FCSP_ERROR_NEED_MORE_DATA")) << "byte " << i;
    }
    EXPECT_TRUE(messages.empty());
    // The last byte completes the frame: the call reports NO_ERROR and hands on the response with
    // its transaction id.
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(&frame.back(), 1));
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(5, messages[0].transaction_id);
    EXPECT_EQ(FCSP_KIND_RESPONSE_HEADPOSE_STOP, messages[0].kind);
}

TEST_F(FcspFraming, FramesInOneChunkAreHandedOnInOrder) {
    const std::vector<uint8_t> first = headpose_stop_response(1, 0);
    // Built with error 7, so the second frame shows that a written operation error comes through.
    const std::vector<uint8_t> second = headpose_stop_response(2, 7);
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(concat(first, second)));
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(1, messages[0].transaction_id);
    EXPECT_EQ(2, messages[1].transaction_id);
    EXPECT_EQ(7, messages[1].payload.operation_error);

    // A complete frame and the first 5 bytes of the next: the 5 bytes wait.
    messages.clear();
    log_lines.clear();
    // Five bytes are fewer than the 12-byte header, so they are kept without a log line and the
    // next feed completes the frame.
    EXPECT_EQ(FCSP_ERROR_NEED_MORE_DATA, feed(concat(first, std::vector<uint8_t>(second.begin(), second.begin() + 5))));
    EXPECT_EQ(1u, messages.size());
    EXPECT_TRUE(log_lines.empty()) << "a partial header is not worth a line";
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(std::vector<uint8_t>(second.begin() + 5, second.end())));
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(2, messages[1].transaction_id);
}

TEST_F(FcspFraming, FrameWithOddLengthBeforeAnotherStillDecodes) {
    // A valid payload padded to a length that is not a multiple of 4 puts the
    // next frame's payload off alignment inside the chunk.
    std::vector<uint8_t> payload = wire_peer::message(3, 7, nullptr);
    payload.push_back(0);
    const std::vector<uint8_t> odd = wire_peer::frame(payload);
    // Odd frame, good frame, odd frame again: all three decode, and the middle one keeps its
    // transaction id and error 2 although it starts at an unaligned offset.
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(concat(concat(odd, headpose_stop_response(4, 2)), odd)));
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ(4, messages[1].transaction_id);
    EXPECT_EQ(2, messages[1].payload.operation_error);
}

// Each case breaks one framing or verification rule; the whole chunk is dropped with a single
// INVALID_DATA line, and feeding the good frame alone afterwards decodes it.
TEST_F(FcspFraming, BadFramesEmptyTheBufferAndTheStreamRecoversOnTheNextChunk) {
    const std::vector<uint8_t> good = headpose_stop_response(9, 0);
    // Overwrites one little-endian 32-bit word in a copy of the good frame and keeps the rest as
    // built.
    auto with_word = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> f = good;
        fcsp_write_le32(&f[offset], value);
        return f;
    };
    // Writes both the length and its matching check word (length XOR FCSP_FRAME_MAGIC), so only
    // the length value itself can break a rule.
    auto with_length = [&](uint32_t length) {
        std::vector<uint8_t> f = good;
        fcsp_write_le32(&f[4], length);
        fcsp_write_le32(&f[8], length ^ FCSP_FRAME_MAGIC);
        return f;
    };
    std::vector<uint8_t> garbled_payload = good;
    garbled_payload[12] = 0xff;  // root offset far outside the payload

    struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"bad magic", with_word(0, 0x70736367u)},
        {"check word does not match the length", with_word(8, 0)},
        {"negative length", with_length(0x80000000u)},
        {"length above the cap", with_length(FCSP_MAX_PAYLOAD_SIZE + 1)},
        {"payload fails verification", garbled_payload},
        {"zero length, once more bytes follow", concat(wire_peer::frame({}), {0})},
    };
    for (const auto& c : cases) {
        messages.clear();
        log_lines.clear();
        // The good frame queued behind the bad one is lost with it.
        EXPECT_EQ(FCSP_ERROR_INVALID_DATA, feed(concat(c.bytes, good))) << c.what;
        EXPECT_TRUE(messages.empty()) << c.what;
        EXPECT_EQ(1u, count_lines(log_lines, "FCSP_ERROR_INVALID_DATA")) << c.what;
        EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(good)) << c.what << ": nothing of the bad frame stays";
        EXPECT_EQ(1u, messages.size()) << c.what;
    }
}

TEST_F(FcspFraming, AGarbledLengthDoesNotSwallowLaterFrames) {
    // Without a cap a consistent but huge length would make the reader wait
    // for gigabytes and swallow every later reply.
    std::vector<uint8_t> huge = headpose_stop_response(1, 0);
    // 0x10000000 is 268,435,456 bytes, and its check word matches, so only the cap can reject it.
    fcsp_write_le32(&huge[4], 0x10000000u);
    fcsp_write_le32(&huge[8], 0x10000000u ^ FCSP_FRAME_MAGIC);
    // The header plus one byte is enough for the length to be refused at once instead of waited
    // on.
    EXPECT_EQ(FCSP_ERROR_INVALID_DATA, feed(std::vector<uint8_t>(huge.begin(), huge.begin() + 13)));
    // The next frame decodes on its own, so nothing of the huge frame was kept.
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(headpose_stop_response(2, 0)));
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(2, messages[0].transaction_id);
}

// A zero-length frame is held rather than refused; the bytes after it make the buffer invalid, so
// the good frame fed next is lost with it.
TEST_F(FcspFraming, ZeroLengthFrameWaitsForMoreBytes) {
    EXPECT_EQ(FCSP_ERROR_NEED_MORE_DATA, feed(wire_peer::frame({})));
    EXPECT_EQ(FCSP_ERROR_INVALID_DATA, feed(headpose_stop_response(1, 0)));
}

TEST_F(FcspFraming, ParserRefusesMissingArguments) {
    const std::vector<uint8_t> frame = headpose_stop_response(1, 0);
    // A null context is refused without a log line, since there is no log record to write to.
    EXPECT_EQ(FCSP_ERROR_INVALID_PARAMETER,
              fcsp_parse_message(nullptr, frame.data(), frame.size(), ignore_message, nullptr));
    EXPECT_TRUE(log_lines.empty());
    // Null data, zero size and a null message callback are each refused with one line, three in
    // all.
    EXPECT_EQ(FCSP_ERROR_INVALID_PARAMETER,
              fcsp_parse_message(context, nullptr, frame.size(), ignore_message, nullptr));
    EXPECT_EQ(FCSP_ERROR_INVALID_PARAMETER, fcsp_parse_message(context, frame.data(), 0, ignore_message, nullptr));
    EXPECT_EQ(FCSP_ERROR_INVALID_PARAMETER, fcsp_parse_message(context, frame.data(), frame.size(), nullptr, nullptr));
    EXPECT_EQ(3u, count_lines(log_lines, "FCSP_ERROR_INVALID_PARAMETER"));
    // Nothing was appended by the refused calls.
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(frame));
    EXPECT_EQ(1u, messages.size());
}

TEST_F(FcspFraming, BuiltFrameHasTheHeaderAndGrowsTheFrameBufferOnlyWhenNeeded) {
    ASSERT_EQ(FCSP_ERROR_NO_ERROR, fcsp_request_headpose_start(context, 3, capture_frame, this));
    ASSERT_EQ(1u, frames.size());
    const std::vector<uint8_t>& f = frames[0];
    ASSERT_GT(f.size(), 12u);
    // The header is the four characters fcsp, then the payload length, then that length XOR
    // FCSP_FRAME_MAGIC as a check word, 12 bytes in all.
    EXPECT_EQ(0, std::memcmp(f.data(), "fcsp", 4));
    EXPECT_EQ(f.size() - 12, fcsp_read_le32(&f[4]));
    EXPECT_EQ(fcsp_read_le32(&f[4]) ^ FCSP_FRAME_MAGIC, fcsp_read_le32(&f[8]));

    // A payload above 4,084 bytes needs a frame buffer of at least 8,192.
    const std::string text(5000, 'a');
    // 4,084 plus the 12-byte header is 4,096; a 5,000-character text takes the frame past that, so
    // the build must allocate.
    const int before = counts.allocations;
    ASSERT_EQ(FCSP_ERROR_NO_ERROR, fcsp_request_send_statistics(context, 4, text.c_str(), "b", capture_frame, this));
    EXPECT_GT(counts.allocations, before);
    EXPECT_GE(counts.largest, 8192u);
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(frames.back()));
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(FCSP_KIND_REQUEST_SEND_STATISTICS, messages[0].kind);

    // Steady traffic reuses what is there.
    const int steady = counts.allocations;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(FCSP_ERROR_NO_ERROR,
                  fcsp_request_send_statistics(context, 5, text.c_str(), "b", capture_frame, this));
        ASSERT_EQ(FCSP_ERROR_NO_ERROR, fcsp_request_headpose_stop(context, 6, capture_frame, this));
    }
    // Ten more rounds of the large statistics frame and a small stop request make no allocation,
    // since buffers grown by the first large frame are reused.
    EXPECT_EQ(steady, counts.allocations);
}

// Each builder gets one missing or out-of-range argument; it must return the error, call no send
// function and log exactly one line.
TEST_F(FcspFraming, FailedBuilderSendsNothing) {
    // FCSP_MAX_PAYLOAD_SIZE characters of text alone reach the cap, so with the rest of the
    // message the payload is above it.
    const std::string too_long(FCSP_MAX_PAYLOAD_SIZE, 'x');
    const int32_t streams[] = {1};
    struct {
        const char* what;
        std::function<fcsp_error_t()> build;
        fcsp_error_t expected;
    } cases[] = {
        {"no send function", [&] { return fcsp_request_headpose_start(context, 1, nullptr, this); },
         FCSP_ERROR_INVALID_PARAMETER},
        {"no client name", [&] { return fcsp_request_initialize(context, 1, nullptr, 0, capture_frame, this); },
         FCSP_ERROR_INVALID_PARAMETER},
        {"no capability record", [&] { return fcsp_response_initialize(context, 1, 0, nullptr, capture_frame, this); },
         FCSP_ERROR_INVALID_PARAMETER},
        {"no head pose", [&] { return fcsp_subscription_headpose(context, 1, nullptr, capture_frame, this); },
         FCSP_ERROR_INVALID_PARAMETER},
        {"list without records",
         [&] { return fcsp_response_list_devices(context, 1, 0, nullptr, 2, capture_frame, this); },
         FCSP_ERROR_INVALID_PARAMETER},
        {"negative count",
         [&] { return fcsp_request_notify_stream_status(context, 1, streams, -1, nullptr, 0, capture_frame, this); },
         FCSP_ERROR_INVALID_PARAMETER},
        {"count above the cap",
         [&] {
             return fcsp_request_notify_stream_status(context, 1, streams, FCSP_MAX_STREAM_COUNT + 1, nullptr, 0,
                                                      capture_frame, this);
         },
         FCSP_ERROR_INVALID_PARAMETER},
        {"no statistics text",
         [&] { return fcsp_request_send_statistics(context, 1, "a", nullptr, capture_frame, this); },
         FCSP_ERROR_INVALID_PARAMETER},
        {"message above the cap",
         [&] { return fcsp_request_send_statistics(context, 1, too_long.c_str(), "", capture_frame, this); },
         FCSP_ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        log_lines.clear();
        EXPECT_EQ(c.expected, c.build()) << c.what;
        EXPECT_TRUE(frames.empty()) << c.what;
        EXPECT_EQ(1u, log_lines.size()) << c.what;
    }
    // A null context is refused as well, and with no context there is no log line to check.
    EXPECT_EQ(FCSP_ERROR_INVALID_PARAMETER, fcsp_request_headpose_start(nullptr, 1, ignore_frame, nullptr));
}

TEST_F(FcspFraming, BuilderOutOfMemoryReportsItAndRecovers) {
    const std::string text(20000, 'q');
    // The builder's first working buffer, then the frame buffer's growth.
    for (int allowed : {0, 1}) {
        // Each round starts from a fresh context, so the builder holds no buffers yet and must
        // allocate again.
        ASSERT_EQ(FCSP_ERROR_NO_ERROR, fcsp_context_destroy(context));
        // Counters are reset before SetUp, so allocations are counted from the new context's
        // creation.
        counts = counting_alloc();
        SetUp();
        // allowed 0 fails the first allocation made after SetUp; allowed 1 lets one through and
        // fails the next.
        counts.fail_after = counts.allocations + allowed;
        EXPECT_EQ(FCSP_ERROR_ALLOCATION_FAILED,
                  fcsp_request_send_statistics(context, 1, text.c_str(), "", capture_frame, this))
            << allowed;
        EXPECT_TRUE(frames.empty());
        EXPECT_EQ(1u, count_lines(log_lines, "FCSP_ERROR_ALLOCATION_FAILED"));
        // -1 lifts the failure; the same builder must then succeed and its frame must parse, so
        // the failed call left nothing broken.
        counts.fail_after = -1;
        EXPECT_EQ(FCSP_ERROR_NO_ERROR, fcsp_request_send_statistics(context, 2, text.c_str(), "", capture_frame, this));
        ASSERT_EQ(1u, frames.size());
        EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(frames[0]));
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ(2, messages[0].transaction_id);
        // Cleared by hand, since the next round reuses this fixture through SetUp.
        frames.clear();
        messages.clear();
        log_lines.clear();
    }
}

TEST_F(FcspFraming, ContextsDoNotShareReassembly) {
    // The services client keeps one context per connection; a partial frame
    // in one must not be completed by bytes fed to the other.
    alignas(16) unsigned char other_memory[FCSP_CONTEXT_STORAGE_SIZE];
    fcsp_context_t* other = nullptr;
    ASSERT_EQ(FCSP_ERROR_NO_ERROR, fcsp_context_create(&other, other_memory, sizeof other_memory, nullptr, nullptr));
    const std::vector<uint8_t> a = headpose_stop_response(1, 0);
    const std::vector<uint8_t> b = headpose_stop_response(2, 0);
    // Twenty bytes of a, more than its 12-byte header, stay buffered in the fixture's context.
    EXPECT_EQ(FCSP_ERROR_NEED_MORE_DATA, feed(std::vector<uint8_t>(a.begin(), a.begin() + 20)));
    // Frame b, fed whole to the other context, decodes there first and must not touch a's buffered
    // bytes.
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, fcsp_parse_message(other, b.data(), b.size(), capture_message, this));
    // The rest of a completes it in its own context, so it arrives second with its own transaction
    // id.
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, feed(std::vector<uint8_t>(a.begin() + 20, a.end())));
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(2, messages[0].transaction_id);
    EXPECT_EQ(1, messages[1].transaction_id);
    EXPECT_EQ(FCSP_ERROR_NO_ERROR, fcsp_context_destroy(other));
}

// fcsp_flatbuffer_parse takes a bare payload without the 12-byte frame header, verifies it and
// calls back once per payload.
TEST_F(FcspFraming, OnePayloadIsVerifiedAndDecodedOnce) {
    const std::vector<uint8_t> payload = wire_peer::message(8, 7, nullptr);
    int calls = 0;
    on_message = [&](const fcsp_message_t& m) {
        ++calls;
        EXPECT_EQ(8, m.transaction_id);
    };
    EXPECT_EQ(FCSP_ERROR_NO_ERROR,
              fcsp_flatbuffer_parse(context, payload.data(), payload.size(), capture_message, this));
    EXPECT_EQ(1, calls);

    std::vector<uint8_t> garbage = payload;
    // The payload's first byte is the low byte of its root offset, as at offset 12 of a framed
    // message; 0xf0 points it outside the payload.
    garbage[0] = 0xf0;
    EXPECT_EQ(FCSP_ERROR_INVALID_DATA,
              fcsp_flatbuffer_parse(context, garbage.data(), garbage.size(), capture_message, this));
    EXPECT_EQ(FCSP_ERROR_INVALID_PARAMETER,
              fcsp_flatbuffer_parse(context, payload.data(), payload.size(), nullptr, this));
    EXPECT_EQ(FCSP_ERROR_INVALID_PARAMETER,
              fcsp_flatbuffer_parse(nullptr, payload.data(), payload.size(), capture_message, this));
    // Neither the invalid payload nor the refused calls reached the callback.
    EXPECT_EQ(1, calls);
    EXPECT_EQ(1u, count_lines(log_lines, "FCSP_ERROR_INVALID_DATA"));
    // Only the missing-callback call logs INVALID_PARAMETER; the null-context call has nowhere to
    // log.
    EXPECT_EQ(1u, count_lines(log_lines, "FCSP_ERROR_INVALID_PARAMETER"));
}
