// Reference-counted stand-in objects for strings, arrays, data, network
// service browsers and services, and one run loop that plays the scripted
// network of standin_cf.h.
#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CoreFoundation.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "standin_cf.h"

struct standin_cf_object {
    virtual ~standin_cf_object() = default;
    int references = 1;
    std::string text;                             // strings
    std::vector<UInt8> bytes;                     // data
    // An array owns one reference to each item, dropped when the array itself is freed.
    std::vector<const standin_cf_object*> items;  // arrays (each retained)
};

struct standin_cf_run_loop {};

struct standin_cf_service : standin_cf_object {
    standin_cf::instance_t instance;
    CFNetServiceClientCallBack client = nullptr;
    void* info = nullptr;
    bool scheduled = false;
    bool resolving = false;
    // Copied from the instance's resolve_runs; each run counts a positive value down, zero
    // completes the resolve on the next run, and a negative value never counts down, so only the
    // deadline ends it.
    int runs_left = 0;
    // Run-loop time, compared against world().now, after which the resolve ends with an error.
    double deadline = 0;
    CFArrayRef addressing = nullptr;
    ~standin_cf_service() override;
};

struct standin_cf_browser : standin_cf_object {
    CFNetServiceBrowserClientCallBack callback = nullptr;
    void* info = nullptr;
    bool scheduled = false;
    bool searching = false;
    std::string type;
    struct event_t {
        standin_cf::instance_t instance;
        bool removal;
    };
    // Queued by search start, announce and withdraw; drained by the next run in the default mode.
    std::vector<event_t> events;
};

namespace {

struct world_t {
    int live = 0;
    // Announcing a name already present replaces its instance.
    std::map<std::string, std::map<std::string, standin_cf::instance_t>> present;  // type -> name -> instance
    std::vector<std::string> refused;
    // Browsers stay listed after being stopped or invalidated, until their final CFRelease.
    std::vector<standin_cf_browser*> browsers;   // not yet freed
    // Each entry holds the reference taken in CFNetServiceResolveWithTimeout, dropped by
    // remove_resolving.
    std::vector<standin_cf_service*> resolving;  // retained while resolving
    standin_cf::counts_t counts{};
    // Advances only by the seconds passed to CFRunLoopRunInMode, never by the wall clock.
    double now = 0;  // seconds of run-loop time
    int depth = 0;   // runs in progress
};

// Every entry takes this lock: the research layer runs the loop on its
// discovery thread while a test scripts the network from its own. Callbacks
// run with it held and call back in, hence recursive.
std::recursive_mutex& world_lock() {
    static std::recursive_mutex lock;
    return lock;
}
using guard_t = std::lock_guard<std::recursive_mutex>;

world_t& world() {
    static world_t instance;
    return instance;
}

// Schedule calls compare the loop they get against this object's address.
standin_cf_run_loop the_run_loop;

// Each object made here is counted as live until its final release, so a leak shows in
// counts().live_objects.
template <typename T>
T* make() {
    T* object = new T();
    ++world().live;
    return object;
}

// Casts away const, because reference counts and browser state change through const handles.
standin_cf_object* mutable_object(CFTypeRef object) {
    return const_cast<standin_cf_object*>(static_cast<const standin_cf_object*>(object));
}

// Compares by identity: a string created with the same text does not match.
bool common_modes(CFStringRef mode) { return mode == kCFRunLoopCommonModes; }

// Returns a data object with one reference, holding a sockaddr_in or sockaddr_in6 for the text;
// "truncated" yields 3 bytes and text that parses as neither family yields empty data.
CFDataRef address_data(const std::string& text) {
    standin_cf_object* data = make<standin_cf_object>();
    struct sockaddr_in v4;
    struct sockaddr_in6 v6;
    memset(&v4, 0, sizeof(v4));
    memset(&v6, 0, sizeof(v6));
    if (text == "truncated") {
        data->bytes.assign(3, static_cast<UInt8>(AF_INET));  // shorter than any address record
    } else if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(4455);
        const UInt8* bytes = reinterpret_cast<const UInt8*>(&v4);
        data->bytes.assign(bytes, bytes + sizeof(v4));
    } else if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(4455);
        const UInt8* bytes = reinterpret_cast<const UInt8*>(&v6);
        data->bytes.assign(bytes, bytes + sizeof(v6));
    }
    return data;
}

