// Windows local enumeration: the pipe listing through its seam (Wine cannot
// list pipes) and the real call's answer under Wine, the older service's list
// from a pipe server in this process serving crafted replies, and the TCP
// probes against a loopback listener and a closed port on 127.0.35.x.

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "enumeration.h"
#include "enumeration_win.h"
#include "win_test_support.h"

namespace {

// Collects what one enumeration reports: the URLs from receive and the log lines from sink. Each
// case resets it with capture{} so counts never carry over.
struct capture {
    std::vector<std::string> urls;
    std::vector<std::string> lines;
};

// URL callback for the enumeration calls; user_data must point to a capture.
void receive(const char* url, void* user_data) { static_cast<capture*>(user_data)->urls.push_back(url); }

// Log callback: every line logged in these tests must be at error level, so any other level fails
// the test. The test then counts the lines and matches them with has_line.
void sink(void* user_data, discovery_log_level_t level, const char* text) {
    EXPECT_EQ(level, DISCOVERY_LOG_LEVEL_ERROR);
    static_cast<capture*>(user_data)->lines.push_back(text);
}

// Wine's ntdll exports wine_get_version and Windows' does not, so a found export means the process
// runs under Wine.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The pipe names the seam lists, and how the listing ends.
std::vector<std::wstring> listed_pipes;
// How list_table ends after visiting every name. TearDown resets it to PIPE_LISTING_DONE so a case
// that sets FAILED or NOT_STARTED does not leak into the next test.
pipe_listing_end_t listing_end = PIPE_LISTING_DONE;

pipe_listing_end_t list_table(pipe_visitor_t visit, void* context) {
    for (const std::wstring& name : listed_pipes) visit(name.c_str(), context);
    return listing_end;
}

// Probes go to addresses of this test; nothing listens on the second.
const enumeration_win_seams_t kTestSeams = {list_table, "127.0.35.1", "127.0.35.2"};

// SetUp installs the test seams before each test and TearDown removes them with nullptr, so tests
// outside this fixture, such as the Wine one, use the real pipe listing and addresses.
struct enumeration_fixture : ::testing::Test {
    capture seen;
    discovery_custom_log_t log{&seen, sink};
    void SetUp() override { enumeration_win_use_seams(&kTestSeams); }
    void TearDown() override {
        enumeration_win_use_seams(nullptr);
        listed_pipes.clear();
        listing_end = PIPE_LISTING_DONE;
    }
};

// True only for a line that starts with "enumeration_windows(" and reports
// DISCOVERY_ERROR_INTERNAL (00000001) in the named function. This lets a test tell the step's own
// line from the one enumerate_devices adds.
bool has_line(const capture& seen, const std::string& function) {
    for (const std::string& line : seen.lines) {
        if (line.find("enumeration_windows(") == 0 &&
            line.find("error \"DISCOVERY_ERROR_INTERNAL\" (00000001) in function \"" + function + "\"") !=
                std::string::npos)
            return true;
    }
    return false;
}

TEST_F(enumeration_fixture, PipeListingTable) {
    const std::wstring longest = L"KORVI-" + std::wstring(243, L'x');  // URL of 255 characters
    const std::wstring too_long = L"KORVI-" + std::wstring(244, L'y');
    const struct {
        const char* name;
        std::vector<std::wstring> pipes;
        pipe_listing_end_t end;
        std::vector<std::string> urls;
        discovery_error_t result;
        size_t lines;
    } cases[] = {
        {"prefix in any case",
         {L"korvi-Tracker1", L"KORVI-ET2", L"Korvi-et3"},
         PIPE_LISTING_DONE,
         {"korvi-ktp://Tracker1", "korvi-ktp://ET2", "korvi-ktp://et3"},
         DISCOVERY_ERROR_NO_ERROR,
         0},
        {"other names",
         {L"other", L"KORVI", L"xKORVI-1", L"KORV-1", L""},
         PIPE_LISTING_DONE,
         {},
         DISCOVERY_ERROR_NO_ERROR,
         0},
        {"non-ASCII rest",
         {L"KORVI-\u00c9T"},
         PIPE_LISTING_DONE,
         {"korvi-ktp://\xc3\x89T"},
         DISCOVERY_ERROR_NO_ERROR,
         0},
        // One name too long for the transport is logged and skipped; the
        // names after it are still reported.
        {"too long between two good ones",
         {L"KORVI-A", too_long, longest, L"KORVI-B"},
         PIPE_LISTING_DONE,
         {"korvi-ktp://A", "korvi-ktp://" + std::string(243, 'x'), "korvi-ktp://B"},
         DISCOVERY_ERROR_NO_ERROR,
         1},
        {"listing cannot start", {}, PIPE_LISTING_NOT_STARTED, {}, DISCOVERY_ERROR_NO_ERROR, 0},
        // Ends abnormally: what was found stays reported; the probes after it
        // do not run; logged by the step and by enumerate_devices.
        {"listing fails", {L"KORVI-A"}, PIPE_LISTING_FAILED, {"korvi-ktp://A"}, DISCOVERY_ERROR_INTERNAL, 2},
    };
    // A real listener on the probed loopback address. In the failing case the second call also
    // asks for the loopback probe; a vam-tcp URL would then appear if that probe ran, and the URL
    // check shows it does not.
    win_test::listener_t loopback("127.0.35.1", 4455);
    ASSERT_TRUE(loopback.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listed_pipes = c.pipes;
        listing_end = c.end;
        seen = capture{};
        // DISCOVERY_MASK_LOCAL_SOCKETS alone runs only the pipe step, so the listener above plays
        // no part here.
        EXPECT_EQ(enumerate_devices(&log, receive, &seen, DISCOVERY_MASK_LOCAL_SOCKETS), c.result);
        EXPECT_EQ(seen.urls, c.urls);
        // One line for the too-long name. Two when the listing fails: one from the step and one
        // from enumerate_devices.
        EXPECT_EQ(seen.lines.size(), c.lines);
        if (c.lines > 0) {
            EXPECT_TRUE(has_line(seen, "enumerate_KORVIprefixed_pipe_urls"));
        }
        // Only the "listing fails" case gets here. It checks that enumerate_devices logs too, then
        // repeats the call with the loopback probe added.
        if (c.result != DISCOVERY_ERROR_NO_ERROR) {
            EXPECT_TRUE(has_line(seen, "enumerate_devices"));
            // With the loopback probe asked for too, it does not run.
            seen = capture{};
            EXPECT_EQ(
                enumerate_devices(&log, receive, &seen, DISCOVERY_MASK_LOCAL_SOCKETS | DISCOVERY_MASK_TCP_LOOPBACK),
                c.result);
            EXPECT_EQ(seen.urls, c.urls);
        }
    }
}

// Not part of the fixture, so the real system listing runs. It is skipped outside Wine because
// only Wine's answer is pinned here.
TEST(EnumerationWinSystem, PipeListingCannotStartUnderWine) {
    if (!under_wine()) GTEST_SKIP() << "Wine's answer";
    std::vector<std::wstring> names;
    const pipe_listing_end_t end = enumeration_win_list_system_pipes(
        [](const wchar_t* name, void* user) { static_cast<std::vector<std::wstring>*>(user)->push_back(name); },
        &names);
    EXPECT_EQ(GetLastError(), 66u);  // ERROR_BAD_DEV_TYPE
    EXPECT_EQ(end, PIPE_LISTING_NOT_STARTED);
    EXPECT_TRUE(names.empty());
    capture seen;
    discovery_custom_log_t log{&seen, sink};
    // A listing that cannot start counts as nothing found: no URLs, no log line and no error.
    EXPECT_EQ(enumerate_devices(&log, receive, &seen, DISCOVERY_MASK_LOCAL_SOCKETS), DISCOVERY_ERROR_NO_ERROR);
    EXPECT_TRUE(seen.urls.empty());
    EXPECT_TRUE(seen.lines.empty());
}

TEST_F(enumeration_fixture, TcpProbesReportOnlyAcceptingHosts) {
    win_test::listener_t loopback("127.0.35.1", 4455);
    ASSERT_TRUE(loopback.ok());
    const struct {
        const char* name;
        uint32_t mask;
        std::vector<std::string> urls;
    } cases[] = {
        {"loopback and the closed fixed address",
         DISCOVERY_MASK_TCP_LOOPBACK | DISCOVERY_MASK_TCP_FIXED_ADDRESS,
         {"vam-tcp://127.0.35.1"}},
        {"loopback only", DISCOVERY_MASK_TCP_LOOPBACK, {"vam-tcp://127.0.35.1"}},
        {"closed fixed address only", DISCOVERY_MASK_TCP_FIXED_ADDRESS, {}},
        {"mask 0", 0, {}},
        {"bits no step reads", 0x1u | 0xF0u, {}},
        // The system's mask: pipes and the loopback probe only.
        {"0xFFFFFFFC", 0xFFFFFFFCu, {"korvi-ktp://ET1", "vam-tcp://127.0.35.1"}},
    };
    listed_pipes = {L"KORVI-ET1"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen = capture{};
        EXPECT_EQ(enumerate_devices(&log, receive, &seen, c.mask), DISCOVERY_ERROR_NO_ERROR);
        EXPECT_EQ(seen.urls, c.urls);
        // Cases with the fixed-address bit also ask the older service, which does not exist here.
        // That must stay silent too.
        EXPECT_TRUE(seen.lines.empty());
    }
}

// One pipe server instance that answers one call with the given bytes.
class legacy_service {
public:
    // Creates a one-instance message-mode pipe under the older service's name. The serving thread
    // starts only if creation succeeded, and ok() reports that. Because of the single instance,
    // each case's service must be destroyed before the next one of the same name is created; the
    // loop's scope does this.
    explicit legacy_service(std::vector<uint8_t> reply) : reply_(std::move(reply)) {
        pipe_ = CreateNamedPipeW(L"\\\\.\\pipe\\RADevedorEVEZ", PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 16384, 16384, 0, nullptr);
        if (pipe_ != INVALID_HANDLE_VALUE) thread_ = std::thread([this] { serve(); });
    }
    // Joins before closing because serve uses the handle. The join returns only after serve
    // finishes its one exchange, so every service built must be called once.
    ~legacy_service() {
        if (thread_.joinable()) thread_.join();
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    }
    bool ok() const { return pipe_ != INVALID_HANDLE_VALUE; }
    // The client's one request message, at most 64 bytes. serve fills it.
    std::vector<uint8_t> request;

private:
    // Serves exactly one exchange: waits for a client, reads one message, writes the whole reply
    // as one message, then disconnects. ERROR_PIPE_CONNECTED means the client connected before
    // ConnectNamedPipe was called, and counts as connected.
    void serve() {
        if (!ConnectNamedPipe(pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        uint8_t bytes[64];
        DWORD got = 0;
        if (ReadFile(pipe_, bytes, sizeof bytes, &got, nullptr)) request.assign(bytes, bytes + got);
        DWORD written = 0;
        WriteFile(pipe_, reply_.data(), DWORD(reply_.size()), &written, nullptr);
        // Waits until the client has read the reply. Disconnecting first would throw away the
        // unread reply.
        FlushFileBuffers(pipe_);
        DisconnectNamedPipe(pipe_);
    }
    std::vector<uint8_t> reply_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    std::thread thread_;
};

// Builds a reply of a 32-bit status, a 32-bit count, then a zero-filled 512-byte slot for each
// name, so a name under 512 characters ends in a NUL. The count is written as given, not from
// names.size(), so replies can disagree with themselves. Two names give 8 + 2 × 512 = 1032 bytes.
std::vector<uint8_t> reply(int32_t status, int32_t count, const std::vector<std::string>& names) {
    std::vector<uint8_t> bytes(8 + names.size() * 512, 0);
    memcpy(&bytes[0], &status, 4);
    memcpy(&bytes[4], &count, 4);
    for (size_t i = 0; i < names.size(); ++i) memcpy(&bytes[8 + i * 512], names[i].data(), names[i].size());
    return bytes;
}

TEST_F(enumeration_fixture, OlderServiceRepliesFromAPipeServer) {
    std::vector<uint8_t> one_short = reply(1, 2, {"ET-A", "ET-B"});
    // Drops the last byte: 1032 becomes 1031, one short of two slots.
    one_short.pop_back();
    const std::vector<std::string> seven = {"s1", "s2", "s3", "s4", "s5", "s6", "s7"};
    const std::vector<std::string> eight = {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> urls;
        discovery_error_t result;
    } cases[] = {
        {"two names",
         reply(1, 2, {"ET-A", "ET-B"}),
         {"korvi-ktp://ET-A", "korvi-ktp://ET-B"},
         DISCOVERY_ERROR_NO_ERROR},
        {"1,031 bytes", one_short, {}, DISCOVERY_ERROR_INTERNAL},
        {"status 0", reply(0, 2, {"ET-A", "ET-B"}), {}, DISCOVERY_ERROR_NO_ERROR},
        {"count 0", reply(1, 0, {}), {}, DISCOVERY_ERROR_NO_ERROR},
        {"count 7",
         reply(1, 7, seven),
         {"korvi-ktp://s1", "korvi-ktp://s2", "korvi-ktp://s3", "korvi-ktp://s4", "korvi-ktp://s5", "korvi-ktp://s6",
          "korvi-ktp://s7"},
         DISCOVERY_ERROR_NO_ERROR},
        // 4,104 bytes do not fit the 4,096-byte buffer: the call fails.
        {"count 8 in 4,104 bytes", reply(1, 8, eight), {}, DISCOVERY_ERROR_NO_ERROR},
        {"count 8 in 1,032 bytes", reply(1, 8, {"ET-A", "ET-B"}), {}, DISCOVERY_ERROR_INTERNAL},
        {"count -1", reply(1, -1, {}), {}, DISCOVERY_ERROR_INTERNAL},
        {"count 8,388,608 in 8 bytes", reply(1, 8388608, {}), {}, DISCOVERY_ERROR_INTERNAL},
        {"status alone", {1, 0, 0, 0}, {}, DISCOVERY_ERROR_INTERNAL},
        {"a name without a NUL is skipped",
         reply(1, 2, {std::string(512, 'N'), "ET-B"}),
         {"korvi-ktp://ET-B"},
         DISCOVERY_ERROR_NO_ERROR},
        // Longer than the transport keeps: logged and skipped.
        {"a name of 300 characters",
         reply(1, 2, {std::string(300, 'L'), "ET-B"}),
         {"korvi-ktp://ET-B"},
         DISCOVERY_ERROR_NO_ERROR},
    };
    // Each iteration's service is destroyed at the end of the body before the next one, of the
    // same pipe name, is created.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        legacy_service service(c.bytes);
        ASSERT_TRUE(service.ok());
        seen = capture{};
        int32_t count = 0;
        // Calls the step directly. count receives how many URLs it reported, which must equal the
        // URLs seen.
        EXPECT_EQ(enumerate_RADevedorEVEZ_urls(&log, receive, &seen, &count), c.result);
        EXPECT_EQ(seen.urls, c.urls);
        EXPECT_EQ(count, int32_t(c.urls.size()));
        if (c.result != DISCOVERY_ERROR_NO_ERROR) {
            EXPECT_TRUE(has_line(seen, "enumerate_RADevedorEVEZ_urls"));
        }
    }
    // The request is one 32-bit 1.
    legacy_service service(reply(1, 1, {"ET-A"}));
    ASSERT_TRUE(service.ok());
    seen = capture{};
    // Through enumerate_devices (mask value 2): the list, then the probe of
    // the (closed) fixed address.
    EXPECT_EQ(enumerate_devices(&log, receive, &seen, DISCOVERY_MASK_TCP_FIXED_ADDRESS), DISCOVERY_ERROR_NO_ERROR);
    EXPECT_EQ(seen.urls, std::vector<std::string>{"korvi-ktp://ET-A"});
}

// The loopback listener makes the loopback probe report a URL. That URL shows the probes still run
// after the older service's step fails.
TEST_F(enumeration_fixture, OlderServiceFailureIsLoggedAndTheProbesStillRun) {
    win_test::listener_t loopback("127.0.35.1", 4455);
    ASSERT_TRUE(loopback.ok());
    // Claims 2 names but carries one 512-byte slot, 8 + 512 = 520 bytes, which makes the step
    // fail.
    std::vector<uint8_t> bad = reply(1, 2, {"ET-A"});
    {
        legacy_service service(bad);
        ASSERT_TRUE(service.ok());
        EXPECT_EQ(
            enumerate_devices(&log, receive, &seen, DISCOVERY_MASK_TCP_FIXED_ADDRESS | DISCOVERY_MASK_TCP_LOOPBACK),
            DISCOVERY_ERROR_INTERNAL);
        // The service's one request must be 4 bytes holding the int32 value 1.
        ASSERT_EQ(service.request.size(), 4u);
        int32_t asked = 0;
        memcpy(&asked, service.request.data(), 4);
        EXPECT_EQ(asked, 1);
    }
    // ET-A from the failed reply is not reported. The only URL is the loopback probe's.
    EXPECT_EQ(seen.urls, std::vector<std::string>{"vam-tcp://127.0.35.1"});
    EXPECT_TRUE(has_line(seen, "enumerate_RADevedorEVEZ_urls"));
    EXPECT_TRUE(has_line(seen, "enumerate_devices"));
    // A service that takes the request and never answers: the exchange ends
    // at its time-out with nothing found.
    {
        // A server that reads the request and then holds the connection without replying until
        // done is set.
        HANDLE pipe =
            CreateNamedPipeW(L"\\\\.\\pipe\\RADevedorEVEZ", PIPE_ACCESS_DUPLEX,
                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 16384, 16384, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread silent([&] {
            if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
            uint8_t bytes[64];
            DWORD got = 0;
            ReadFile(pipe, bytes, sizeof bytes, &got, nullptr);
            WaitForSingleObject(done, INFINITE);
        });
        seen = capture{};
        int32_t count = 0;
        EXPECT_EQ(enumerate_RADevedorEVEZ_urls(&log, receive, &seen, &count), DISCOVERY_ERROR_NO_ERROR);
        EXPECT_TRUE(seen.urls.empty());
        // Set only after the step has returned, so the server stays silent for the whole call.
        SetEvent(done);
        silent.join();
        CloseHandle(done);
        CloseHandle(pipe);
    }
    // No service at all: nothing found, no failure.
    seen = capture{};
    int32_t count = 0;
    EXPECT_EQ(enumerate_RADevedorEVEZ_urls(&log, receive, &seen, &count), DISCOVERY_ERROR_NO_ERROR);
    EXPECT_TRUE(seen.urls.empty());
    EXPECT_TRUE(seen.lines.empty());
}

}  // namespace
