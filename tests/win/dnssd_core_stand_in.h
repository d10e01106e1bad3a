// A scripted multicast DNS core for the Windows DNS-SD browser's tests: it
// plays announcements and address answers at its waits, fails what a test
// asks it to fail, keeps a clock that each wait moves on, and records what
// the browser asked of it. Until a test resets it, it is a quiet network:
// a wait takes its time in earnest and finds nothing. Test programs only link
// it; a build without a real core links research/browser/dnssd_core_none_win.cpp.
#ifndef KORVI_DNSSD_CORE_STAND_IN_H
#define KORVI_DNSSD_CORE_STAND_IN_H

#include <stdint.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dnssd_core_win.h"

namespace standin {

struct question_t {
    std::string type;
    dnssd_core_browse_callback_t callback;
    void* context;
    bool active;
};

struct resolution_t {
    std::string name;
    uint32_t interface_id;
    dnssd_core_resolve_callback_t callback;
    void* context;
    bool active;
};

struct announcement_t {
    std::string type;
    std::string name;
    uint32_t interface_id;
    bool removed;
};

struct core_t {
    // Script
    bool scripted = false;  // set by reset(): waits return at once and log a line
    dnssd_core_error_t init_error = 0;
    std::set<std::string> failing_types;  // browse_start fails for these
    dnssd_core_error_t resolve_error = 0;
    dnssd_core_error_t wait_error = 0;
    std::map<std::string, std::vector<dnssd_core_address_t>> addresses;  // answers per instance; none: never answers
    std::deque<announcement_t> announcements;                            // played at the next wait
    uint64_t now_ms = 1000000;                                           // each wait adds its time
    // Record
    bool running = false;
    dnssd_core_log_hook_t hook = nullptr;
    std::vector<std::unique_ptr<question_t>> questions;
    std::vector<std::unique_ptr<resolution_t>> resolutions;
    int browse_starts = 0, browse_stops = 0, resolve_starts = 0, resolve_stops = 0, double_stops = 0;
    int setups = 0, updates = 0, teardowns = 0, drains = 0, exits = 0, runs = 0, waits = 0;

    size_t active_questions(const std::string& type) const;
    size_t active_resolutions() const;
};

// The one core of the process; reset before each test (which makes it a
// scripted one).
core_t& core();
void reset();
uint64_t clock_ms();
dnssd_core_address_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
dnssd_core_address_t ipv6_link_local();

}  // namespace standin

#endif