// Does nothing for a service not in the list, so cancelling a finished or already cancelled
// resolve changes nothing; otherwise the release may free the service.
void remove_resolving(standin_cf_service* service) {
    auto& list = world().resolving;
    auto found = std::find(list.begin(), list.end(), service);
    if (found == list.end()) return;
    list.erase(found);
    service->resolving = false;
    world().counts.resolves_pending = static_cast<int>(list.size());
    CFRelease(service);
}

// Browsers that are unscheduled still queue, and receive the events once scheduled and run.
void queue_for_browsers(const standin_cf::instance_t& instance, bool removal) {
    for (standin_cf_browser* browser : world().browsers) {
        if (browser->searching && browser->type == instance.type) browser->events.push_back({instance, removal});
    }
}

}  // namespace

// Releasing the address array releases each data item it holds.
standin_cf_service::~standin_cf_service() {
    if (addressing != nullptr) CFRelease(addressing);
}

const CFAllocatorRef kCFAllocatorDefault = nullptr;
static standin_cf_object default_mode_object;
static standin_cf_object common_modes_object;
const CFStringRef kCFRunLoopDefaultMode = &default_mode_object;
const CFStringRef kCFRunLoopCommonModes = &common_modes_object;

namespace standin_cf {

// The live count is kept because objects still exist; browsers and pending resolves are left as
// they are.
void reset() {
    const guard_t hold(world_lock());
    world_t& w = world();
    w.present.clear();
    w.refused.clear();
    const int live = w.live;
    w.counts = counts_t{};
    w.counts.live_objects = live;
}

void announce(const instance_t& instance) {
    const guard_t hold(world_lock());
    world().present[instance.type][instance.name] = instance;
    queue_for_browsers(instance, false);
}

// An unknown name does nothing; the removal event carries the instance without addresses.
void withdraw(const std::string& type, const std::string& name) {
    const guard_t hold(world_lock());
    auto& of_type = world().present[type];
    auto found = of_type.find(name);
    if (found == of_type.end()) return;
    instance_t gone = found->second;
    gone.addresses.clear();
    of_type.erase(found);
    queue_for_browsers(gone, true);
}

// Removing first keeps each type at most once in the list.
void refuse_type(const std::string& type, bool refuse) {
    const guard_t hold(world_lock());
    auto& list = world().refused;
    list.erase(std::remove(list.begin(), list.end(), type), list.end());
    if (refuse) list.push_back(type);
}

// live_objects and browsers_searching are computed when called; the other counts accumulate from
// the last reset.
counts_t counts() {
    const guard_t hold(world_lock());
    counts_t result = world().counts;
    result.live_objects = world().live;
    int searching = 0;
    for (standin_cf_browser* browser : world().browsers) searching += browser->searching ? 1 : 0;
    result.browsers_searching = searching;
    return result;
}

}  // namespace standin_cf

extern "C" {

CFTypeRef CFRetain(CFTypeRef object) {
    const guard_t hold(world_lock());
    if (object != nullptr) ++mutable_object(object)->references;
    return object;
}

// The mode constants are never freed, and a freed browser leaves world().browsers before deletion
// so no later run touches it.
void CFRelease(CFTypeRef object) {
    const guard_t hold(world_lock());
    standin_cf_object* target = mutable_object(object);
    if (target == nullptr || target == &default_mode_object || target == &common_modes_object) return;
    if (--target->references > 0) return;
    for (const standin_cf_object* item : target->items) CFRelease(item);
    auto& browsers = world().browsers;
    browsers.erase(std::remove(browsers.begin(), browsers.end(), target), browsers.end());
    --world().live;
    delete target;
}

// Distinct objects are equal only when both are services with the same type and name; addresses
// are ignored, and two strings with the same text are not equal.
Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    const guard_t hold(world_lock());
    if (a == b) return true;
    const standin_cf_service* first = dynamic_cast<const standin_cf_service*>(static_cast<const standin_cf_object*>(a));
    const standin_cf_service* second =
        dynamic_cast<const standin_cf_service*>(static_cast<const standin_cf_object*>(b));
    return first != nullptr && second != nullptr && first->instance.type == second->instance.type &&
           first->instance.name == second->instance.name;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding) {
    const guard_t hold(world_lock());
    if (text == nullptr) return nullptr;
    standin_cf_object* string = make<standin_cf_object>();
    string->text = text;
    return string;
}

CFIndex CFArrayGetCount(CFArrayRef array) { return array == nullptr ? 0 : static_cast<CFIndex>(array->items.size()); }

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    const guard_t hold(world_lock());
    return array == nullptr || index < 0 || index >= static_cast<CFIndex>(array->items.size())
               ? nullptr
               : array->items[static_cast<size_t>(index)];
}

