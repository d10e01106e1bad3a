// Local endpoint enumeration: the socket-table reader over text, the real
// /proc/net/unix and TCP probes in the test's own network namespace, and the
// engine entry points with their callback flag. The simulated eye tracker
// listens on 127.0.0.1:4455, which only this namespace sees.

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "api_context.h"
#include "enumeration.h"
#include "korvi_enumeration.h"
#include "sim_device.h"
#include "tracker.h"
#include "unix_socket_table.h"

namespace {

// One log line from either the discovery library or the engine. The level is kept as an int so
// both enum types fit.
struct log_line {
    int level;
    std::string text;
};

// Collects what one run reports: the URLs in arrival order and the log lines. It is passed as user
// data to the receiver and both sinks below.
struct capture {
    std::vector<std::string> urls;
    std::vector<log_line> lines;
};

void receive(const char* url, void* user_data) { static_cast<capture*>(user_data)->urls.push_back(url); }

// discovery_sink and engine_sink fill the same capture, one for each log-level type.
void discovery_sink(void* user_data, discovery_log_level_t level, const char* text) {
    static_cast<capture*>(user_data)->lines.push_back({static_cast<int>(level), text});
}

void engine_sink(void* user_data, korvi_log_level_t level, const char* text) {
    static_cast<capture*>(user_data)->lines.push_back({static_cast<int>(level), text});
}

// A socket-table row with flags 00010000 and state 01, which the reader reports as listening.
// connected gives flags 00000000 and state 03 for a socket that is not.
std::string listening(const std::string& path) {
    return "0000000000000000: 00000002 00000000 00010000 0001 01 4242 " + path + "\n";
}
std::string connected(const std::string& path) {
    return "0000000000000000: 00000003 00000000 00000000 0001 03 4243 " + path + "\n";
}
// Column header of the table. As the second case shows, it yields no URL.
const char kHeader[] = "Num       RefCount Protocol Flags    Type St Inode Path\n";

// Cases: a KORVI- name found inside a path is taken from KORVI- on. A flags field must match
// whole, not just start with the right digits. A row too short to reach the flags is ignored. An
// over-long name, or a row longer than the read buffer, is logged once and skipped without hiding
// the rows around it.
TEST(UnixSocketTable, ReportsListeningKorviEndpointsOnly) {
    const std::string long_name(300, 'x');
    const struct {
        const char* name;
        std::string table;
        std::vector<std::string> urls;
        discovery_error_t result;
        bool logged;  // one failure line
    } cases[] = {
        {"listener then a connected socket of the same name",
         kHeader + listening("@KORVI-ET1") + connected("@KORVI-ET1"),
         {"korvi-ktp://KORVI-ET1"},
         DISCOVERY_ERROR_NO_ERROR,
         false},
        {"other names and unnamed sockets",
         kHeader + listening("@/tmp/other") + listening("") + listening("/run/x.sock"),
         {},
         DISCOVERY_ERROR_NO_ERROR,
         false},
        {"name inside a path",
         listening("/run/dev/KORVI-ET2"),
         {"korvi-ktp://KORVI-ET2"},
         DISCOVERY_ERROR_NO_ERROR,
         false},
        {"last line without a newline",
         "0: 00000002 00000000 00010000 0001 01 7 @KORVI-LAST",
         {"korvi-ktp://KORVI-LAST"},
         DISCOVERY_ERROR_NO_ERROR,
         false},
        {"fourth field missing", "0: 00000002 @KORVI-SHORT\n", {}, DISCOVERY_ERROR_NO_ERROR, false},
        {"fourth field only starts like the flags",
         "0: 00000002 00000000 000100001 0001 01 7 @KORVI-X\n",
         {},
         DISCOVERY_ERROR_NO_ERROR,
         false},
        {"empty table", "", {}, DISCOVERY_ERROR_NO_ERROR, false},
        // A name too long for a URL is logged and skipped; the endpoints
        // around it are reported.
        {"too long between two good ones",
         listening("@KORVI-ET3") + "KORVI-" + long_name + " 00010000\n" + listening("@KORVI-ET4"),
         {"korvi-ktp://KORVI-ET3", "korvi-ktp://KORVI-ET4"},
         DISCOVERY_ERROR_NO_ERROR,
         true},
        // A listening line too long to read whole is not cut to a name.
        {"name on a line longer than the buffer",
         listening("@KORVI-" + std::string(220, 'z')) + listening("@KORVI-ET6"),
         {"korvi-ktp://KORVI-ET6"},
         DISCOVERY_ERROR_NO_ERROR,
         true},
    };
    // Each case checks the URLs, that count equals their number, the return value, and whether
    // exactly one error line was logged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.table;
        // The case is const and fmemopen takes a non-const buffer, so the table is copied into
        // text. An empty table passes a null buffer instead.
        FILE* table = fmemopen(text.empty() ? nullptr : &text[0], text.size(), "r");
        ASSERT_NE(table, nullptr);
        capture seen;
        const discovery_custom_log_t log = {&seen, discovery_sink};
        int32_t count = 0;
        EXPECT_EQ(unix_socket_table_read(table, &log, receive, &seen, &count, "enumerate_KORVIprefixed_pipe_urls"),
                  c.result);
        fclose(table);
        EXPECT_EQ(seen.urls, c.urls);
        EXPECT_EQ(count, static_cast<int32_t>(c.urls.size()));
        // Only the over-long cases log: one error-level line naming the source file, the error's
        // name and code, and the function name given as the last argument.
        if (!c.logged) {
            EXPECT_TRUE(seen.lines.empty());
        } else {
            ASSERT_EQ(seen.lines.size(), 1u);
            EXPECT_EQ(seen.lines[0].level, DISCOVERY_LOG_LEVEL_ERROR);
            EXPECT_NE(seen.lines[0].text.find("unix_socket_table.cpp("), std::string::npos) << seen.lines[0].text;
            EXPECT_NE(seen.lines[0].text.find("error \"DISCOVERY_ERROR_INTERNAL\" (00000001) in function "
                                              "\"enumerate_KORVIprefixed_pipe_urls\""),
                      std::string::npos)
                << seen.lines[0].text;
        }
    }
}

