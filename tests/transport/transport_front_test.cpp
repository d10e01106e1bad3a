// The transport front end without a network: factories, argument checks,
// error names, log lines, signal transports and the argument rules of
// transport_wait.
#include "transport.h"
#include "transport_io_posix.h"
#include "transport_socket_posix.h"
#include "transport_test_support.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

using namespace transport_test;

namespace {

// The smallest storage a socket transport accepts: the object followed by its receive buffer. The
// create tests pass exactly this size and expect success, and one byte less and expect a refusal.
const size_t kSocketMinimum = sizeof(transport_socket_t) + TRANSPORT_SOCKET_RECEIVE_SIZE;

// Each code is cast from int and checked against the text transport_string_from_error returns.
// Codes 0 through 5 have their own names. Codes 6, -1 and 416 lie on either side of that range,
// and all three get the same generic text.
TEST(TransportErrors, EveryCodeHasItsName) {
    struct {
        int code;
        const char* name;
    } cases[] = {
        {0, "TRANSPORT_ERROR_NO_ERROR"},          {1, "TRANSPORT_ERROR_INTERNAL"},
        {2, "TRANSPORT_ERROR_TIMED_OUT"},         {3, "TRANSPORT_ERROR_INVALID_PARAMETER"},
        {4, "TRANSPORT_ERROR_CONNECTION_FAILED"}, {5, "TRANSPORT_ERROR_BUFFER_TOO_SMALL"},
        {6, "Unknown transport error"},           {-1, "Unknown transport error"},
        {416, "Unknown transport error"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.name, transport_string_from_error(static_cast<transport_error_t>(c.code))) << c.code;
    }
}

// Each case breaks one argument of transport_create and expects INVALID_PARAMETER with out left
// null. Without a log callback nothing can be written, so that case expects no lines; every other
// case expects exactly one. The last two cases use a scheme that succeeds elsewhere, so only the
// short size or the offset pointer can cause the refusal.
TEST(TransportCreate, RefusesBadArgumentsAndLogsAllButAMissingLogger) {
    static storage_t storage;
    transport_t* out = nullptr;
    struct {
        const char* what;
        transport_t** out;
        void* storage;
        size_t size;
        const char* url;
        bool with_log;
        size_t lines;
    } cases[] = {
        {"no log callback", &out, storage.bytes, sizeof(storage.bytes), "vam-tcp://127.0.0.1", false, 0},
        {"no out", nullptr, storage.bytes, sizeof(storage.bytes), "vam-tcp://127.0.0.1", true, 1},
        {"no storage", &out, nullptr, sizeof(storage.bytes), "vam-tcp://127.0.0.1", true, 1},
        {"no url", &out, storage.bytes, sizeof(storage.bytes), nullptr, true, 1},
        {"unknown scheme", &out, storage.bytes, sizeof(storage.bytes), "http://127.0.0.1", true, 1},
        {"scheme in upper case", &out, storage.bytes, sizeof(storage.bytes), "VAM-TCP://127.0.0.1", true, 1},
        {"empty url", &out, storage.bytes, sizeof(storage.bytes), "", true, 1},
        {"storage one byte short", &out, storage.bytes, kSocketMinimum - 1, "korvi-ktp://x", true, 1},
        {"misaligned storage", &out, storage.bytes + 1, sizeof(storage.bytes) - 1, "korvi-ktp://x", true, 1},
    };
    for (const auto& c : cases) {
        // A fresh capture per case, so count() covers only this call's lines.
        log_capture_t log;
        // Reset before each call, so the null check sees only what this case's call wrote.
        out = nullptr;
        EXPECT_EQ(
            TRANSPORT_ERROR_INVALID_PARAMETER,
            transport_create(c.out, c.storage, c.size, c.url, c.with_log ? log_capture_t::callback : nullptr, &log))
            << c.what;
        EXPECT_EQ(nullptr, out) << c.what;
        EXPECT_EQ(c.lines, log.count()) << c.what;
    }
}

// The failure line must begin with "transport(" and end with the fixed error text. Only digits may
// sit between them, and they must read as a number above zero.
TEST(TransportCreate, FailureLineHasTheCommonFormat) {
    log_capture_t log;
    transport_t* out = nullptr;
    static storage_t storage;
    ASSERT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER,
              transport_create(&out, storage.bytes, sizeof(storage.bytes), "ftp://x", log_capture_t::callback, &log));
    ASSERT_EQ(1u, log.count());
    // "transport(<line>): error ..." with a positive line number.
    const std::string line = log.lines()[0];
    const std::string head = "transport(";
    const std::string tail =
        "): error \"TRANSPORT_ERROR_INVALID_PARAMETER\" (00000003) in function \"transport_create\"";
    // Strictly longer, so at least one character is left between head and tail for the number.
    ASSERT_GT(line.size(), head.size() + tail.size()) << line;
    EXPECT_EQ(head, line.substr(0, head.size())) << line;
    EXPECT_EQ(tail, line.substr(line.size() - tail.size())) << line;
    // The number is what lies between head and tail. For a line starting "transport(57): error
    // ..." it is "57", which passes both checks below.
    const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
    EXPECT_EQ(std::string::npos, number.find_first_not_of("0123456789")) << line;
    EXPECT_GT(atoi(number.c_str()), 0) << line;
}