const UInt8* CFDataGetBytePtr(CFDataRef data) { return data == nullptr ? nullptr : data->bytes.data(); }

CFIndex CFDataGetLength(CFDataRef data) { return data == nullptr ? 0 : static_cast<CFIndex>(data->bytes.size()); }

CFRunLoopRef CFRunLoopGetCurrent(void) { return &the_run_loop; }

// Makes one pass and never waits: seconds only advances run-loop time. It returns
// kCFRunLoopRunTimedOut when any scheduled browser or resolving service was seen, else
// kCFRunLoopRunFinished, and it ignores its last argument.
SInt32 CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean) {
    const guard_t hold(world_lock());
    world_t& w = world();
    ++w.counts.runs;
    w.counts.last_run_seconds = seconds;
    if (w.depth > 0) ++w.counts.nested_runs;
    ++w.depth;
    bool anything = false;
    // Browser events, over a retained snapshot: a callback may stop browsing.
    std::vector<standin_cf_browser*> snapshot = w.browsers;
    // These references keep each browser alive even if a callback drops its own last reference.
    for (standin_cf_browser* browser : snapshot) CFRetain(browser);
    for (standin_cf_browser* browser : snapshot) {
        // Browsers deliver only when run in the default mode, although they are scheduled in the
        // common modes.
        if (!browser->scheduled || mode != kCFRunLoopDefaultMode) continue;
        anything = true;
        std::vector<standin_cf_browser::event_t> events;
        // Swapping the queue out means events queued during a callback wait for the next run.
        events.swap(browser->events);
        // Delivery stops once a callback stops the search or invalidates the browser.
        for (size_t k = 0; k < events.size() && browser->searching && browser->callback != nullptr; ++k) {
            // Each event gets a fresh service, so two events for one instance give distinct
            // objects that CFEqual still treats as equal.
            standin_cf_service* service = make<standin_cf_service>();
            service->instance = events[k].instance;
            CFOptionFlags flags = events[k].removal ? kCFNetServiceFlagRemove : 0;
            if (k + 1 < events.size()) flags |= kCFNetServiceFlagMoreComing;
            browser->callback(browser, flags, service, nullptr, browser->info);
            CFRelease(service);
        }
    }
    for (standin_cf_browser* browser : snapshot) CFRelease(browser);
    // Resolutions that complete or time out during this run.
    w.now += seconds > 0 ? seconds : 0;
    std::vector<standin_cf_service*> due;
    for (standin_cf_service* service : w.resolving) {
        if (!service->scheduled) continue;
        anything = true;
        // With resolve_runs 2 and no deadline passing, the first run counts down to 1, the second
        // to 0, and the third completes the resolve.
        if (service->runs_left == 0 || w.now >= service->deadline) {
            due.push_back(service);
        } else if (service->runs_left > 0) {
            --service->runs_left;
        }
    }
    for (standin_cf_service* service : due) {
        if (!service->resolving) continue;  // cancelled by an earlier callback
        // remove_resolving drops the list's reference, and this one keeps the service alive
        // through the client callback.
        CFRetain(service);
        CFStreamError error{0, 0};
        // A count of zero means the resolve completed; otherwise the deadline passed first and the
        // error is reported instead.
        if (service->runs_left == 0) {
            standin_cf_object* array = make<standin_cf_object>();
            for (const std::string& text : service->instance.addresses) array->items.push_back(address_data(text));
            // An address array from an earlier resolve is replaced.
            if (service->addressing != nullptr) CFRelease(service->addressing);
            service->addressing = array;
        } else {
            error.domain = 12;
            error.error = 2;  // timed out
        }
        // Removing the service before its callback lets the client start a new resolve on it,
        // since a resolve already in progress is refused.
        remove_resolving(service);
        if (service->client != nullptr) service->client(service, &error, service->info);
        CFRelease(service);
    }
    --w.depth;
    return anything ? kCFRunLoopRunTimedOut : kCFRunLoopRunFinished;
}

CFNetServiceBrowserRef CFNetServiceBrowserCreate(CFAllocatorRef, CFNetServiceBrowserClientCallBack callback,
                                                 CFNetServiceClientContext* context) {
    const guard_t hold(world_lock());
    // A null callback yields no browser, and the context's info is copied without being retained.
    if (callback == nullptr) return nullptr;
    standin_cf_browser* browser = make<standin_cf_browser>();
    browser->callback = callback;
    browser->info = context != nullptr ? context->info : nullptr;
    world().browsers.push_back(browser);
    return browser;
}

