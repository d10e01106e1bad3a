// The DNS-SD browser on Windows: a multicast DNS core run inside the
// discovery thread's polls. Three PTR questions, one resolution per announced
// instance (kept in a bounded list, timed out, stopped at destroy), IPv4
// addresses handed out as "vam-tcp://a.b.c.d", the questions asked again
// every 10 s and the interfaces read again after the address list changed.
//
// Nothing here sleeps: an address change is only noted, and the interfaces
// are read again at the first poll at least ZEROCONF_WIN_ADDRESS_SETTLE_MS
// later. A question that cannot be started leaves the others running and
// makes the poll report KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dnssd_core_win.h"
#include "eyetracker_browser.h"
#include "korvi_nyr_logging.h"
#include "korvi_nyr_logging_internal.h"
#include "korvi_time.h"
#include "zeroconfbrowser_win.h"

namespace {

const uint32_t kCacheEntries = 500;
const uint64_t kQueryRefreshMs = 9999;
const uint32_t kWaitSliceMs = 5;
const char kDomain[] = "local";
const size_t kInstanceNameMax = 256;  // with the NUL

struct zeroconfbrowser_win_t {
    browser_t base;  // first: the discovery thread polls any browser as a browser_t
    dnssd_core_question_t* questions[ZEROCONF_SERVICE_TYPE_COUNT];
    KorviNyrStatus status;
    bool questions_missing;  // a question did not start: tried again at the next poll
    bool watching;
};

struct pending_resolution_t {
    dnssd_core_resolution_t* resolution;  // NULL: the slot is free
    char instance_name[kInstanceNameMax];
    uint32_t interface_id;
    uint64_t started_ms;
};

// File-wide state: one browser per process, touched only by the discovery
// thread.
zeroconfbrowser_win_t* current_browser = nullptr;  // set only while a poll runs
pending_resolution_t pending[ZEROCONF_WIN_MAX_RESOLUTIONS];
size_t pending_count = 0;
uint64_t last_refresh_ms = 0;
bool address_change_noted = false;
uint64_t address_change_ms = 0;
uint64_t (*clock_ms)(void) = get_time_ms;
const zeroconf_address_watch_t* address_watch = &zeroconf_system_address_watch;

// The core's lines are not the research layer's: they are dropped unread
// (they are already formatted and may hold names from the network).
void discard_core_log(int32_t, const char*) {}

void release(pending_resolution_t* slot) {
    if (slot->resolution == nullptr) return;
    dnssd_core_resolution_t* resolution = slot->resolution;
    slot->resolution = nullptr;
    --pending_count;
    dnssd_core_resolve_stop(resolution);
}

void release_all() {
    for (pending_resolution_t& slot : pending) release(&slot);
}

void expire_resolutions(uint64_t now) {
    for (pending_resolution_t& slot : pending) {
        if (slot.resolution != nullptr && now - slot.started_ms >= ZEROCONF_WIN_RESOLVE_TIMEOUT_MS) release(&slot);
    }
}

void resolve_callback(void* context, const dnssd_core_address_t* address) {
    pending_resolution_t* slot = static_cast<pending_resolution_t*>(context);
    if (current_browser == nullptr || slot->resolution == nullptr) return;
    if (address != nullptr && address->type == DNSSD_CORE_ADDRESS_IPV4) {
        const uint8_t* b = address->bytes;
        char url[sizeof "vam-tcp://255.255.255.255"];
        snprintf(url, sizeof url, "vam-tcp://%u.%u.%u.%u", unsigned(b[0]), unsigned(b[1]), unsigned(b[2]),
                 unsigned(b[3]));
        if (current_browser->base.url_callback != nullptr)
            current_browser->base.url_callback(url, BROWSER_SOURCE_ZEROCONF);
    }
    release(slot);
}

pending_resolution_t* find_pending(const char* name, uint32_t interface_id) {
    for (pending_resolution_t& slot : pending) {
        if (slot.resolution != nullptr && slot.interface_id == interface_id && strcmp(slot.instance_name, name) == 0)
            return &slot;
    }
    return nullptr;
}

pending_resolution_t* free_slot() {
    for (pending_resolution_t& slot : pending) {
        if (slot.resolution == nullptr) return &slot;
    }
    return nullptr;
}

void browse_callback(void*, const dnssd_core_browse_answer_t* answer) {
    if (current_browser == nullptr || answer == nullptr || answer->removed || answer->instance_name == nullptr) return;
    const size_t length = strnlen(answer->instance_name, kInstanceNameMax);
    if (length == 0 || length >= kInstanceNameMax) return;  // no name to resolve
    // One resolution per instance; none beyond the bound (the next refresh
    // announces the instance again).
    if (find_pending(answer->instance_name, answer->interface_id) != nullptr) return;
    pending_resolution_t* slot = free_slot();
    if (slot == nullptr) return;
    memcpy(slot->instance_name, answer->instance_name, length + 1);
    slot->interface_id = answer->interface_id;
    slot->started_ms = clock_ms();
    dnssd_core_resolution_t* resolution = nullptr;
    const dnssd_core_error_t error =
        dnssd_core_resolve_start(slot->instance_name, slot->interface_id, resolve_callback, slot, &resolution);
    if (error != 0 || resolution == nullptr) {
        log_message(1, "Zero conf browser failed to resolve address to tracker. Error: %d", static_cast<int>(error));
        return;
    }
    slot->resolution = resolution;
    ++pending_count;
}

// Starts every question that is not running; false when one does not start.
bool start_missing_questions(zeroconfbrowser_win_t* self) {
    bool all = true;
    for (size_t i = 0; i < ZEROCONF_SERVICE_TYPE_COUNT; ++i) {
        if (self->questions[i] != nullptr) continue;
        dnssd_core_question_t* question = nullptr;
        if (dnssd_core_browse_start(zeroconf_service_types[i], kDomain, browse_callback, self, &question) != 0 ||
            question == nullptr) {
            all = false;
            continue;
        }
        self->questions[i] = question;
    }
    self->questions_missing = !all;
    return all;
}

void stop_questions(zeroconfbrowser_win_t* self) {
    for (dnssd_core_question_t*& question : self->questions) {
        if (question != nullptr) dnssd_core_browse_stop(question);
        question = nullptr;
    }
}

// Asks the three questions again; false when one does not start.
bool refresh_questions(zeroconfbrowser_win_t* self, uint64_t now) {
    stop_questions(self);
    last_refresh_ms = now;
    return start_missing_questions(self);
}

void watch_addresses(uint64_t now) {
    if (address_watch->changed()) {
        address_change_noted = true;
        address_change_ms = now;  // a burst of changes settles from its last
    }
    if (address_change_noted && now - address_change_ms >= ZEROCONF_WIN_ADDRESS_SETTLE_MS) {
        address_change_noted = false;
        dnssd_core_interfaces_update();
        last_refresh_ms = now;
    }
}

KorviNyrStatus poll(browser_t* browser, int32_t budget_ms) {
    zeroconfbrowser_win_t* self = reinterpret_cast<zeroconfbrowser_win_t*>(browser);
    if (self == nullptr) return KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
    // A failure to start a question at creation is reported once, here.
    KorviNyrStatus status = self->status;
    self->status = KORVI_NYR_STATUS_OK;
    if (budget_ms <= 0) return status;
    current_browser = self;
    if (self->questions_missing && !start_missing_questions(self))
        status = KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
    const uint64_t end = clock_ms() + static_cast<uint64_t>(budget_ms);
    while (clock_ms() < end) {
        dnssd_core_run();
        if (dnssd_core_wait(kWaitSliceMs) != 0) {
            status = KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
            break;
        }
        const uint64_t now = clock_ms();
        if (self->watching) watch_addresses(now);
        expire_resolutions(now);
        if (now - last_refresh_ms > kQueryRefreshMs && !refresh_questions(self, now))
            status = KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
    }
    current_browser = nullptr;
    return status;
}

// The system's watch: one UDP socket with an overlapped address-list-change
// request whose event the poll looks at without waiting.
SOCKET watch_socket = INVALID_SOCKET;
WSAOVERLAPPED watch_overlapped;
bool watch_request_pending = false;

bool request_change_notice() {
    DWORD unused = 0;
    if (WSAIoctl(watch_socket, SIO_ADDRESS_LIST_CHANGE, nullptr, 0, nullptr, 0, &unused, &watch_overlapped, nullptr) ==
        0)
        return true;  // already changed: the event is set
    watch_request_pending = WSAGetLastError() == WSA_IO_PENDING;
    return watch_request_pending;
}

void close_system_watch() {
    if (watch_socket != INVALID_SOCKET) {
        // Closing the socket ends the pending request; its completion is
        // waited for before the event goes.
        closesocket(watch_socket);
        watch_socket = INVALID_SOCKET;
        if (watch_request_pending) WaitForSingleObject(watch_overlapped.hEvent, 1000);
        watch_request_pending = false;
        WSACleanup();
    }
    if (watch_overlapped.hEvent != nullptr) WSACloseEvent(watch_overlapped.hEvent);
    watch_overlapped.hEvent = nullptr;
}

int open_system_watch() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
    memset(&watch_overlapped, 0, sizeof watch_overlapped);
    watch_socket = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    watch_overlapped.hEvent = WSACreateEvent();
    if (watch_socket == INVALID_SOCKET || watch_overlapped.hEvent == WSA_INVALID_EVENT) {
        if (watch_overlapped.hEvent == WSA_INVALID_EVENT) watch_overlapped.hEvent = nullptr;
        if (watch_socket == INVALID_SOCKET) WSACleanup();
        close_system_watch();
        return 0;
    }
    if (!request_change_notice()) {
        close_system_watch();
        return 0;
    }
    return 1;
}

