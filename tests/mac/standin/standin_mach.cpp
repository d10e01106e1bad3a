// Mach clock calls over the Linux calendar clock, counting the port rights
// each call hands out, so that a body that keeps one shows.
#include <mach/mach.h>

#include <time.h>

#include <atomic>
#include <map>
#include <mutex>

#include "standin_mach.h"

namespace {

// Fixed names for the task, host and calendar-clock ports; only the host and calendar names are
// ever counted as rights.
const mach_port_t kTask = 0x101;
const mach_port_t kHost = 0x103;
const mach_port_t kCalendar = 0x207;

std::mutex lock;
// Per port name: rights handed out minus rights given back.
std::map<mach_port_t, int> rights;
// Give-backs refused by mach_port_deallocate, reported by bad_releases.
int bad = 0;
std::atomic<bool> refuse_service{false};
std::atomic<bool> refuse_read{false};

void take(mach_port_t name) {
    std::lock_guard<std::mutex> guard(lock);
    ++rights[name];
}

}  // namespace

namespace standin_mach {

int rights_held() {
    std::lock_guard<std::mutex> guard(lock);
    int total = 0;
    for (const auto& right : rights) total += right.second;
    return total;
}

int bad_releases() {
    std::lock_guard<std::mutex> guard(lock);
    return bad;
}

void refuse_clock_service(bool refuse) { refuse_service = refuse; }
void refuse_clock_read(bool refuse) { refuse_read = refuse; }

}  // namespace standin_mach

extern "C" {

// Hands out no right, so giving the task name back counts as a bad release.
mach_port_t mach_task_self(void) { return kTask; }

host_t mach_host_self(void) {
    take(kHost);
    return kHost;
}

// A refusal hands out no right; only the host name from mach_host_self and the calendar clock
// succeed.
kern_return_t host_get_clock_service(host_t host, clock_id_t clock, clock_serv_t* out) {
    if (host != kHost || clock != CALENDAR_CLOCK || out == nullptr || refuse_service) return KERN_FAILURE;
    take(kCalendar);
    *out = kCalendar;
    return KERN_SUCCESS;
}

kern_return_t clock_get_time(clock_serv_t clock, mach_timespec_t* now) {
    struct timespec real;
    if (clock != kCalendar || now == nullptr || refuse_read || clock_gettime(CLOCK_REALTIME, &real) != 0) {
        return KERN_FAILURE;
    }
    // Seconds are cut to the 32 bits mach_timespec_t holds.
    now->tv_sec = static_cast<uint32_t>(real.tv_sec);
    now->tv_nsec = static_cast<int32_t>(real.tv_nsec);
    return KERN_SUCCESS;
}

kern_return_t mach_port_deallocate(mach_port_t task, mach_port_t name) {
    std::lock_guard<std::mutex> guard(lock);
    auto found = rights.find(name);
    // One mach_host_self followed by two deallocations of kHost leaves its count at zero and bad
    // at one.
    if (task != kTask || found == rights.end() || found->second == 0) {
        ++bad;
        return KERN_FAILURE;
    }
    --found->second;
    return KERN_SUCCESS;
}

}  // extern "C"
