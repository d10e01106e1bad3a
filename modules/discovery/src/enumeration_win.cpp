// The Windows body of the local enumeration: device pipes whose names begin
// "KORVI-", the older device service's list over its own pipe, and the TCP
// probes. A name that does not fit a URL is logged and skipped; the steps
// after it still run.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <stdio.h>
#include <string.h>

#include "enumeration.h"
#include "enumeration_internal.h"
#include "enumeration_win.h"
#include "legacy_pipe_reply.h"

namespace {

// Used as the file name of this file's failure lines instead of __FILE__.
const char kFile[] = "enumeration_windows";
const char kPipePrefix[] = "KORVI-";
const char kPipeScheme[] = "korvi-ktp://";
const char kTcpScheme[] = "vam-tcp://";
// Pipe of the older device service, opened by call_legacy_pipe; its reply is read by
// legacy_pipe_reply_read.
const wchar_t kLegacyPipe[] = L"\\\\.\\pipe\\RADevedorEVEZ";
// Bounds both the wait for a free pipe instance and the wait for the reply, so one legacy call
// holds at most two such waits.
const DWORD kLegacyPipeTimeoutMs = 1000;
// Upper bound of the single probe wait; the wait ends earlier once every started probe has
// signalled.
const DWORD kProbeWaitMs = 50;
// A pipe name is at most MAX_PATH UTF-16 units; each becomes at most three
// UTF-8 bytes.
const int kNameUtf8Size = MAX_PATH * 3 + 1;

// The seams in force unless a test installs others: the system pipe listing and the hosts from
// enumeration_internal.h.
const enumeration_win_seams_t kSystemSeams = {enumeration_win_list_system_pipes, DISCOVERY_LOOPBACK_HOST,
                                              DISCOVERY_FIXED_PRIVATE_HOST};
// Read by each step at the moment it runs, without synchronisation.
const enumeration_win_seams_t* seams = &kSystemSeams;

// Everything a step passes through a visitor's single context pointer: where URLs go, the tally,
// and the function name for failure lines.
struct step_t {
    const discovery_custom_log_t* log;
    discovery_url_receiver_t receiver;
    void* user_data;
    int32_t* count;
    const char* function;
};

// Hands "<scheme><rest>" to the receiver; a URL longer than the transport
// keeps is logged and skipped.
void hand_out(const step_t& step, const char* scheme, const char* rest) {
    char url[DISCOVERY_URL_MAX + 1];
    const int length = snprintf(url, sizeof url, "%s%s", scheme, rest);
    // An overlong URL is only logged and not counted; the caller carries on and the step still
    // returns no error.
    if (length < 0 || length > DISCOVERY_URL_MAX) {
        discovery_log_failure(step.log, kFile, __LINE__, DISCOVERY_ERROR_INTERNAL, step.function);
        return;
    }
    if (step.receiver != nullptr) step.receiver(url, step.user_data);
    if (step.count != nullptr) ++*step.count;
}

bool has_pipe_prefix(const char* name) {
    // Compares the first six characters with ASCII lower case folded to upper, so "korvi-x"
    // matches; a shorter name stops at its NUL, which differs from every prefix character.
    for (size_t i = 0; i < sizeof kPipePrefix - 1; ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kPipePrefix[i]) return false;
    }
    return true;
}

void visit_pipe(const wchar_t* name, void* context) {
    const step_t& step = *static_cast<const step_t*>(context);
    char utf8[kNameUtf8Size];
    // Length -1 converts the terminating NUL too; a name whose conversion fails, for instance
    // because it does not fit the buffer, is skipped.
    if (WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr) <= 0) return;
    if (!has_pipe_prefix(utf8)) return;
    // The pipe transport puts the prefix back.
    hand_out(step, kPipeScheme, utf8 + sizeof kPipePrefix - 1);
}