// For each scheme, create is tried with the minimum size and with the full buffer. Each time the
// object must sit at the start of the storage and report the socket type and client id 0. It must
// also keep the url verbatim, have no pipe name and log nothing.
TEST(TransportCreate, BuildsASocketTransportForEveryScheme) {
    const char* urls[] = {"vam-tcp://127.0.0.1", "knrp-tcp://127.0.0.1", "korvi-ktp://KORVI-x", "korvi-fcsp://endpoint",
                          "korvi-nrp://endpoint"};
    for (const char* url : urls) {
        for (size_t size : {kSocketMinimum, sizeof(storage_t::bytes)}) {
            static storage_t storage;
            // The one static buffer is reused by every iteration and filled with 0xa5 first, so
            // each create starts on non-zero bytes.
            memset(storage.bytes, 0xa5, sizeof(storage.bytes));
            log_capture_t log;
            transport_t* out = nullptr;
            ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR,
                      transport_create(&out, storage.bytes, size, url, log_capture_t::callback, &log))
                << url << " " << size;
            // Compared as void* because the transport is expected to be constructed in place at
            // the first byte of the storage.
            ASSERT_EQ(static_cast<void*>(storage.bytes), static_cast<void*>(out));
            EXPECT_EQ(TRANSPORT_TYPE_SOCKET, out->get_type());
            EXPECT_EQ(0, transport_get_client_id(out));
            EXPECT_STREQ(url, static_cast<transport_socket_t*>(out)->get_url());
            EXPECT_EQ(nullptr, transport_get_pipe_name(out));
            EXPECT_EQ(0u, log.count());
            EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_destroy(out));
        }
    }
}

// A url of 255 characters is stored and reaches connect, which fails with INTERNAL. A url of 256
// characters is stored as an empty string rather than cut short, and connect then reports
// INVALID_PARAMETER.
TEST(TransportCreate, UrlTooLongToKeepIsStoredEmptyAndCannotConnect) {
    // 255 characters are kept; 256 are not.
    const std::string prefix = "korvi-ktp://";
    // The prefix has 12 characters, so 243 'k's make 255 in all. The next line adds one more 'k'
    // for 256.
    const std::string kept = prefix + std::string(255 - prefix.size(), 'k');
    const std::string dropped = prefix + std::string(256 - prefix.size(), 'k');
    static storage_t storage;
    log_capture_t log;
    transport_t* t = nullptr;

    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR,
              transport_create(&t, storage.bytes, sizeof(storage.bytes), kept.c_str(), log_capture_t::callback, &log));
    EXPECT_EQ(kept, static_cast<transport_socket_t*>(t)->get_url());
    // The name is far too long for a local address: refused without reaching the system.
    EXPECT_EQ(TRANSPORT_ERROR_INTERNAL, transport_connect(t, TRANSPORT_MODE_DEVICE_DATA, 0));
    transport_destroy(t);

    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_create(&t, storage.bytes, sizeof(storage.bytes), dropped.c_str(),
                                                         log_capture_t::callback, &log));
    EXPECT_STREQ("", static_cast<transport_socket_t*>(t)->get_url());
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_connect(t, TRANSPORT_MODE_DEVICE_DATA, 0));
    transport_destroy(t);
}

