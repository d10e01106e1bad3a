/*
 * Implements the dnssd_core C interface over one process-wide core_t that records every call and,
 * once reset, answers from its script. A scripted wait moves the core's clock, plays queued
 * announcements to running questions of their type and hands each running resolution the addresses
 * scripted for its name; before any reset a wait sleeps for real and finds nothing. Questions and
 * resolutions are owned by the core's vectors, and the handles given out are their addresses, so
 * they stay valid until the next reset.
 */
#include "dnssd_core_stand_in.h"

#include <string.h>
#include <windows.h>

namespace standin {

namespace {
// Created at static initialisation, so core() works before any test resets it; this first core is
// not scripted.
core_t* the_core = new core_t;
}

core_t& core() { return *the_core; }

// Deleting the core frees every question and resolution, so no handle given out before a reset may
// be used after it.
void reset() {
    delete the_core;
    the_core = new core_t;
    the_core->scripted = true;
}

// Moved only by scripted waits, from its start of 1000000 ms.
uint64_t clock_ms() { return the_core->now_ms; }

// Stopped questions stay in the vector with active false, so only running ones are counted.
size_t core_t::active_questions(const std::string& type) const {
    size_t n = 0;
    for (const auto& q : questions) n += q->active && q->type == type ? 1 : 0;
    return n;
}

size_t core_t::active_resolutions() const {
    size_t n = 0;
    for (const auto& r : resolutions) n += r->active ? 1 : 0;
    return n;
}

// The four bytes are stored in the order given; the value-initialisation zeroes the rest.
dnssd_core_address_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    dnssd_core_address_t address{};
    address.type = DNSSD_CORE_ADDRESS_IPV4;
    const uint8_t bytes[4] = {a, b, c, d};
    memcpy(address.bytes, bytes, 4);
    return address;
}

// Builds fe80::1: the link-local prefix, zeros, and a last byte of 1.
dnssd_core_address_t ipv6_link_local() {
    dnssd_core_address_t address{};
    address.type = DNSSD_CORE_ADDRESS_IPV6;
    address.bytes[0] = 0xfe;
    address.bytes[1] = 0x80;
    address.bytes[15] = 1;
    return address;
}

}  // namespace standin

using standin::core;

namespace {

// Announcements to the questions that run (by index: a callback may start
// more).
void play_announcements() {
    while (!core().announcements.empty()) {
        // The announcement is copied before pop_front, which would end the life of the front
        // element; announcements a callback queues are played by the same loop.
        const standin::announcement_t a = core().announcements.front();
        core().announcements.pop_front();
        // The index and the size re-read each turn survive a callback starting questions, which
        // may move the vector's unique_ptrs but not the questions they own.
        for (size_t i = 0; i < core().questions.size(); ++i) {
            standin::question_t* q = core().questions[i].get();
            if (!q->active || q->type != a.type) continue;
            // The name points into the local copy, so it is valid only during the callback.
            dnssd_core_browse_answer_t answer = {a.removed ? 1 : 0, a.name.c_str(), a.interface_id};
            q->callback(q->context, &answer);
        }
    }
}

}  // namespace

extern "C" {

void dnssd_core_set_log_hook(dnssd_core_log_hook_t hook) { core().hook = hook; }

dnssd_core_error_t dnssd_core_init(uint32_t cache_entries) {
    // Any cache size other than 500 fails, before the scripted init_error is looked at.
    if (cache_entries != 500) return -65537;
    if (core().init_error != 0) return core().init_error;
    core().running = true;
    return 0;
}

void dnssd_core_drain(void) {
    ++core().drains;
    // Work still queued is delivered now, when no poll runs.
    play_announcements();
}

void dnssd_core_exit(void) {
    ++core().exits;
    core().running = false;
}

dnssd_core_error_t dnssd_core_interfaces_setup(void) {
    ++core().setups;
    return 0;
}

dnssd_core_error_t dnssd_core_interfaces_update(void) {
    ++core().updates;
    return 0;
}

void dnssd_core_interfaces_teardown(void) { ++core().teardowns; }

void dnssd_core_run(void) { ++core().runs; }

dnssd_core_error_t dnssd_core_wait(uint32_t max_ms) {
    standin::core_t& c = core();
    ++c.waits;
    // Unscripted, the wait sleeps the whole time asked and returns wait_error, normally 0.
    if (!c.scripted) {
        // A quiet network: the browser's real clock must move on.
        Sleep(max_ms);
        return c.wait_error;
    }
    // The clock moves before the scripted error is returned, so a failing wait still uses up its
    // time.
    c.now_ms += max_ms;
    if (c.wait_error != 0) return c.wait_error;
    // A line with conversions in it: the hook must not format it again.
    if (c.hook != nullptr) c.hook(1, "%s%s%s%n from the network");
    play_announcements();
    // Address answers of the resolutions that run, each until it is stopped.
    for (size_t i = 0; i < c.resolutions.size(); ++i) {
        standin::resolution_t* r = c.resolutions[i].get();
        auto found = c.addresses.find(r->name);
        if (!r->active || found == c.addresses.end()) continue;
        for (const dnssd_core_address_t& address : found->second) {
            // A callback may stop its own resolution, which ends its remaining answers at once.
            if (!r->active) break;
            r->callback(r->context, &address);
        }
    }
    return 0;
}

dnssd_core_error_t dnssd_core_browse_start(const char* service_type, const char* domain,
                                           dnssd_core_browse_callback_t callback, void* context,
                                           dnssd_core_question_t** question) {
    standin::core_t& c = core();
    ++c.browse_starts;
    // Fails when the core is not running, the domain is not "local" or the type is scripted to
    // fail; browse_starts counts failed starts too.
    if (!c.running || strcmp(domain, "local") != 0 || c.failing_types.count(service_type) != 0) return -65539;
    c.questions.emplace_back(new standin::question_t{service_type, callback, context, true});
    *question = reinterpret_cast<dnssd_core_question_t*>(c.questions.back().get());
    return 0;
}

void dnssd_core_browse_stop(dnssd_core_question_t* question) {
    standin::question_t* q = reinterpret_cast<standin::question_t*>(question);
    ++core().browse_stops;
    // Stopping an already stopped question counts a double stop; the question stays in the vector
    // either way.
    if (!q->active) ++core().double_stops;
    q->active = false;
}

dnssd_core_error_t dnssd_core_resolve_start(const char* instance_name, uint32_t interface_id,
                                            dnssd_core_resolve_callback_t callback, void* context,
                                            dnssd_core_resolution_t** resolution) {
    standin::core_t& c = core();
    ++c.resolve_starts;
    // The scripted error is returned before anything is recorded but the start count.
    if (c.resolve_error != 0) return c.resolve_error;
    c.resolutions.emplace_back(new standin::resolution_t{instance_name, interface_id, callback, context, true});
    *resolution = reinterpret_cast<dnssd_core_resolution_t*>(c.resolutions.back().get());
    return 0;
}

void dnssd_core_resolve_stop(dnssd_core_resolution_t* resolution) {
    standin::resolution_t* r = reinterpret_cast<standin::resolution_t*>(resolution);
    ++core().resolve_stops;
    if (!r->active) ++core().double_stops;
    r->active = false;
}

}  // extern "C"
