// The browsers fed text and answers of the test's own: a local socket table
// read through the engine and the local browser, and DNS-SD resolver answers
// handed to the avahi body as avahi would hand them over (no daemon needed).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "discovery_recorder.h"
#include "enumeration.h"
#include "flowcore_browser.h"
#include "korvi.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "unix_socket_table.h"
#include "zeroconfbrowser_linux.h"

namespace {

using discovery_test::record_found;
using discovery_test::recorder;
using found_list = std::vector<std::pair<std::string, std::string>>;

// Log sink that drops every line the engine writes.
void ignore_log(void*, korvi_log_level_t, const char*) {}

TEST(LocalBrowserFed, ReportsTheListeningKorviEndpointsOfTheTableItReads) {
    korvi_api_t* api = nullptr;
    const korvi_custom_log_t log = {nullptr, ignore_log};
    // fc_api_context points at this API for the length of the test and is reset to null before the
    // API is destroyed.
    ASSERT_EQ(korvi_api_create(&api, nullptr, &log), KORVI_ERROR_NO_ERROR);
    fc_api_context = api;
    char path[] = "/tmp/korvi_browser_feed_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the first row should be reported. The second has flags 00000000 and state 03 instead of
    // 00010000 and 01, and the third has no KORVI- name.
    const std::string table =
        "Num       RefCount Protocol Flags    Type St Inode Path\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 101 @KORVI-dev-1\n"
        "0000000000000000: 00000003 00000000 00000000 0001 03 102 @KORVI-dev-2\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 103 @other\n";
    ASSERT_EQ(write(fd, table.data(), table.size()), ssize_t(table.size()));
    close(fd);
    // Redirects the socket-table reader to the temporary file until it is reset with nullptr
    // further down.
    unix_socket_table_set_path(path);

    recorder().clear();
    // The mask limits the browser to the local-socket step, so no TCP probe adds URLs to the
    // record.
    browser_t* browser = flowcore_browser_create_with_mask(record_found, DISCOVERY_MASK_LOCAL_SOCKETS);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->poll(browser, 100), KORVI_NYR_STATUS_OK);
    flowcore_browser_destroy(browser);
    EXPECT_EQ(recorder().pairs(), (found_list{{"korvi-ktp://KORVI-dev-1", BROWSER_SOURCE_LOCAL}}));

    unix_socket_table_set_path(nullptr);
    unlink(path);
    fc_api_context = nullptr;
    EXPECT_EQ(korvi_api_destroy(api), KORVI_ERROR_NO_ERROR);
}

// Builds an avahi IPv4 address from dotted text, zeroing the whole union first so its unused bytes
// are defined.
AvahiAddress ipv4(const char* dotted) {
    AvahiAddress address;
    memset(&address, 0, sizeof address);
    address.proto = AVAHI_PROTO_INET;
    inet_pton(AF_INET, dotted, &address.data.ipv4.address);
    return address;
}

// Same as ipv4, for IPv6 text written into the 16-byte address.
AvahiAddress ipv6(const char* text) {
    AvahiAddress address;
    memset(&address, 0, sizeof address);
    address.proto = AVAHI_PROTO_INET6;
    inet_pton(AF_INET6, text, address.data.ipv6.address);
    return address;
}

// The resolver callback's arguments are handed over directly. Only a found answer with an IPv4
// address yields a vam-tcp URL, and port 4455 does not appear in it. An IPv6 or absent address
// yields nothing, and a failure event yields the poll-failed status.
TEST(ZeroconfResolved, EachAnswerGivesItsIpv4UrlOrNothing) {
    const AvahiAddress v4 = ipv4("192.168.1.20");
    const AvahiAddress wide = ipv4("255.255.255.255");
    const AvahiAddress v6 = ipv6("fe80::1");
    const struct {
        const char* name;
        AvahiResolverEvent event;
        const AvahiAddress* address;
        KorviNyrStatus status;
        found_list urls;
    } cases[] = {
        {"IPv4", AVAHI_RESOLVER_FOUND, &v4, KORVI_NYR_STATUS_OK, {{"vam-tcp://192.168.1.20", BROWSER_SOURCE_ZEROCONF}}},
        {"the longest IPv4 text",
         AVAHI_RESOLVER_FOUND,
         &wide,
         KORVI_NYR_STATUS_OK,
         {{"vam-tcp://255.255.255.255", BROWSER_SOURCE_ZEROCONF}}},
        {"IPv6 only", AVAHI_RESOLVER_FOUND, &v6, KORVI_NYR_STATUS_OK, {}},
        {"no address", AVAHI_RESOLVER_FOUND, nullptr, KORVI_NYR_STATUS_OK, {}},
        {"failure", AVAHI_RESOLVER_FAILURE, &v4, KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder().clear();
        // Each answer, found or failed, must release its resolver, so the pending count is the
        // same before and after delivery.
        const size_t pending = zeroconfbrowser_linux_pending_resolvers();
        EXPECT_EQ(zeroconfbrowser_linux_deliver_resolved(record_found, c.event, "tracker", "_vamserver._tcp", "local",
                                                         "tracker.local", c.address, 4455, nullptr,
                                                         AvahiLookupResultFlags(0)),
                  c.status);
        EXPECT_EQ(recorder().pairs(), c.urls);
        EXPECT_EQ(zeroconfbrowser_linux_pending_resolvers(), pending) << "the resolver is done, found or failed";
    }
}

}  // namespace