// Each url and mode pair is refused twice with INVALID_PARAMETER. The second refusal shows that
// the first one left the transport able to try again.
TEST(TransportConnect, RefusesModesAndSchemesWithoutAChannel) {
    // None of these reaches the network: the mode or scheme is refused first.
    struct {
        const char* url;
        transport_mode_t mode;
    } cases[] = {
        {"vam-tcp://127.0.5.250", TRANSPORT_MODE_SERVICES_COMMANDS},
        {"vam-tcp://127.0.5.250", TRANSPORT_MODE_SERVICES_SUBSCRIPTIONS},
        {"vam-tcp://127.0.5.250", TRANSPORT_MODE_SIGNAL},
        {"vam-tcp://127.0.5.250", static_cast<transport_mode_t>(2)},
        {"knrp-tcp://127.0.5.250", TRANSPORT_MODE_DEVICE_DATA},
    };
    for (const auto& c : cases) {
        static storage_t storage;
        log_capture_t log;
        transport_t* t = nullptr;
        ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR,
                  transport_create(&t, storage.bytes, sizeof(storage.bytes), c.url, log_capture_t::callback, &log));
        // The timeout is 100000 microseconds, but it never comes into play because the refusal
        // comes before any wait.
        EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_connect(t, c.mode, 100000)) << c.url << " " << c.mode;
        // Refused again on a second try: nothing was left half open.
        EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_connect(t, c.mode, 100000)) << c.url << " " << c.mode;
        // At least one line per refused connect. Every line must name the error and begin with
        // "transport_socket_posix(", so the socket layer logs these, not the front end.
        EXPECT_GE(log.count(), 2u);
        for (const std::string& line : log.lines()) {
            EXPECT_NE(std::string::npos, line.find("TRANSPORT_ERROR_INVALID_PARAMETER")) << line;
            EXPECT_EQ(0u, line.find("transport_socket_posix(")) << line;
        }
        release(t);
    }
}

// A socket that was created but never connected fails send, receive and wait. Disconnect_send
// succeeds on it, and so do two disconnects in a row, so disconnecting twice is allowed.
TEST(TransportSocket, NeverConnectedTransportFailsCleanly) {
    static storage_t storage;
    log_capture_t log;
    transport_t* t = nullptr;
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_create(&t, storage.bytes, sizeof(storage.bytes), "korvi-ktp://none",
                                                         log_capture_t::callback, &log));
    const char byte = 1;
    uint64_t length = 99;
    // length starts at 99 and data points at it, so the checks below can see receive reset both
    // outputs even though it fails.
    void* data = &length;
    EXPECT_EQ(TRANSPORT_ERROR_CONNECTION_FAILED, transport_send(t, &byte, 1, -1));
    EXPECT_NE(TRANSPORT_ERROR_NO_ERROR, transport_receive(t, &length, &data, nullptr));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(TRANSPORT_ERROR_CONNECTION_FAILED, t->wait(1000));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_disconnect_send(t));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_disconnect(t));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_disconnect(t));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_destroy(t));
}