TEST(DiscoveryErrors, NamesAndUnknownValues) {
    EXPECT_STREQ(string_from_discovery_error(DISCOVERY_ERROR_INTERNAL), "DISCOVERY_ERROR_INTERNAL");
    // An unknown value falls back to a text with the number in hex, 0x2a for 42.
    EXPECT_STREQ(string_from_discovery_error(static_cast<discovery_error_t>(0x2a)), "Undefined korvi error (0x2a).");
}

// An abstract local socket of this namespace; listening or not.
class abstract_socket {
public:
    // Builds an abstract address. sun_path starts with the zero byte left by memset, and the name
    // follows without a terminator. The length is therefore the offset of sun_path plus 1 plus the
    // name's size; the name must fit in sun_path after that first byte.
    explicit abstract_socket(const std::string& name) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        memset(&address_, 0, sizeof address_);
        address_.sun_family = AF_UNIX;
        memcpy(address_.sun_path + 1, name.data(), name.size());
        length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    }
    // Closes whichever of the three descriptors were opened; -1 marks one that never was.
    ~abstract_socket() {
        for (int fd : {peer_, accepted_, fd_}) {
            if (fd >= 0) close(fd);
        }
    }
    // bind gives the socket its name and listen makes it a listening row in the socket table.
    bool listen_now() { return bind(fd_, reinterpret_cast<sockaddr*>(&address_), length_) == 0 && listen(fd_, 4) == 0; }
    // A connected pair: the accepted end carries the name but does not listen.
    bool connect_once() {
        // Needs listen_now first. The accepted end appears in the table under the same name but
        // not as a listener, which the enumeration must not report.
        peer_ = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(peer_, reinterpret_cast<sockaddr*>(&address_), length_) != 0) return false;
        accepted_ = accept(fd_, nullptr, nullptr);
        return accepted_ >= 0;
    }

