// Test peer: publishes DNS-SD services through the avahi daemon of the test's
// network namespace, and publishes them again whenever the daemon comes back.
//
//   zeroconf_publisher [service TYPE NAME PORT HOST|-] [address HOST IP] ...
//
// "service" publishes NAME of TYPE on PORT, on HOST ("-": the daemon's own
// host name and addresses); "address" publishes an address record for HOST,
// which may be IPv4 or IPv6. A HOST without any address record never
// resolves. Runs until it is killed.

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct service_t {
    std::string type, name, host;
    uint16_t port;
};
struct address_t {
    std::string host, ip;
};

std::vector<service_t> services;
std::vector<address_t> addresses;
AvahiEntryGroup* group = nullptr;

void publish(AvahiClient* client) {
    if (group == nullptr) group = avahi_entry_group_new(client, nullptr, nullptr);
    if (group == nullptr) {
        std::fprintf(stderr, "publisher: no entry group: %s\n", avahi_strerror(avahi_client_errno(client)));
        return;
    }
    for (const address_t& a : addresses) {
        AvahiAddress address;
        if (avahi_address_parse(a.ip.c_str(), AVAHI_PROTO_UNSPEC, &address) == nullptr) {
            std::fprintf(stderr, "publisher: bad address %s\n", a.ip.c_str());
            std::exit(2);
        }
        int rc = avahi_entry_group_add_address(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                               static_cast<AvahiPublishFlags>(AVAHI_PUBLISH_NO_REVERSE), a.host.c_str(),
                                               &address);
        if (rc < 0) std::fprintf(stderr, "publisher: address %s: %s\n", a.host.c_str(), avahi_strerror(rc));
    }
    for (const service_t& s : services) {
        int rc = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                               static_cast<AvahiPublishFlags>(0), s.name.c_str(), s.type.c_str(),
                                               nullptr, s.host == "-" ? nullptr : s.host.c_str(), s.port, nullptr);
        if (rc < 0) std::fprintf(stderr, "publisher: service %s: %s\n", s.name.c_str(), avahi_strerror(rc));
    }
    int rc = avahi_entry_group_commit(group);
    if (rc < 0) std::fprintf(stderr, "publisher: commit: %s\n", avahi_strerror(rc));
}

void client_callback(AvahiClient* client, AvahiClientState state, void* poll) {
    if (state == AVAHI_CLIENT_S_RUNNING) {
        publish(client);
    } else if (state == AVAHI_CLIENT_CONNECTING || state == AVAHI_CLIENT_FAILURE) {
        // The daemon went away: the group went with it.
        if (group != nullptr) avahi_entry_group_free(group);
        group = nullptr;
        // A failed client stays failed: main makes a new one.
        if (state == AVAHI_CLIENT_FAILURE) avahi_simple_poll_quit(static_cast<AvahiSimplePoll*>(poll));
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc;) {
        std::string kind = argv[i];
        if (kind == "service" && i + 4 < argc) {
            services.push_back({argv[i + 1], argv[i + 2], argv[i + 4], static_cast<uint16_t>(std::atoi(argv[i + 3]))});
            i += 5;
        } else if (kind == "address" && i + 2 < argc) {
            addresses.push_back({argv[i + 1], argv[i + 2]});
            i += 3;
        } else {
            std::fprintf(stderr, "publisher: bad arguments at %s\n", argv[i]);
            return 2;
        }
    }
    for (;;) {
        AvahiSimplePoll* poll = avahi_simple_poll_new();
        int error = 0;
        AvahiClient* client =
            avahi_client_new(avahi_simple_poll_get(poll), AVAHI_CLIENT_NO_FAIL, client_callback, poll, &error);
        if (client == nullptr) {
            std::fprintf(stderr, "publisher: no client: %s\n", avahi_strerror(error));
            return 1;
        }
        avahi_simple_poll_loop(poll);
        avahi_client_free(client);
        avahi_simple_poll_free(poll);
    }
}