// Each case gives the expected result and a text the single log line must hold, or null for no
// line. A size one byte short gives BUFFER_TOO_SMALL, not INVALID_PARAMETER. Only the last case
// succeeds, and it uses its own buffer.
TEST(TransportSignalCreate, ChecksArgumentsAndSize) {
    static signal_storage_t storage[2];
    // The size every caller gives; a signal keeps its pending mark in it too.
    const size_t kSize = TRANSPORT_SIGNAL_STORAGE_SIZE;
    transport_t* out = nullptr;
    struct {
        const char* what;
        transport_t** out;
        void* storage;
        size_t size;
        bool with_log;
        transport_error_t expected;
        const char* logged;
    } cases[] = {
        {"no log callback", &out, storage[0].bytes, kSize, false, TRANSPORT_ERROR_INVALID_PARAMETER, nullptr},
        {"no out", nullptr, storage[0].bytes, kSize, true, TRANSPORT_ERROR_INVALID_PARAMETER,
         "TRANSPORT_ERROR_INVALID_PARAMETER"},
        {"no storage", &out, nullptr, kSize, true, TRANSPORT_ERROR_INVALID_PARAMETER,
         "TRANSPORT_ERROR_INVALID_PARAMETER"},
        {"one byte short", &out, storage[0].bytes, kSize - 1, true, TRANSPORT_ERROR_BUFFER_TOO_SMALL,
         "TRANSPORT_ERROR_BUFFER_TOO_SMALL"},
        {"the storage size", &out, storage[1].bytes, kSize, true, TRANSPORT_ERROR_NO_ERROR, nullptr},
    };
    for (const auto& c : cases) {
        log_capture_t log;
        out = nullptr;
        EXPECT_EQ(c.expected, transport_signal_create(c.out, c.storage, c.size,
                                                      c.with_log ? log_capture_t::callback : nullptr, &log))
            << c.what;
        // A null expectation covers both the success case and the case with no callback: neither
        // may log.
        if (c.logged == nullptr) {
            EXPECT_EQ(0u, log.count()) << c.what;
        } else {
            ASSERT_EQ(1u, log.count()) << c.what;
            EXPECT_NE(std::string::npos, log.lines()[0].find(c.logged)) << c.what;
            EXPECT_NE(std::string::npos, log.lines()[0].find("\"transport_signal_create\"")) << c.what;
        }
    }
    // out holds the signal made by the last case, because out is reset before each call and only
    // that case succeeds.
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(TRANSPORT_TYPE_SIGNAL, out->get_type());
    EXPECT_EQ(0, transport_get_client_id(out));
    transport_destroy(out);
}

// Every forwarder refuses a null transport with INVALID_PARAMETER, except two getters:
// get_client_id gives -1 and get_pipe_name gives null. disconnect_all returns nothing, so the test
// only checks that it returns when given null with a count of 3.
TEST(TransportForwarders, NullTransportGivesInvalidParameter) {
    uint64_t length = 0;
    void* data = nullptr;
    const char byte = 0;
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_connect(nullptr, TRANSPORT_MODE_DEVICE_DATA, 0));
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_listen(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_disconnect(nullptr));
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_disconnect_send(nullptr));
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_disconnect_client(nullptr, 0));
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_send(nullptr, &byte, 1, -1));
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_receive(nullptr, &length, &data, nullptr));
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_cancel_wait(nullptr));
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_destroy(nullptr));
    EXPECT_EQ(-1, transport_get_client_id(nullptr));
    EXPECT_EQ(nullptr, transport_get_pipe_name(nullptr));
    transport_disconnect_all(nullptr, 3);
}

// The four calls run while the array is being initialized, in order, before any check. So log line
// i belongs to cases[i]. Each line starts with "transport(", which shows the front end refused it,
// and names the function that was called.
TEST(TransportForwarders, SendAndReceiveCheckTheirBuffers) {
    signal_storage_t storage;
    log_capture_t log;
    transport_t* t = connect_signal(storage, log);
    ASSERT_NE(nullptr, t);
    const char byte = 0;
    uint64_t length = 0;
    void* data = nullptr;
    struct {
        const char* what;
        transport_error_t result;
        const char* function;
    } cases[] = {
        {"send length 0", transport_send(t, &byte, 0, -1), "\"transport_send\""},
        {"send no data", transport_send(t, nullptr, 1, -1), "\"transport_send\""},
        {"receive no length", transport_receive(t, nullptr, &data, nullptr), "\"transport_receive\""},
        {"receive no data", transport_receive(t, &length, nullptr, nullptr), "\"transport_receive\""},
    };
    ASSERT_EQ(4u, log.count());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, cases[i].result) << cases[i].what;
        EXPECT_EQ(0u, log.lines()[i].find("transport(")) << cases[i].what;
        EXPECT_NE(std::string::npos, log.lines()[i].find(cases[i].function)) << cases[i].what;
    }
    // The client out is optional.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_receive(t, &length, &data, nullptr));
    release(t);
}