private:
    int fd_ = -1, peer_ = -1, accepted_ = -1;
    sockaddr_un address_;
    socklen_t length_ = 0;
};

class LocalEnumeration : public ::testing::Test {
protected:
    // Each test gets its own API whose log lines go to engine_log_, so a test can check that
    // nothing, or exactly one line, was logged.
    void SetUp() override {
        const korvi_custom_log_t log = {&engine_log_, engine_sink};
        ASSERT_EQ(korvi_api_create(&api_, nullptr, &log), KORVI_ERROR_NO_ERROR);
    }
    void TearDown() override { EXPECT_EQ(korvi_api_destroy(api_), KORVI_ERROR_NO_ERROR); }

    // A simulated eye tracker on 127.0.0.1:4455 and a listening endpoint
    // "@<endpoint>", for the rest of the test.
    void start_peers(const std::string& endpoint) {
        sim::options o;
        o.address = "127.0.0.1";
        // The tracker and endpoint are kept in members so they live until the fixture is torn
        // down. An ASSERT in this void helper ends only the helper.
        tracker_.reset(new sim::device(o));
        ASSERT_TRUE(tracker_->start());
        endpoint_.reset(new abstract_socket(endpoint));
        ASSERT_TRUE(endpoint_->listen_now());
    }

    korvi_api_t* api_ = nullptr;
    std::unique_ptr<sim::device> tracker_;
    std::unique_ptr<abstract_socket> endpoint_;
    capture engine_log_;
};

// The name has both a listening row and an accepted-connection row, yet only one URL comes back
// and nothing is logged.
TEST_F(LocalEnumeration, AListeningAbstractSocketIsReportedAndItsConnectionIsNot) {
    abstract_socket endpoint("KORVI-ET1");
    ASSERT_TRUE(endpoint.listen_now());
    ASSERT_TRUE(endpoint.connect_once());
    capture seen;
    ASSERT_EQ(korvi_enumerate_local_device_urls_ex(api_, receive, &seen, DISCOVERY_MASK_LOCAL_SOCKETS),
              KORVI_ERROR_NO_ERROR);
    EXPECT_EQ(seen.urls, std::vector<std::string>{"korvi-ktp://KORVI-ET1"});
    EXPECT_TRUE(engine_log_.lines.empty());
}

TEST_F(LocalEnumeration, TheLoopbackTrackerIsReportedAndReachable) {
    start_peers("KORVI-ET7");

    capture seen;
    // Without a mask, both the local-socket step and the loopback probe run. Local sockets are
    // reported first.
    ASSERT_EQ(korvi_enumerate_local_device_urls(api_, receive, &seen), KORVI_ERROR_NO_ERROR);
    // Local sockets first, then the probes.
    EXPECT_EQ(seen.urls, (std::vector<std::string>{"korvi-ktp://KORVI-ET7", "vam-tcp://127.0.0.1"}));

    // The reported URL makes a connected tracker.
    tracker_config_t config;
    memset(&config, 0, sizeof config);
    // snprintf copies the URL into the fixed url field, cutting and terminating it if needed.
    snprintf(config.url, sizeof config.url, "%s", seen.urls.back().c_str());
    struct memory_t {
        // The tracker runs in caller-given memory of TRACKER_MEMORY_SIZE bytes, and alignas on the
        // struct asks for TRACKER_MEMORY_ALIGNMENT.
        alignas(TRACKER_MEMORY_ALIGNMENT) unsigned char bytes[TRACKER_MEMORY_SIZE];
    };
    std::unique_ptr<memory_t> memory(new memory_t);
    tracker_t* device = nullptr;
    ASSERT_EQ(tracker_create(&device, &config, nullptr, nullptr, memory->bytes, sizeof memory->bytes, nullptr, nullptr),
              TRACKER_ERROR_NO_ERROR);
    // Creating the tracker from the reported URL opened at least one connection to the simulated
    // device.
    EXPECT_GE(tracker_->connections(), 1);
    EXPECT_EQ(tracker_destroy(device), TRACKER_ERROR_NO_ERROR);
}