// One request and its reply over the older service's pipe, as CallNamedPipe
// makes them but with the whole exchange bounded: any local process can
// create that pipe, and one that never answers must not hold the discovery
// thread. False when the pipe cannot be reached or the exchange fails or
// takes longer than the time-out.
bool call_legacy_pipe(const void* request, DWORD request_size, void* reply, DWORD reply_size, DWORD* bytes_read) {
    // FILE_FLAG_OVERLAPPED lets the exchange be waited on with a time-out and cancelled; share
    // mode 0 asks for this pipe instance alone.
    HANDLE pipe = CreateFileW(kLegacyPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    // When every instance is busy, wait up to the time-out for one and try to open once more; any
    // other open failure means the service is not there.
    if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY &&
        WaitNamedPipeW(kLegacyPipe, kLegacyPipeTimeoutMs))
        pipe = CreateFileW(kLegacyPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return false;
    bool done = false;
    // Message read mode is set before any transfer so that TransactNamedPipe's read returns the
    // reply as one message.
    DWORD mode = PIPE_READMODE_MESSAGE;
    OVERLAPPED exchange;
    memset(&exchange, 0, sizeof exchange);
    exchange.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (exchange.hEvent != nullptr && SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
        if (TransactNamedPipe(pipe, const_cast<void*>(request), request_size, reply, reply_size, bytes_read,
                              &exchange)) {
            done = true;
        } else if (GetLastError() == ERROR_IO_PENDING) {
            // On time-out or a failed wait the exchange is cancelled; its outcome is still taken
            // from GetOverlappedResult below.
            if (WaitForSingleObject(exchange.hEvent, kLegacyPipeTimeoutMs) != WAIT_OBJECT_0) CancelIo(pipe);
            // Waits for the end (a cancelled exchange ends at once) before the
            // buffers go.
            done = GetOverlappedResult(pipe, &exchange, bytes_read, TRUE) != 0;
        }
    }
    // The event and the pipe are closed on every path once the exchange has ended.
    if (exchange.hEvent != nullptr) CloseHandle(exchange.hEvent);
    CloseHandle(pipe);
    return done;
}

// Legacy names are handed out whole, with no prefix check or removal, unlike visit_pipe.
void visit_legacy_name(const char* name, void* context) {
    hand_out(*static_cast<const step_t*>(context), kPipeScheme, name);
}

// A probe holds a socket and an event; close_probe releases whichever of them exists, also after a
// failed start.
struct probe_t {
    const char* host;
    SOCKET socket;
    WSAEVENT event;
};

// Starts a non-blocking connect to host:4455 with a network event for its
// completion; false (nothing left open) when any part fails.
bool start_probe(probe_t* probe) {
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo* found = nullptr;
    // The hints restrict the lookup to IPv4 TCP, so the first result fits the AF_INET socket; a
    // failed lookup leaves socket and event as the caller initialised them.
    if (getaddrinfo(probe->host, DISCOVERY_PROBE_SERVICE, &hints, &found) != 0 || found == nullptr) return false;
    bool started = false;
    probe->socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    probe->event = WSACreateEvent();
    u_long non_blocking = 1;
    if (probe->socket != INVALID_SOCKET && probe->event != WSA_INVALID_EVENT &&
        ioctlsocket(probe->socket, FIONBIO, &non_blocking) == 0 &&
        WSAEventSelect(probe->socket, probe->event, FD_CONNECT) == 0) {
        // WSAEWOULDBLOCK is the non-blocking connect still in progress; FD_CONNECT signals the
        // event when it ends, whether it succeeded or not.
        started = connect(probe->socket, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0 ||
                  WSAGetLastError() == WSAEWOULDBLOCK;
    }
    freeaddrinfo(found);
    return started;
}

void close_probe(probe_t* probe) {
    if (probe->socket != INVALID_SOCKET) {
        shutdown(probe->socket, SD_BOTH);
        closesocket(probe->socket);
        probe->socket = INVALID_SOCKET;
    }
    if (probe->event != WSA_INVALID_EVENT) {
        WSACloseEvent(probe->event);
        probe->event = WSA_INVALID_EVENT;
    }
}

bool probe_connected(const probe_t& probe) {
    WSANETWORKEVENTS events;
    // FD_CONNECT with a zero error code is a completed connect; a refused one also reports
    // FD_CONNECT but with a nonzero code.
    return WSAEnumNetworkEvents(probe.socket, probe.event, &events) == 0 && (events.lNetworkEvents & FD_CONNECT) &&
           events.iErrorCode[FD_CONNECT_BIT] == 0;
}

}  // namespace

void enumeration_win_use_seams(const enumeration_win_seams_t* replacement) {
    seams = replacement != nullptr ? replacement : &kSystemSeams;
}

pipe_listing_end_t enumeration_win_list_system_pipes(pipe_visitor_t visit, void* context) {
    WIN32_FIND_DATAW entry;
    // Each entry of the pipe folder is one pipe name; a listing that cannot start counts as empty,
    // not as a failure.
    HANDLE find = FindFirstFileW(L"\\\\.\\pipe\\*", &entry);
    if (find == INVALID_HANDLE_VALUE) return PIPE_LISTING_NOT_STARTED;
    do {
        // Forces a terminator inside the fixed name field before the visitor reads it.
        entry.cFileName[MAX_PATH - 1] = L'\0';
        visit(entry.cFileName, context);
    } while (FindNextFileW(find, &entry));
    // Read before FindClose can change the last error; ERROR_NO_MORE_FILES is the normal end of
    // the listing.
    const DWORD ended = GetLastError();
    FindClose(find);
    return ended == ERROR_NO_MORE_FILES ? PIPE_LISTING_DONE : PIPE_LISTING_FAILED;
}

discovery_error_t enumerate_KORVIprefixed_pipe_urls(const discovery_custom_log_t* log,
                                                    discovery_url_receiver_t receiver, void* user_data,
                                                    int32_t* count) {
    step_t step = {log, receiver, user_data, count, "enumerate_KORVIprefixed_pipe_urls"};
    // Only PIPE_LISTING_FAILED is an error; URLs handed out before it stay reported.
    if (seams->list_pipes(visit_pipe, &step) == PIPE_LISTING_FAILED) {
        discovery_log_failure(log, kFile, __LINE__, DISCOVERY_ERROR_INTERNAL, step.function);
        return DISCOVERY_ERROR_INTERNAL;
    }
    return DISCOVERY_ERROR_NO_ERROR;
}

discovery_error_t enumerate_RADevedorEVEZ_urls(const discovery_custom_log_t* log, discovery_url_receiver_t receiver,
                                               void* user_data, int32_t* count) {
    // Sent as four bytes in host order, which on Windows is little-endian like the reply.
    const int32_t request = 1;
    static_assert(sizeof request == 4, "the request is one 32-bit integer");
    uint8_t reply[LEGACY_PIPE_REPLY_SIZE];
    DWORD bytes_read = 0;
    // A reply longer than the buffer fails the call (more data): nothing found.
    if (!call_legacy_pipe(&request, sizeof request, reply, sizeof reply, &bytes_read)) return DISCOVERY_ERROR_NO_ERROR;
    step_t step = {log, receiver, user_data, count, "enumerate_RADevedorEVEZ_urls"};
    // Only a wrong size is an error; a status other than 1 means nothing found, and fields without
    // a NUL are skipped silently.
    if (legacy_pipe_reply_read(reply, bytes_read, visit_legacy_name, &step, nullptr) == LEGACY_PIPE_REPLY_BAD_SIZE) {
        discovery_log_failure(log, kFile, __LINE__, DISCOVERY_ERROR_INTERNAL, step.function);
        return DISCOVERY_ERROR_INTERNAL;
    }
    return DISCOVERY_ERROR_NO_ERROR;
}

discovery_error_t enumerate_local_tcp_urls(const discovery_custom_log_t* log, discovery_url_receiver_t receiver,
                                           void* user_data, uint32_t mask, int32_t* count) {
    probe_t probes[2];
    size_t probe_count = 0;
    // Hosts come from the seams, so tests can probe addresses of their own.
    if ((mask & DISCOVERY_MASK_TCP_LOOPBACK) != 0)
        probes[probe_count++] = {seams->loopback_host, INVALID_SOCKET, WSA_INVALID_EVENT};
    if ((mask & DISCOVERY_MASK_TCP_FIXED_ADDRESS) != 0)
        probes[probe_count++] = {seams->fixed_host, INVALID_SOCKET, WSA_INVALID_EVENT};
    if (probe_count == 0) return DISCOVERY_ERROR_NO_ERROR;
    WSADATA data;
    // Each call starts and ends its own Winsock use; if Winsock cannot start, probing finds
    // nothing and is not an error.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return DISCOVERY_ERROR_NO_ERROR;

    // started keeps failed probes out of the wait and the result, while whatever they created is
    // still closed below.
    bool started[2] = {false, false};
    WSAEVENT waited_on[2];
    DWORD waiting = 0;
    for (size_t i = 0; i < probe_count; ++i) {
        started[i] = start_probe(&probes[i]);
        if (started[i]) waited_on[waiting++] = probes[i].event;
    }
    // One wait for all probes together; none started, no wait.
    if (waiting > 0) WSAWaitForMultipleEvents(waiting, waited_on, TRUE, kProbeWaitMs, FALSE);

    step_t step = {log, receiver, user_data, count, "enumerate_local_tcp_urls"};
    for (size_t i = 0; i < probe_count; ++i) {
        if (started[i] && probe_connected(probes[i])) hand_out(step, kTcpScheme, probes[i].host);
        close_probe(&probes[i]);
    }
    // Paired with the WSAStartup above, which is reached only when it succeeded.
    WSACleanup();
    // Always no error here: an overlong host URL is only logged by hand_out.
    return DISCOVERY_ERROR_NO_ERROR;
}

discovery_error_t enumerate_devices(const discovery_custom_log_t* log, discovery_url_receiver_t receiver,
                                    void* user_data, uint32_t mask) {
    int32_t count = 0;
    // Mask value 8 selects the pipe step; its error ends the call before the legacy list and the
    // probes.
    if ((mask & DISCOVERY_MASK_LOCAL_SOCKETS) != 0) {
        const discovery_error_t error = enumerate_KORVIprefixed_pipe_urls(log, receiver, user_data, &count);
        if (error != DISCOVERY_ERROR_NO_ERROR) {
            discovery_log_failure(log, kFile, __LINE__, error, "enumerate_devices");
            return error;
        }
    }
    discovery_error_t result = DISCOVERY_ERROR_NO_ERROR;
    // Mask value 2 selects both the legacy service's list and the fixed-host probe; an error here
    // is logged and kept, but the probes still run.
    if ((mask & DISCOVERY_MASK_TCP_FIXED_ADDRESS) != 0) {
        result = enumerate_RADevedorEVEZ_urls(log, receiver, user_data, &count);
        if (result != DISCOVERY_ERROR_NO_ERROR)
            discovery_log_failure(log, kFile, __LINE__, result, "enumerate_devices");
    }
    const discovery_error_t probed = enumerate_local_tcp_urls(log, receiver, user_data, mask, &count);
    if (probed != DISCOVERY_ERROR_NO_ERROR) {
        discovery_log_failure(log, kFile, __LINE__, probed, "enumerate_devices");
        // The first error is the one returned: a legacy list error stays the result whatever the
        // probes return.
        if (result == DISCOVERY_ERROR_NO_ERROR) result = probed;
    }
    return result;
}