// Seventeen signals are connected, one more than a wait accepts, so the limit can be tested from
// both sides.
TEST(TransportWait, ArgumentRules) {
    signal_storage_t storage[17];
    log_capture_t log;
    transport_t* signals[17];
    for (int i = 0; i < 17; ++i) {
        signals[i] = connect_signal(storage[i], log);
        ASSERT_NE(nullptr, signals[i]);
    }
    int ready = -7;
    // A null array, a zero count and a negative count are all refused as INVALID_PARAMETER and log
    // nothing. A count of 17 fails as INTERNAL with one line.
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_wait(nullptr, 1, 0, &ready));
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_wait(signals, 0, 0, &ready));
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_wait(signals, -1, 0, &ready));
    EXPECT_EQ(0u, log.count());
    EXPECT_EQ(TRANSPORT_ERROR_INTERNAL, transport_wait(signals, 17, 0, &ready));
    EXPECT_EQ(1u, log.count());
    // Sixteen is the most, and they are all waited on.
    EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, transport_wait(signals, 16, 1000, &ready));
    // Raising the last of the sixteen wakes the wait with ready 15, which shows the highest index
    // is included.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signals[15]));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(signals, 16, 1000000, &ready));
    EXPECT_EQ(15, ready);

    // A null entry anywhere in the array is refused as INVALID_PARAMETER.
    transport_t* with_hole[2] = {signals[0], nullptr};
    EXPECT_EQ(TRANSPORT_ERROR_INVALID_PARAMETER, transport_wait(with_hole, 2, 0, &ready));

    // Transports with nothing to wait on: a failure, not a wait.
    transport_disconnect_all(signals, 17);
    // Cleared so that the count below covers only the wait on disconnected signals.
    log.clear();
    EXPECT_EQ(TRANSPORT_ERROR_INTERNAL, transport_wait(signals, 2, 1000, &ready));
    EXPECT_EQ(1u, log.count());
    for (transport_t* t : signals) {
        transport_destroy(t);
    }
}

// Two cancels before any wait merge into a single wake-up. The first wait returns index 1, and the
// next wait times out after 20000 microseconds.
TEST(TransportSignal, CancelBeforeTheWaitWakesItOnce) {
    signal_storage_t storage[2];
    log_capture_t log;
    transport_t* signals[2] = {connect_signal(storage[0], log), connect_signal(storage[1], log)};
    ASSERT_NE(nullptr, signals[0]);
    ASSERT_NE(nullptr, signals[1]);
    int ready = -1;
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signals[1]));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signals[1]));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(signals, 2, 5000000, &ready));
    EXPECT_EQ(1, ready);
    EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, transport_wait(signals, 2, 20000, &ready));

    // Without a ready index the wake-up is consumed all the same.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signals[0]));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(signals, 2, 5000000, nullptr));
    EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, transport_wait(signals, 2, 20000, nullptr));

    // A signal connected again keeps working.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_connect(signals[0], TRANSPORT_MODE_SIGNAL, 0));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signals[0]));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(signals, 1, 5000000, &ready));
    EXPECT_EQ(0, ready);
    // No step of this test, including the second connect, writes a log line.
    EXPECT_EQ(0u, log.count());
    release(signals[0]);
    release(signals[1]);
}