// Each named mask selects one step. The fixed-address probe finds nothing, because a connect that
// fails at once is not a device. Mask 1u also yields no URL and no error.
TEST_F(LocalEnumeration, MasksSelectTheSteps) {
    start_peers("KORVI-ET8");
    const struct {
        uint32_t mask;
        std::vector<std::string> urls;
    } cases[] = {
        {DISCOVERY_MASK_LOCAL_SOCKETS, {"korvi-ktp://KORVI-ET8"}},
        {DISCOVERY_MASK_TCP_LOOPBACK, {"vam-tcp://127.0.0.1"}},
        // The fixed private address has no route in this namespace: a connect
        // that fails at once is not a device.
        {DISCOVERY_MASK_TCP_FIXED_ADDRESS, {}},
        {1u, {}},
    };
    for (const auto& c : cases) {
        capture seen;
        EXPECT_EQ(korvi_enumerate_local_device_urls_ex(api_, receive, &seen, c.mask), KORVI_ERROR_NO_ERROR);
        EXPECT_EQ(seen.urls, c.urls) << "mask " << c.mask;
    }
    // The library itself takes mask 0 as nothing to do.
    capture seen;
    const discovery_custom_log_t log = {&seen, discovery_sink};
    // The library accepts mask 0 and does nothing without logging, whereas the engine call rejects
    // mask 0 with INVALID_PARAMETER.
    EXPECT_EQ(enumerate_devices(&log, receive, &seen, 0), DISCOVERY_ERROR_NO_ERROR);
    EXPECT_TRUE(seen.urls.empty());
    EXPECT_TRUE(seen.lines.empty());
    EXPECT_TRUE(engine_log_.lines.empty());
}

// An over-long "KORVI-" name in the socket table hides neither the
// endpoints after it nor the TCP probes: it is logged and skipped.
TEST_F(LocalEnumeration, AnOverLongSocketNameIsSkipped) {
    // The loopback tracker is still started, but this endpoint is not in the substituted table, so
    // KORVI-ET5 is the only socket URL.
    start_peers("KORVI-unused");
    char path[] = "/tmp/korvi_enumeration_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The 306-character KORVI- name is logged and skipped, and reading goes on to KORVI-ET5 and
    // then the TCP probe.
    const std::string table = kHeader + listening("@KORVI-" + std::string(300, 'y')) + listening("@KORVI-ET5");
    ASSERT_EQ(write(fd, table.data(), table.size()), ssize_t(table.size()));
    close(fd);
    unix_socket_table_set_path(path);
    capture seen;
    const korvi_error_t result = korvi_enumerate_local_device_urls(api_, receive, &seen);
    // The table path is reset right after the call, before any check, so later tests read the real
    // table again.
    unix_socket_table_set_path(nullptr);
    unlink(path);
    EXPECT_EQ(result, KORVI_ERROR_NO_ERROR);
    EXPECT_EQ(seen.urls, (std::vector<std::string>{"korvi-ktp://KORVI-ET5", "vam-tcp://127.0.0.1"}));
}

