// The DNS-SD browser on macOS: one network-service browser per service type,
// scheduled on the discovery thread's run loop, which each poll runs for its
// budget. Found services are resolved on that run loop too, so a slow
// resolution never holds up a poll, and each IPv4 address becomes a
// "vam-tcp://" URL. The list of network interfaces is compared at every poll;
// when it changed, browsing starts afresh.

#include "eyetracker_browser.h"

#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CoreFoundation.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <new>

#include "korvi_time.h"

namespace {

const char kDomain[] = "local";
const char kScheme[] = "vam-tcp://";
// Browsing starts afresh after this many milliseconds.
const uint64_t kRefreshMs = 9999;
// Resolutions running at once, and found services waiting for one to end
// (beyond that, a service is dropped until the next refresh reports every
// instance again). A slow or silent instance thus holds up no poll and,
// after its time-out, no other instance.
const int kMaxResolving = 8;
const int kMaxWaiting = 32;
// How long one resolution may take on the run loop.
const CFTimeInterval kResolveTimeoutS = 3.0;

struct zeroconf_mac_t {
    browser_t base;  // first: the discovery thread sees a browser_t
    CFNetServiceBrowserRef browsers[ZEROCONF_SERVICE_TYPE_COUNT];
    CFNetServiceRef resolving[kMaxResolving];
    CFNetServiceRef waiting[kMaxWaiting];  // oldest first, each retained
    int waiting_count;
    // Names of the interface addresses, each ended by '\n', in system order.
    char* interfaces;
    size_t interfaces_length;
    uint64_t last_refresh_ms;
};

zeroconf_mac_t* record_of(browser_t* browser) { return reinterpret_cast<zeroconf_mac_t*>(browser); }

// ---- interfaces ----

// Reads the interface list: true with a heap copy (possibly empty, then NULL).
bool read_interfaces(char** names, size_t* length) {
    *names = nullptr;
    *length = 0;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    size_t total = 0;
    for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name != nullptr) total += strnlen(entry->ifa_name, IFNAMSIZ) + 1;
    }
    char* copy = total > 0 ? static_cast<char*>(malloc(total)) : nullptr;
    if (total > 0 && copy == nullptr) {
        freeifaddrs(list);
        return false;
    }
    size_t used = 0;
    for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        const size_t name_length = strnlen(entry->ifa_name, IFNAMSIZ);
        memcpy(copy + used, entry->ifa_name, name_length);
        used += name_length;
        copy[used++] = '\n';
    }
    freeifaddrs(list);
    *names = copy;
    *length = used;
    return true;
}

// ---- resolutions ----

void stop_resolving(zeroconf_mac_t* record, int slot) {
    CFNetServiceRef service = record->resolving[slot];
    if (service == nullptr) return;
    record->resolving[slot] = nullptr;
    CFNetServiceSetClient(service, nullptr, nullptr);
    CFNetServiceCancel(service);
    CFNetServiceUnscheduleFromRunLoop(service, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
    CFRelease(service);
}

// Hands every IPv4 address of a resolved service to the URL callback.
void report_addresses(zeroconf_mac_t* record, CFNetServiceRef service) {
    if (record->base.url_callback == nullptr) return;
    CFArrayRef addresses = CFNetServiceGetAddressing(service);
    if (addresses == nullptr) return;
    const CFIndex count = CFArrayGetCount(addresses);
    for (CFIndex i = 0; i < count; ++i) {
        CFDataRef data = static_cast<CFDataRef>(CFArrayGetValueAtIndex(addresses, i));
        if (data == nullptr) continue;
        const UInt8* bytes = CFDataGetBytePtr(data);
        const CFIndex length = CFDataGetLength(data);
        // The system's record: only a whole IPv4 address is read.
        if (bytes == nullptr || length < static_cast<CFIndex>(sizeof(struct sockaddr_in))) continue;
        struct sockaddr_in address;
        memcpy(&address, bytes, sizeof(address));
        if (address.sin_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text)) == nullptr) continue;
        char url[255];
        snprintf(url, sizeof(url), "%s%s", kScheme, text);
        record->base.url_callback(url, BROWSER_SOURCE_ZEROCONF);
    }
}

