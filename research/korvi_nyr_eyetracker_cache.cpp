// The process-wide tracker cache: one object per address, the objects taken
// out at run time (kept until terminate), and the "eye tracker cache" module.

#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "eyetracker_discovery.h"
#include "korvi_nyr_eyetracker_internal.h"
#include "korvi_nyr_internal.h"
#include "korvi_nyr_trackers_internal.h"

namespace {

// The cache's mutex, made when the module is loaded and destroyed when it is
// unloaded, like the set it guards.
class EyeTrackerCacheMutex {
public:
    EyeTrackerCacheMutex() : mutex_(korvi_threads_mutex_create()) {}
    virtual ~EyeTrackerCacheMutex() { korvi_threads_mutex_destroy(mutex_); }
    EyeTrackerCacheMutex(const EyeTrackerCacheMutex&) = delete;
    EyeTrackerCacheMutex& operator=(const EyeTrackerCacheMutex&) = delete;
    operator korvi_threads_mutex_t*() const { return mutex_; }

private:
    korvi_threads_mutex_t* mutex_;
};

EyeTrackerCacheMutex cache_mutex;
// Ordered by object address, an order without meaning for callers.
std::set<KorviNyrEyeTracker*> cache;
// Objects taken out at run time: shut down, freed at terminate.
std::vector<KorviNyrEyeTracker*> retired;
// Second addresses of connected devices: address -> serial number.
std::map<std::string, std::string> aliases;
// Set while the cache is being emptied: no object is made then.
bool closing = false;

std::string cache_key(const char* address) {
    std::string key(address);
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

// Under the cache mutex (which may take an object's data mutex).
bool property_equals(KorviNyrEyeTracker* eyetracker, int32_t index, const char* value) {
    korvi_threads_scoped_lock lock(eyetracker->data_mutex);
    const char* text = index == KORVI_NYR_PROPERTY_ADDRESS ? eyetracker->address : eyetracker->serial_number;
    return text != nullptr && strcmp(text, value) == 0;
}

KorviNyrEyeTracker* find_connected_by_serial(const std::string& serial_number) {
    for (KorviNyrEyeTracker* eyetracker : cache) {
        if (property_equals(eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER, serial_number.c_str()) &&
            eyetracker_is_connected(eyetracker))
            return eyetracker;
    }
    return nullptr;
}

void shutdown_task(void* data) { eyetracker_shutdown(static_cast<KorviNyrEyeTracker*>(data)); }

void found_eyetracker_url(const char* url, const char* source_name) {
    eyetrackercache_create_or_get_by_address_from_browser(url, source_name);
}

}  // namespace

KorviNyrEyeTracker* eyetrackercache_create_or_get_by_address_from_browser(const char* address,
                                                                          const char* browser_name) {
    if (address == nullptr) return nullptr;
    const std::string key = cache_key(address);
    korvi_threads_scoped_lock lock(cache_mutex);
    for (KorviNyrEyeTracker* eyetracker : cache) {
        if (!property_equals(eyetracker, KORVI_NYR_PROPERTY_ADDRESS, key.c_str())) continue;
        if (eyetracker_get_status(eyetracker) != KORVI_NYR_STATUS_OK)
            eyetracker_set_status(eyetracker, KORVI_NYR_STATUS_UNINITIALIZED);
        return eyetracker;
    }
    auto alias = aliases.find(key);
    if (alias != aliases.end()) {
        if (KorviNyrEyeTracker* eyetracker = find_connected_by_serial(alias->second)) return eyetracker;
        aliases.erase(alias);  // its device is no longer connected elsewhere: try the address itself
    }
    if (closing) return nullptr;
    KorviNyrEyeTracker* eyetracker =
        eyetracker_create_from_browser(key.c_str(), browser_name != nullptr ? browser_name : "");
    if (eyetracker != nullptr) cache.insert(eyetracker);
    return eyetracker;
}

KorviNyrEyeTracker* eyetrackercache_create_or_get_by_address(const char* address) {
    return eyetrackercache_create_or_get_by_address_from_browser(address, "");
}

KorviNyrEyeTracker* eyetrackercache_get_by_serial_number(const char* serial_number) {
    if (serial_number == nullptr) return nullptr;
    korvi_threads_scoped_lock lock(cache_mutex);
    for (KorviNyrEyeTracker* eyetracker : cache) {
        if (property_equals(eyetracker, KORVI_NYR_PROPERTY_SERIAL_NUMBER, serial_number)) return eyetracker;
    }
    return nullptr;
}

void eyetrackercache_note_alias(const char* address, const char* serial_number) {
    if (address == nullptr || serial_number == nullptr) return;
    korvi_threads_scoped_lock lock(cache_mutex);
    aliases[cache_key(address)] = serial_number;
}

void eyetrackercache_remove(KorviNyrEyeTracker* host_eyetracker, KorviNyrEyeTracker* eyetracker) {
    if (host_eyetracker == nullptr || eyetracker == nullptr) return;
    korvi_threads_scoped_lock lock(cache_mutex);
    if (cache.erase(eyetracker) == 0) return;
    // Handed-out handles stay valid: the object is kept until terminate, and
    // it is taken down on the other tracker's thread (never its own).
    retired.push_back(eyetracker);
    eyetracker_queue_task(host_eyetracker, shutdown_task, eyetracker, nullptr, nullptr);
}

void eyetrackercache_get_eyetrackers(KorviNyrEyeTracker** eyetrackers, int32_t capacity, int32_t* count) {
    if (count == nullptr) return;
    korvi_threads_scoped_lock lock(cache_mutex);
    int32_t found = 0;
    for (KorviNyrEyeTracker* eyetracker : cache) {
        if (eyetracker_get_status(eyetracker) != KORVI_NYR_STATUS_OK) continue;
        if (eyetrackers != nullptr && found < capacity) eyetrackers[found] = eyetracker;
        ++found;
    }
    *count = found;
}

int eyetrackercache_contains(const void* eyetracker) {
    if (eyetracker == nullptr) return 0;
    korvi_threads_scoped_lock lock(cache_mutex);
    for (KorviNyrEyeTracker* cached : cache) {
        if (cached == eyetracker) return 1;
    }
    return 0;
}

void eyetrackercache_clear(void) {
    std::set<KorviNyrEyeTracker*> taken;
    std::vector<KorviNyrEyeTracker*> taken_retired;
    {
        korvi_threads_scoped_lock lock(cache_mutex);
        closing = true;
        taken.swap(cache);
        taken_retired.swap(retired);
        aliases.clear();
    }
    // Every thread first: a tracker's last tasks may still take down a
    // retired one, and none may run once anything is freed.
    for (KorviNyrEyeTracker* eyetracker : taken) eyetracker_shutdown(eyetracker);
    for (KorviNyrEyeTracker* eyetracker : taken_retired) eyetracker_shutdown(eyetracker);
    // Queued stream errors and notifications still refer to the objects.
    korvi_nyr_internal_flush();
    for (KorviNyrEyeTracker* eyetracker : taken) eyetracker_free(eyetracker);
    for (KorviNyrEyeTracker* eyetracker : taken_retired) eyetracker_free(eyetracker);
    korvi_threads_scoped_lock lock(cache_mutex);
    closing = false;
}

KorviNyrStatus eyetrackercache_initialize(void) {
    discovery_set_url_sink(found_eyetracker_url);
    return KORVI_NYR_STATUS_OK;
}

KorviNyrStatus eyetrackercache_terminate(void) {
    discovery_set_url_sink(nullptr);
    eyetrackercache_clear();
    return KORVI_NYR_STATUS_OK;
}