// A raise while one is pending writes nothing (a parser raises the data-ready
// signal for every batch, mostly while no one waits); the wait that takes it
// back clears the mark, and the next raise writes again.
TEST(TransportSignal, RaisingWhileRaisedMakesNoSystemCall) {
    // A new signal reports no pending mark until it is first raised.
    signal_storage_t storage;
    log_capture_t log;
    transport_t* signal = connect_signal(storage, log);
    ASSERT_NE(nullptr, signal);
    EXPECT_FALSE(transport_signal_may_be_raised(signal));
    transport_call_counts_t before{}, after{};
    // The call counters are read before and after 100 raises. The difference must be exactly one
    // write, with no reads and no polls.
    transport_get_call_counts(&before);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signal));
    transport_get_call_counts(&after);
    EXPECT_EQ(1u, after.writes - before.writes);
    EXPECT_EQ(0u, after.reads - before.reads);
    EXPECT_EQ(0u, after.polls - before.polls);
    EXPECT_TRUE(transport_signal_may_be_raised(signal));
    // The wait takes the raise and clears the mark, so a zero-timeout wait that follows times out.
    // The raise after that must again wake a wait.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(&signal, 1, 5000000, nullptr));
    EXPECT_FALSE(transport_signal_may_be_raised(signal));
    EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, transport_wait(&signal, 1, 0, nullptr));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signal));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(&signal, 1, 5000000, nullptr));
    // Anything but a signal may always hold something.
    EXPECT_TRUE(transport_signal_may_be_raised(nullptr));
    EXPECT_EQ(0u, log.count());
    release(signal);
}

// A signal that was created but never connected refuses cancel_wait with CONNECTION_FAILED. The
// one log line comes from the signal layer, and disconnecting still succeeds.
TEST(TransportSignal, CancelOnADisconnectedSignalFailsWithoutHarm) {
    signal_storage_t storage;
    log_capture_t log;
    transport_t* t = nullptr;
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR,
              transport_signal_create(&t, storage.bytes, sizeof(storage.bytes), log_capture_t::callback, &log));
    EXPECT_EQ(TRANSPORT_ERROR_CONNECTION_FAILED, transport_cancel_wait(t));
    EXPECT_EQ(1u, log.count());
    EXPECT_EQ(0u, log.lines()[0].find("transport_signal_posix("));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_disconnect(t));
    transport_destroy(t);
}

// Microseconds are rounded up to whole milliseconds: 1 and 999 give 1, 1000 gives 1, and 1001
// gives 2. Any value needing more than INT_MAX milliseconds is capped at INT_MAX. For example,
// 1<<40 is 1099511627776 microseconds, which rounds up to 1099511628 ms and stays under the cap.
// 1<<42 needs about 4398046511 ms and is capped. In this table only the infinite constant gives
// -1.
TEST(TransportTimeouts, MicrosecondsBecomePollMilliseconds) {
    struct {
        uint64_t us;
        int ms;
    } cases[] = {
        {0, 0},
        {1, 1},
        {999, 1},
        {1000, 1},
        {1001, 2},
        {1000000, 1000},
        {static_cast<uint64_t>(INT_MAX) * 1000u, INT_MAX},
        {static_cast<uint64_t>(INT_MAX) * 1000u + 1, INT_MAX},
        {1ull << 40, 1099511628},
        {1ull << 42, INT_MAX},
        {(1ull << 63) + 5, INT_MAX},
        {UINT64_MAX - 1, INT_MAX},
        {TRANSPORT_TIMEOUT_INFINITE, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ms, transport_poll_timeout_ms(c.us)) << c.us;
    }
}

// Each timeout is far longer than the test. The waiter must still be blocked after 50 ms and must
// return NO_ERROR only once cancel_wait is called from this thread.
TEST(TransportTimeouts, LongAndEndlessWaitsWaitUntilWoken) {
    for (uint64_t timeout : {static_cast<uint64_t>(1ull << 40), static_cast<uint64_t>(1ull << 63),
                             static_cast<uint64_t>(TRANSPORT_TIMEOUT_INFINITE)}) {
        signal_storage_t storage;
        log_capture_t log;
        transport_t* signal = connect_signal(storage, log);
        ASSERT_NE(nullptr, signal);
        // Atomic because the waiter sets it while this thread reads it. result is a plain variable
        // and is read only after join.
        std::atomic<bool> returned{false};
        transport_error_t result = TRANSPORT_ERROR_INTERNAL;
        std::thread waiter([&] {
            transport_t* set[1] = {signal};
            result = transport_wait(set, 1, timeout, nullptr);
            returned = true;
        });
        sleep_ms(50);
        EXPECT_FALSE(returned.load()) << timeout;
        EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signal));
        waiter.join();
        EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, result) << timeout;
        EXPECT_EQ(0u, log.count());
        release(signal);
    }
}

}  // namespace
