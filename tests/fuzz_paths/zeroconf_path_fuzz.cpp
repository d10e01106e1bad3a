// Resolved DNS-SD answers as the avahi body of the DNS-SD browser receives
// them (event, host name, port, address record, text records), handed to its
// resolver callback; URLs go to the URL sink.
//
// Besides "no crash" it checks, and aborts when one fails: a found answer
// with an IPv4 address yields exactly one URL, "vam-tcp://" and the address
// in dotted decimal (at most 25 characters), with the DNS-SD source name; any
// other answer yields none; only a failure leaves the failed status for the
// poll; no resolver stays pending.
//
// Input: event, address protocol, whether there is an address, 16 address
// bytes, 2 port bytes, then NUL-separated texts: name, type, domain, host
// name and text records.
#include <arpa/inet.h>
#include <avahi-common/address.h>
#include <avahi-common/strlst.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "zeroconfbrowser_linux.h"

namespace {

constexpr size_t kHead = 1 + 1 + 1 + 16 + 2;

std::vector<std::string> urls;

void fail(const char* what) { fuzz_input::fail("zeroconf path", what); }

void sink(const char* url, const char* source) {
    if (url == nullptr || source == nullptr) fail("a URL or source without text");
    if (strcmp(source, BROWSER_SOURCE_ZEROCONF) != 0) fail("a URL without the DNS-SD source name");
    urls.emplace_back(url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHead) return 0;
    // avahi hands over only its own enumerators.
    const AvahiResolverEvent event = data[0] % 2 == 0 ? AVAHI_RESOLVER_FOUND : AVAHI_RESOLVER_FAILURE;
    const AvahiProtocol protocols[] = {AVAHI_PROTO_INET, AVAHI_PROTO_INET6, AVAHI_PROTO_UNSPEC};
    AvahiAddress address;
    memset(&address, 0, sizeof address);
    address.proto = protocols[data[1] % 3];
    memcpy(&address.data, data + 3, 16);
    const bool with_address = (data[2] & 1) != 0;
    const uint16_t port = uint16_t(data[19] << 8 | data[20]);

    std::vector<std::string> texts;
    std::string current;
    for (size_t i = kHead; i < size; ++i) {
        if (data[i] == 0) {
            texts.push_back(current);
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    texts.push_back(current);
    while (texts.size() < 4) texts.emplace_back();
    AvahiStringList* txt = nullptr;
    for (size_t i = 4; i < texts.size(); ++i) txt = avahi_string_list_add(txt, texts[i].c_str());

    urls.clear();
    const size_t pending_before = zeroconfbrowser_linux_pending_resolvers();
    const KorviNyrStatus status = zeroconfbrowser_linux_deliver_resolved(
        sink, event, texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(),
        with_address ? &address : nullptr, port, txt, AvahiLookupResultFlags(0));
    avahi_string_list_free(txt);

    if (zeroconfbrowser_linux_pending_resolvers() != pending_before) fail("a resolver left pending");
    if ((status != KORVI_NYR_STATUS_OK) != (event != AVAHI_RESOLVER_FOUND))
        fail("a status that does not follow the event");
    if (event == AVAHI_RESOLVER_FOUND && with_address && address.proto == AVAHI_PROTO_INET) {
        char dotted[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &address.data.ipv4.address, dotted, sizeof dotted) == nullptr) fail("inet_ntop");
        if (urls.size() != 1) fail("not one URL for an IPv4 answer");
        if (urls[0] != std::string("vam-tcp://") + dotted) fail("a URL that is not the answer's address");
        if (urls[0].size() > 25) fail("a URL longer than an IPv4 address allows");
    } else if (!urls.empty()) {
        fail("a URL from an answer without an IPv4 address");
    }
    return 0;
}