void CFNetServiceBrowserScheduleWithRunLoop(CFNetServiceBrowserRef browser, CFRunLoopRef run_loop, CFStringRef mode) {
    const guard_t hold(world_lock());
    if (browser != nullptr && run_loop == &the_run_loop && common_modes(mode)) browser->scheduled = true;
}

void CFNetServiceBrowserUnscheduleFromRunLoop(CFNetServiceBrowserRef browser, CFRunLoopRef run_loop, CFStringRef mode) {
    const guard_t hold(world_lock());
    if (browser != nullptr && run_loop == &the_run_loop && common_modes(mode)) browser->scheduled = false;
}

Boolean CFNetServiceBrowserSearchForServices(CFNetServiceBrowserRef browser, CFStringRef domain, CFStringRef type,
                                             CFStreamError* error) {
    const guard_t hold(world_lock());
    world_t& w = world();
    if (browser == nullptr || domain == nullptr || type == nullptr || browser->searching || domain->text != "local" ||
        std::find(w.refused.begin(), w.refused.end(), type->text) != w.refused.end()) {
        if (error != nullptr) *error = CFStreamError{12, 1};
        return false;
    }
    ++w.counts.searches_started;
    browser->searching = true;
    browser->type = type->text;
    // Instances already present are queued at once in name order and delivered on the next run.
    for (const auto& entry : w.present[browser->type]) browser->events.push_back({entry.second, false});
    return true;
}

void CFNetServiceBrowserStopSearch(CFNetServiceBrowserRef browser, CFStreamError*) {
    const guard_t hold(world_lock());
    if (browser == nullptr) return;
    browser->searching = false;
    // Queued events are dropped unseen.
    browser->events.clear();
}

void CFNetServiceBrowserInvalidate(CFNetServiceBrowserRef browser) {
    const guard_t hold(world_lock());
    if (browser == nullptr) return;
    // Only the callback is cleared; the browser stays listed until its final release.
    browser->callback = nullptr;
    browser->searching = false;
    browser->events.clear();
}

Boolean CFNetServiceSetClient(CFNetServiceRef service, CFNetServiceClientCallBack callback,
                              CFNetServiceClientContext* context) {
    const guard_t hold(world_lock());
    if (service == nullptr) return false;
    service->client = callback;
    // A null callback also clears info.
    service->info = callback != nullptr && context != nullptr ? context->info : nullptr;
    return true;
}

void CFNetServiceScheduleWithRunLoop(CFNetServiceRef service, CFRunLoopRef run_loop, CFStringRef mode) {
    const guard_t hold(world_lock());
    if (service != nullptr && run_loop == &the_run_loop && common_modes(mode)) service->scheduled = true;
}

void CFNetServiceUnscheduleFromRunLoop(CFNetServiceRef service, CFRunLoopRef run_loop, CFStringRef mode) {
    const guard_t hold(world_lock());
    if (service != nullptr && run_loop == &the_run_loop && common_modes(mode)) service->scheduled = false;
}

Boolean CFNetServiceResolveWithTimeout(CFNetServiceRef service, CFTimeInterval timeout, CFStreamError* error) {
    const guard_t hold(world_lock());
    world_t& w = world();
    if (service == nullptr || service->resolving) return false;
    if (service->client == nullptr) {
        // Without a client the real call blocks its caller until done.
        ++w.counts.blocking_resolves;
        if (error != nullptr) *error = CFStreamError{12, 3};
        return false;
    }
    ++w.counts.resolves_started;
    CFRetain(service);
    service->resolving = true;
    service->runs_left = service->instance.resolve_runs;
    // A timeout of zero or less sets a deadline 1e9 seconds away, which in practice never passes.
    service->deadline = w.now + (timeout > 0 ? timeout : 1e9);
    w.resolving.push_back(service);
    w.counts.resolves_pending = static_cast<int>(w.resolving.size());
    w.counts.peak_resolves_pending = std::max(w.counts.peak_resolves_pending, w.counts.resolves_pending);
    return true;
}

void CFNetServiceCancel(CFNetServiceRef service) {
    const guard_t hold(world_lock());
    // The client is not called for a cancelled resolve.
    if (service != nullptr) remove_resolving(service);
}

CFArrayRef CFNetServiceGetAddressing(CFNetServiceRef service) {
    const guard_t hold(world_lock());
    // No reference is added: the array is null until a resolve completes, and it lasts until the
    // next completed resolve or the service is freed.
    return service == nullptr ? nullptr : service->addressing;
}

}  // extern "C"
