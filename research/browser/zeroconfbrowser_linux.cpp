// The DNS-SD browser over avahi: the simple poll loop, a client on it, one
// service browser per service type and one resolver per new service, all
// driven inside the discovery thread's polls.
//
// After a failure of the client (the daemon stopped or restarted) or of a
// browser, the simple poll is told to quit; iterating it again after that can
// end the process, so the browser stops iterating at once, drops the poll, the
// client, the browsers and the pending resolvers, and a later poll makes them
// again (the daemon may be back by then).
//
// The client's message bus library keeps process-wide state (its global
// locks and the list of its shutdown functions) that outlives every client
// and is freed only by its shutdown call, which may not be made while anything
// else in the process uses the library (a host's own desktop may). Unloading
// the module would unload that library too and lose the state, once per
// unload; the browser keeps the library loaded instead, so a module loaded
// again finds the state and reuses it.

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>
#include <string>

#include "eyetracker_browser.h"
#include "korvi_linked_list.h"
#include "korvi_time.h"
#include "zeroconfbrowser_linux.h"

namespace {

const char kTcpScheme[] = "vam-tcp://";
const char kMessageBusLibrary[] = "libdbus-1.so.3";
constexpr uint64_t kQueryRefreshMs = 9999;
constexpr size_t kAddressTextMax = 39;

struct zeroconfbrowser_linux_t {
    browser_t base;  // first: the discovery thread polls any browser as a browser_t
    AvahiSimplePoll* simple_poll;
    AvahiClient* client;
    AvahiServiceBrowser* service_browsers[ZEROCONF_SERVICE_TYPE_COUNT];
};

// One pending resolver and the service it resolves.
struct pending_resolver_t {
    AvahiServiceResolver* resolver;
    zeroconfbrowser_linux_t* browser;
    AvahiIfIndex interface;
    AvahiProtocol protocol;
    std::string name;
    std::string type;
    std::string domain;
};

// File-wide state: one DNS-SD browser per process, touched only by the
// discovery thread (the counters are read by tests).
korvi_linked_list_t* pending_resolvers = nullptr;
std::atomic<size_t> pending_resolver_count{0};
std::atomic<int> connected{0};
KorviNyrStatus status = KORVI_NYR_STATUS_OK;
uint64_t last_search_refresh_time = 0;

void release_pending_resolver(void* item) {
    pending_resolver_t* pending = static_cast<pending_resolver_t*>(item);
    if (pending->resolver != nullptr) avahi_service_resolver_free(pending->resolver);
    pending_resolver_count.fetch_sub(1);
    delete pending;
}

struct service_key_t {
    AvahiIfIndex interface;
    AvahiProtocol protocol;
    const char* name;
    const char* type;
    const char* domain;
};

int same_service(void* item, void* user_data) {
    const pending_resolver_t* pending = static_cast<const pending_resolver_t*>(item);
    const service_key_t* key = static_cast<const service_key_t*>(user_data);
    return pending->interface == key->interface && pending->protocol == key->protocol && pending->name == key->name &&
           pending->type == key->type && pending->domain == key->domain;
}

void fail_and_quit(zeroconfbrowser_linux_t* self) {
    status = KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
    if (self != nullptr && self->simple_poll != nullptr) avahi_simple_poll_quit(self->simple_poll);
}

void resolve_callback(AvahiServiceResolver* /*resolver*/, AvahiIfIndex /*interface*/, AvahiProtocol /*protocol*/,
                      AvahiResolverEvent event, const char* /*name*/, const char* /*type*/, const char* /*domain*/,
                      const char* /*host_name*/, const AvahiAddress* address, uint16_t /*port*/,
                      AvahiStringList* /*txt*/, AvahiLookupResultFlags /*flags*/, void* user_data) {
    pending_resolver_t* pending = static_cast<pending_resolver_t*>(user_data);
    if (event == AVAHI_RESOLVER_FOUND && address != nullptr && address->proto == AVAHI_PROTO_INET) {
        char text[kAddressTextMax + 1] = {};
        avahi_address_snprint(text, sizeof text, address);
        char url[sizeof kTcpScheme + kAddressTextMax] = {};
        size_t length = strlen(kTcpScheme);
        memcpy(url, kTcpScheme, length);
        size_t text_length = strnlen(text, kAddressTextMax);
        memcpy(url + length, text, text_length);
        length += text_length;
        if (length > 0 && url[length - 1] == '.') --length;
        url[length] = '\0';
        browser_url_callback_t callback = pending->browser->base.url_callback;
        if (callback != nullptr) callback(url, BROWSER_SOURCE_ZEROCONF);
    } else if (event != AVAHI_RESOLVER_FOUND) {
        status = KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
    }
    // Found or failed, the resolver is done: a failed one left in the list
    // would add one more every time the queries go out again.
    korvi_linked_list_remove(pending_resolvers, pending);
}

void browse_callback(AvahiServiceBrowser* /*browser*/, AvahiIfIndex interface, AvahiProtocol protocol,
                     AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                     AvahiLookupResultFlags /*flags*/, void* user_data) {
    zeroconfbrowser_linux_t* self = static_cast<zeroconfbrowser_linux_t*>(user_data);
    if (event == AVAHI_BROWSER_FAILURE) {
        fail_and_quit(self);
        return;
    }
    if (event != AVAHI_BROWSER_NEW || name == nullptr || type == nullptr || domain == nullptr) return;

    // A service already being resolved gets no second resolver.
    service_key_t key = {interface, protocol, name, type, domain};
    if (korvi_linked_list_get(pending_resolvers, same_service, &key) != nullptr) return;

    pending_resolver_t* pending =
        new (std::nothrow) pending_resolver_t{nullptr, self, interface, protocol, name, type, domain};
    if (pending == nullptr) {
        status = KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
        return;
    }
    pending->resolver =
        avahi_service_resolver_new(self->client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                   static_cast<AvahiLookupFlags>(0), resolve_callback, pending);
    if (pending->resolver == nullptr) {
        status = KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
        delete pending;
        return;
    }
    pending_resolver_count.fetch_add(1);
    korvi_linked_list_add(pending_resolvers, pending, release_pending_resolver);
}

void client_callback(AvahiClient* /*client*/, AvahiClientState state, void* user_data) {
    if (state == AVAHI_CLIENT_FAILURE) fail_and_quit(static_cast<zeroconfbrowser_linux_t*>(user_data));
}

// 1 when every service type has a fresh browser; 0 at the first that cannot
// be made (the slots after it keep what they had).
int resend_queries(zeroconfbrowser_linux_t* self) {
    for (size_t i = 0; i < ZEROCONF_SERVICE_TYPE_COUNT; ++i) {
        if (self->service_browsers[i] != nullptr) {
            avahi_service_browser_free(self->service_browsers[i]);
            self->service_browsers[i] = nullptr;
        }
        self->service_browsers[i] =
            avahi_service_browser_new(self->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, zeroconf_service_types[i],
                                      nullptr, static_cast<AvahiLookupFlags>(0), browse_callback, self);
        if (self->service_browsers[i] == nullptr) return 0;
    }
    last_search_refresh_time = get_time_ms();
    return 1;
}

// Releases the pending resolvers, the browsers, the client and the poll, in
// that order (each belongs to the next).
void disconnect(zeroconfbrowser_linux_t* self) {
    korvi_linked_list_destroy(pending_resolvers);
    pending_resolvers = nullptr;
    for (AvahiServiceBrowser*& service_browser : self->service_browsers) {
        if (service_browser != nullptr) avahi_service_browser_free(service_browser);
        service_browser = nullptr;
    }
    if (self->client != nullptr) avahi_client_free(self->client);
    self->client = nullptr;
    if (self->simple_poll != nullptr) avahi_simple_poll_free(self->simple_poll);
    self->simple_poll = nullptr;
    connected.store(0);
}

// Marks the message bus library, loaded with the client library, as one that
// stays loaded for the life of the process (see the top of the file). Where
// it is not loaded (linked statically, or another name) there is nothing to do.
void keep_message_bus_library_loaded() {
    void* library = dlopen(kMessageBusLibrary, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (library != nullptr) dlclose(library);
}

// Makes the poll, the client, the resolver list and the browsers; false (with
// nothing left behind) when any of them cannot be made.
bool connect(zeroconfbrowser_linux_t* self) {
    keep_message_bus_library_loaded();
    pending_resolvers = korvi_linked_list_create();
    self->simple_poll = avahi_simple_poll_new();
    if (pending_resolvers == nullptr || self->simple_poll == nullptr) {
        disconnect(self);
        return false;
    }
    int error = 0;
    self->client = avahi_client_new(avahi_simple_poll_get(self->simple_poll), static_cast<AvahiClientFlags>(0),
                                    client_callback, self, &error);
    if (self->client == nullptr || resend_queries(self) == 0) {
        disconnect(self);
        return false;
    }
    connected.store(1);
    return true;
}

KorviNyrStatus poll_eyetrackers(browser_t* browser, int32_t budget_ms) {
    zeroconfbrowser_linux_t* self = reinterpret_cast<zeroconfbrowser_linux_t*>(browser);
    if (self == nullptr) return KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
    status = KORVI_NYR_STATUS_OK;
    if (self->simple_poll == nullptr && !connect(self)) return KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;

    const int sleep_ms = budget_ms > 0 ? budget_ms / 10 : 0;
    const uint64_t end = get_time_ms() + static_cast<uint64_t>(budget_ms > 0 ? budget_ms : 0);
    while (get_time_ms() < end) {
        if (avahi_simple_poll_iterate(self->simple_poll, sleep_ms) != 0) {
            // Told to quit (a failure) or broken: never iterate this poll again.
            disconnect(self);
            return KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
        }
        if (get_time_ms() - last_search_refresh_time > kQueryRefreshMs && resend_queries(self) == 0) {
            status = KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
        }
    }
    return status;
}

}  // namespace

browser_t* zeroconfbrowser_create(browser_url_callback_t callback) {
    zeroconfbrowser_linux_t* self = static_cast<zeroconfbrowser_linux_t*>(calloc(1, sizeof(zeroconfbrowser_linux_t)));
    if (self == nullptr) return nullptr;
    self->base.url_callback = callback;
    if (!connect(self)) {
        free(self);
        return nullptr;
    }
    self->base.poll = poll_eyetrackers;
    return &self->base;
}

void zeroconfbrowser_destroy(browser_t* browser) {
    zeroconfbrowser_linux_t* self = reinterpret_cast<zeroconfbrowser_linux_t*>(browser);
    if (self == nullptr) {
        korvi_linked_list_destroy(pending_resolvers);
        pending_resolvers = nullptr;
        return;
    }
    disconnect(self);
    free(self);
}

KorviNyrStatus zeroconfbrowser_linux_deliver_resolved(browser_url_callback_t callback, AvahiResolverEvent event,
                                                      const char* name, const char* type, const char* domain,
                                                      const char* host_name, const AvahiAddress* address, uint16_t port,
                                                      AvahiStringList* txt, AvahiLookupResultFlags flags) {
    zeroconfbrowser_linux_t browser;
    memset(&browser, 0, sizeof browser);
    browser.base.url_callback = callback;
    const bool own_list = pending_resolvers == nullptr;
    if (own_list) pending_resolvers = korvi_linked_list_create();
    pending_resolver_t* pending = new (std::nothrow)
        pending_resolver_t{nullptr,          &browser,         AVAHI_IF_UNSPEC,     AVAHI_PROTO_UNSPEC,
                           name ? name : "", type ? type : "", domain ? domain : ""};
    if (pending_resolvers == nullptr || pending == nullptr) {
        delete pending;
        if (own_list) pending_resolvers = nullptr;
        return KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
    }
    pending_resolver_count.fetch_add(1);
    korvi_linked_list_add(pending_resolvers, pending, release_pending_resolver);

    const KorviNyrStatus kept = status;
    status = KORVI_NYR_STATUS_OK;
    resolve_callback(nullptr, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, event, name, type, domain, host_name, address, port,
                     txt, flags, pending);
    const KorviNyrStatus left = status;
    status = kept;
    if (own_list) {
        korvi_linked_list_destroy(pending_resolvers);
        pending_resolvers = nullptr;
    }
    return left;
}

size_t zeroconfbrowser_linux_pending_resolvers(void) { return pending_resolver_count.load(); }

int zeroconfbrowser_linux_connected(void) { return connected.load(); }