void start_next_waiting(zeroconf_mac_t* record);

// A resolution ended (addresses found, failed or timed out): its slot goes to
// the oldest waiting service.
void resolve_callback(CFNetServiceRef service, CFStreamError* error, void* info) {
    zeroconf_mac_t* record = static_cast<zeroconf_mac_t*>(info);
    for (int slot = 0; slot < kMaxResolving; ++slot) {
        if (record->resolving[slot] != service) continue;
        if (error == nullptr || error->error == 0) report_addresses(record, service);
        stop_resolving(record, slot);
        start_next_waiting(record);
        return;
    }
}

// Starts resolving a retained service in a free slot; false when none is free
// (the reference stays with the caller).
bool resolve_in_free_slot(zeroconf_mac_t* record, CFNetServiceRef service) {
    for (int slot = 0; slot < kMaxResolving; ++slot) {
        if (record->resolving[slot] != nullptr) continue;
        record->resolving[slot] = service;
        CFNetServiceClientContext context = {0, record, nullptr, nullptr, nullptr};
        if (!CFNetServiceSetClient(service, resolve_callback, &context)) {
            record->resolving[slot] = nullptr;
            CFRelease(service);
            return true;  // the service is given up
        }
        CFNetServiceScheduleWithRunLoop(service, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
        if (!CFNetServiceResolveWithTimeout(service, kResolveTimeoutS, nullptr)) stop_resolving(record, slot);
        return true;
    }
    return false;
}

bool has_free_slot(const zeroconf_mac_t* record) {
    for (CFNetServiceRef running : record->resolving) {
        if (running == nullptr) return true;
    }
    return false;
}

void start_next_waiting(zeroconf_mac_t* record) {
    while (record->waiting_count > 0 && has_free_slot(record)) {
        CFNetServiceRef next = record->waiting[0];
        --record->waiting_count;
        memmove(record->waiting, record->waiting + 1, sizeof(record->waiting[0]) * record->waiting_count);
        record->waiting[record->waiting_count] = nullptr;
        resolve_in_free_slot(record, next);
    }
}

void drop_waiting(zeroconf_mac_t* record) {
    for (int i = 0; i < record->waiting_count; ++i) {
        CFRelease(record->waiting[i]);
        record->waiting[i] = nullptr;
    }
    record->waiting_count = 0;
}

void start_resolving(zeroconf_mac_t* record, CFNetServiceRef service) {
    for (CFNetServiceRef running : record->resolving) {
        if (running != nullptr && CFEqual(running, service)) return;  // already on its way
    }
    for (int i = 0; i < record->waiting_count; ++i) {
        if (CFEqual(record->waiting[i], service)) return;
    }
    CFRetain(service);
    if (resolve_in_free_slot(record, service)) return;
    if (record->waiting_count < kMaxWaiting) {
        record->waiting[record->waiting_count++] = service;
        return;
    }
    CFRelease(service);
}

// Only additions are resolved: a removed instance has no address to give,
// and the layer forgets trackers by itself.
void service_browser_callback(CFNetServiceBrowserRef /*browser*/, CFOptionFlags flags, CFTypeRef domain_or_service,
                              CFStreamError* /*error*/, void* info) {
    if (domain_or_service == nullptr || info == nullptr) return;
    if ((flags & (kCFNetServiceFlagRemove | kCFNetServiceFlagIsDomain)) != 0) return;
    start_resolving(static_cast<zeroconf_mac_t*>(info),
                    static_cast<CFNetServiceRef>(const_cast<void*>(domain_or_service)));
}

// ---- browsers ----

void destroy_service_browser(CFNetServiceBrowserRef browser) {
    if (browser == nullptr) return;
    CFNetServiceBrowserStopSearch(browser, nullptr);
    CFNetServiceBrowserUnscheduleFromRunLoop(browser, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
    CFNetServiceBrowserInvalidate(browser);
    CFRelease(browser);
}

CFNetServiceBrowserRef create_service_browser(zeroconf_mac_t* record, const char* type) {
    CFNetServiceClientContext context = {0, record, nullptr, nullptr, nullptr};
    CFNetServiceBrowserRef browser = CFNetServiceBrowserCreate(kCFAllocatorDefault, service_browser_callback, &context);
    if (browser == nullptr) return nullptr;
    CFNetServiceBrowserScheduleWithRunLoop(browser, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
    CFStringRef domain = CFStringCreateWithCString(kCFAllocatorDefault, kDomain, kCFStringEncodingUTF8);
    CFStringRef service_type = CFStringCreateWithCString(kCFAllocatorDefault, type, kCFStringEncodingUTF8);
    bool started = domain != nullptr && service_type != nullptr &&
                   CFNetServiceBrowserSearchForServices(browser, domain, service_type, nullptr);
    if (domain != nullptr) CFRelease(domain);
    if (service_type != nullptr) CFRelease(service_type);
    if (!started) {
        CFNetServiceBrowserUnscheduleFromRunLoop(browser, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
        CFNetServiceBrowserInvalidate(browser);
        CFRelease(browser);
        return nullptr;
    }
    return browser;
}

void stop_everything(zeroconf_mac_t* record) {
    drop_waiting(record);
    for (int slot = 0; slot < kMaxResolving; ++slot) stop_resolving(record, slot);
    for (CFNetServiceBrowserRef& browser : record->browsers) {
        destroy_service_browser(browser);
        browser = nullptr;
    }
}

// Starts browsing afresh (the new browsers report every instance again, so
// resolutions still running are dropped). True when at least one service type
// is browsed: one type the system refuses does not stop the others.
bool reload_queries(zeroconf_mac_t* record) {
    stop_everything(record);
    bool any = false;
    for (int i = 0; i < ZEROCONF_SERVICE_TYPE_COUNT; ++i) {
        record->browsers[i] = create_service_browser(record, zeroconf_service_types[i]);
        any = any || record->browsers[i] != nullptr;
    }
    record->last_refresh_ms = get_time_ms();
    return any;
}

KorviNyrStatus poll_eyetrackers(browser_t* browser, int32_t budget_ms) {
    if (browser == nullptr) return KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
    zeroconf_mac_t* record = record_of(browser);
    char* names = nullptr;
    size_t length = 0;
    if (!read_interfaces(&names, &length)) return KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
    const bool same =
        length == record->interfaces_length && (length == 0 || memcmp(names, record->interfaces, length) == 0);
    if (same) {
        free(names);
    } else {
        free(record->interfaces);
        record->interfaces = names;
        record->interfaces_length = length;
        if (!reload_queries(record)) return KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
    }
    if (budget_ms > 0) {
        // Seconds as a fraction: a budget under one second must still run the loop.
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, static_cast<CFTimeInterval>(budget_ms) / 1000.0, false);
    }
    if (get_time_ms() - record->last_refresh_ms > kRefreshMs) (void)reload_queries(record);
    return KORVI_NYR_STATUS_OK;
}

}  // namespace

extern "C" browser_t* zeroconfbrowser_create(browser_url_callback_t callback) {
    zeroconf_mac_t* record = new (std::nothrow) zeroconf_mac_t{};
    if (record == nullptr) return nullptr;
    record->base.poll = poll_eyetrackers;
    record->base.url_callback = callback;
    if (!reload_queries(record)) {
        delete record;
        return nullptr;
    }
    if (!read_interfaces(&record->interfaces, &record->interfaces_length)) {
        zeroconfbrowser_destroy(&record->base);
        return nullptr;
    }
    return &record->base;
}

extern "C" void zeroconfbrowser_destroy(browser_t* browser) {
    if (browser == nullptr) return;
    zeroconf_mac_t* record = record_of(browser);
    stop_everything(record);
    free(record->interfaces);
    delete record;
}