int system_watch_changed() {
    if (watch_socket == INVALID_SOCKET || WaitForSingleObject(watch_overlapped.hEvent, 0) != WAIT_OBJECT_0) return 0;
    WSAResetEvent(watch_overlapped.hEvent);
    watch_request_pending = false;
    request_change_notice();
    return 1;
}

}  // namespace

const zeroconf_address_watch_t zeroconf_system_address_watch = {open_system_watch, system_watch_changed,
                                                                close_system_watch};

void zeroconfbrowser_windows_use_clock(uint64_t (*now_ms)(void)) {
    clock_ms = now_ms != nullptr ? now_ms : get_time_ms;
}

void zeroconfbrowser_windows_use_address_watch(const zeroconf_address_watch_t* watch) {
    address_watch = watch != nullptr ? watch : &zeroconf_system_address_watch;
}

size_t zeroconfbrowser_windows_pending_resolutions(void) { return pending_count; }

browser_t* zeroconfbrowser_windows_create(browser_url_callback_t callback) {
    zeroconfbrowser_win_t* self = static_cast<zeroconfbrowser_win_t*>(calloc(1, sizeof(zeroconfbrowser_win_t)));
    if (self == nullptr) return nullptr;
    self->base.url_callback = callback;
    dnssd_core_set_log_hook(discard_core_log);
    if (dnssd_core_init(kCacheEntries) != 0) {
        free(self);
        return nullptr;
    }
    dnssd_core_interfaces_setup();
    address_change_noted = false;
    if (!address_watch->open()) {
        zeroconfbrowser_windows_destroy(&self->base);
        return nullptr;
    }
    self->watching = true;
    // The questions that start are kept; the first poll reports the others.
    if (!start_missing_questions(self)) {
        self->status = KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED;
        self->questions_missing = false;  // reported once; the 10 s refresh asks again
    }
    last_refresh_ms = clock_ms();
    self->base.poll = poll;
    return &self->base;
}

void zeroconfbrowser_windows_destroy(browser_t* browser) {
    zeroconfbrowser_win_t* self = reinterpret_cast<zeroconfbrowser_win_t*>(browser);
    if (self == nullptr) return;
    if (self->watching) address_watch->close();
    self->watching = false;
    // Callbacks the core delivers from here on find no current browser.
    current_browser = nullptr;
    release_all();
    stop_questions(self);
    dnssd_core_drain();
    free(self);
    dnssd_core_interfaces_teardown();
    dnssd_core_exit();
}

browser_t* zeroconfbrowser_create(browser_url_callback_t callback) { return zeroconfbrowser_windows_create(callback); }

void zeroconfbrowser_destroy(browser_t* browser) { zeroconfbrowser_windows_destroy(browser); }