TEST_F(LocalEnumeration, ArgumentChecks) {
    capture seen;
    // A null API returns INVALID_PARAMETER with no line, since there is no API to log through.
    EXPECT_EQ(korvi_enumerate_local_device_urls_ex(nullptr, receive, &seen, 8), KORVI_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(engine_log_.lines.empty()) << "no API, no line";
    const struct {
        korvi_url_receiver_t receiver;
        uint32_t mask;
    } cases[] = {{nullptr, 8}, {receive, 0}};
    // A null receiver, or mask 0, each return INVALID_PARAMETER and log exactly one line at level
    // 0 naming the error and the call.
    for (const auto& c : cases) {
        engine_log_.lines.clear();
        EXPECT_EQ(korvi_enumerate_local_device_urls_ex(api_, c.receiver, &seen, c.mask), KORVI_ERROR_INVALID_PARAMETER);
        ASSERT_EQ(engine_log_.lines.size(), 1u);
        EXPECT_EQ(engine_log_.lines[0].level, 0);
        EXPECT_NE(engine_log_.lines[0].text.find("error \"KORVI_ERROR_INVALID_PARAMETER\" (00000008) in function "
                                                 "\"korvi_enumerate_local_device_urls_ex\""),
                  std::string::npos)
            << engine_log_.lines[0].text;
    }
    EXPECT_TRUE(seen.urls.empty());
}

// Filled by outer_receiver: the flag seen inside the callback, what destroying the API from inside
// returned, the flag after a nested enumeration, and how many receivers ran.
struct flag_probe {
    korvi_api_t* api;
    bool flag_inside = false;
    korvi_error_t destroy_inside = KORVI_ERROR_NO_ERROR;
    bool flag_after_nested = false;
    int calls = 0;
};

void inner_receiver(const char*, void* user_data) { ++static_cast<flag_probe*>(user_data)->calls; }

// Runs inside an enumeration. Destroy must be refused while a callback is in progress, and a
// nested enumeration must leave the outer flag set when it returns.
void outer_receiver(const char*, void* user_data) {
    flag_probe* probe = static_cast<flag_probe*>(user_data);
    ++probe->calls;
    probe->flag_inside = is_callback_in_progress(probe->api);
    probe->destroy_inside = korvi_api_destroy(probe->api);
    korvi_enumerate_local_device_urls_ex(probe->api, inner_receiver, probe, DISCOVERY_MASK_LOCAL_SOCKETS);
    probe->flag_after_nested = is_callback_in_progress(probe->api);
}

TEST_F(LocalEnumeration, TheCallbackFlagIsSetInsideAndRestoredAfterNestedCalls) {
    abstract_socket endpoint("KORVI-ET9");
    ASSERT_TRUE(endpoint.listen_now());
    // Only api is given; the other fields keep their defaults.
    flag_probe probe{api_};
    ASSERT_EQ(korvi_enumerate_local_device_urls_ex(api_, outer_receiver, &probe, DISCOVERY_MASK_LOCAL_SOCKETS),
              KORVI_ERROR_NO_ERROR);
    // The outer receiver runs once for KORVI-ET9, and the nested enumeration's inner receiver runs
    // once for the same endpoint.
    EXPECT_EQ(probe.calls, 2) << "outer and nested receiver";
    EXPECT_TRUE(probe.flag_inside);
    EXPECT_EQ(probe.destroy_inside, KORVI_ERROR_CALLBACK_IN_PROGRESS);
    EXPECT_TRUE(probe.flag_after_nested) << "the nested call cleared its caller's flag";
    // Once the outer enumeration returns, the flag is clear again.
    EXPECT_FALSE(is_callback_in_progress(api_));

    // Called from inside an engine callback, the flag stays set afterwards.
    set_callback_in_progress(api_, true);
    capture seen;
    EXPECT_EQ(korvi_enumerate_local_device_urls_ex(api_, receive, &seen, DISCOVERY_MASK_LOCAL_SOCKETS),
              KORVI_ERROR_NO_ERROR);
    EXPECT_TRUE(is_callback_in_progress(api_));
    // Cleared by hand, since a set flag makes korvi_api_destroy in TearDown return
    // CALLBACK_IN_PROGRESS.
    set_callback_in_progress(api_, false);
}

}  // namespace
