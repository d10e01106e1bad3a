/*
 * Implements the client half of the Windows named-pipe transport and the entry points it shares
 * with the listening half. connect maps the URL's scheme to a base pipe name, and connect_to
 * creates a private inbound receive pipe. It then opens the server's pipe for writing, sends a
 * handshake of mode plus receive-pipe name, waits for the server to connect back, and optionally
 * reads a 4-byte client id. After that one overlapped read stays posted into the area's read
 * buffer; receive collects it without blocking and copies it to the copy buffer, and wait blocks
 * on the read and cancel events. close_client must cancel and drain any posted read before the
 * handles close, because the kernel writes into read_overlapped and the area until the read ends.
 */
#define _CRT_RAND_S  // rand_s: random bytes from the system
#include "transport_pipe_win.h"

#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "transport_connection_internal.h"
#include "transport_io_win.h"
#include "transport_log.h"

static const char* const kFile = "transport_pipe_windows";

namespace {

// Server pipe names by scheme: a prefixed name, then the bare name.
struct pipe_scheme_t {
    const char* scheme;
    // Prepended to the URL's name for the first connect attempt; an empty prefix means only the
    // bare name is tried.
    const char* prefix;
    int wants_id;     // the server answers the handshake with a 4-byte client id
    int server_kind;  // 1 engine service, 2 research endpoint, 0 cannot listen
};

const pipe_scheme_t kSchemes[] = {
    {"korvi-ktp://", "KORVI-", 0, 0},
    {"korvi-fcsp://", "", 1, 1},
    {"korvi-nrp://", "KORVINRPDEV-", 1, 2},
    {"korvi-nrpmod://", "KORVINRPMOD-", 1, 0},
};

// Returns nullptr for an unknown scheme, which connect turns into
// TRANSPORT_ERROR_INVALID_PARAMETER.
const pipe_scheme_t* find_scheme(const char* url) {
    for (const pipe_scheme_t& scheme : kSchemes) {
        if (strncmp(url, scheme.scheme, strlen(scheme.scheme)) == 0) {
            return &scheme;
        }
    }
    return nullptr;
}

// Shared by every transport in the process, so two connects in the same process never build the
// same receive-pipe name from the counter part alone.
std::atomic<unsigned long long> pipe_counter{0};

// Waits for an overlapped operation to end, cancelling it at the deadline.
// true when it completed; transferred receives the byte count.
bool finish_overlapped(HANDLE handle, OVERLAPPED* overlapped, DWORD wait_ms, DWORD* transferred) {
    // Any result other than WAIT_OBJECT_0 counts as a deadline miss, including a failed wait.
    if (WaitForSingleObject(overlapped->hEvent, wait_ms) != WAIT_OBJECT_0) {
        // The OVERLAPPED and its buffer usually live on the caller's stack, so the cancelled
        // operation is waited out with a blocking GetOverlappedResult before returning. Otherwise
        // the kernel could write into freed stack memory.
        CancelIoEx(handle, overlapped);
        GetOverlappedResult(handle, overlapped, transferred, TRUE);
        return false;
    }
    // Non-blocking here because the event is already signalled; a message-mode read longer than
    // its buffer makes this return false with ERROR_MORE_DATA.
    return GetOverlappedResult(handle, overlapped, transferred, FALSE) != 0;
}

// Read and write for the current user and SYSTEM only.
PSECURITY_DESCRIPTOR build_descriptor() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return nullptr;
    }
    // TOKEN_USER is followed in the same buffer by the SID it points to, so 256 bytes are
    // reserved. If they are too few, GetTokenInformation fails and the function returns nullptr.
    union {
        TOKEN_USER user;
        uint8_t bytes[256];
    } info;
    DWORD size = 0;
    char* sid_text = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetTokenInformation(token, TokenUser, &info, sizeof(info), &size) &&
        ConvertSidToStringSidA(info.user.User.Sid, &sid_text)) {
        char sddl[256];
        // D:P is a protected DACL, which does not inherit entries. GRGW grants generic read and
        // write, once to the user's SID and once to SY (LocalSystem).
        int length = snprintf(sddl, sizeof(sddl), "D:P(A;;GRGW;;;%s)(A;;GRGW;;;SY)", sid_text);
        // A truncated SDDL string is never converted; descriptor then stays nullptr, and pipes are
        // created with default security.
        if (length > 0 && length < static_cast<int>(sizeof(sddl))) {
            ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr);
        }
        // Both sid_text and the resulting descriptor come from LocalAlloc-based APIs, so LocalFree
        // releases them.
        LocalFree(sid_text);
    }
    CloseHandle(token);
    return descriptor;
}

}  // namespace

// sizeof is 10 (nine characters plus the terminator), which connect subtracts from 256 when it
// limits the base name.
const char transport_pipe_root[] = "\\\\.\\pipe\\";

// ktp and nrpmod schemes have server_kind 0 and cannot listen; unknown schemes are refused as
// well.
bool transport_pipe_can_listen(const char* url) {
    const pipe_scheme_t* scheme = find_scheme(url);
    return scheme != nullptr && scheme->server_kind != 0;
}

// Every handle member uses nullptr for "none". CreateNamedPipeA's and CreateFileA's
// INVALID_HANDLE_VALUE results are turned into nullptr right after the call, so this is the only
// reset needed.
void transport_pipe_close_handle(HANDLE* handle) {
    if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) {
        CloseHandle(*handle);
    }
    *handle = nullptr;
}

// The area holds the copy buffer at bytes 0 to 8191 and the read buffer at bytes 8192 to 16383,
// which is why TRANSPORT_PIPE_AREA_MIN is twice TRANSPORT_PIPE_BUFFER_SIZE.
transport_pipe_t::transport_pipe_t(const char* text, void* storage_area, size_t storage_area_size)
    : listening(0),
      area(static_cast<uint8_t*>(storage_area)),
      area_size(storage_area_size),
      descriptor(nullptr),
      read_event(nullptr),
      cancel_event(nullptr),
      write_event(nullptr),
      receive_pipe(nullptr),
      write_pipe(nullptr),
      read_pending(0),
      read_buffer(area + TRANSPORT_PIPE_BUFFER_SIZE),
      copy_buffer(area),
      client_id_value(-1),
      client_id(-1),
      on_accept(nullptr),
      on_disconnect(nullptr),
      callback_user(nullptr),
      slots(nullptr),
      slot_count(0),
      next_slot(0),
      instances_created(0) {
    transport_keep_url(url, sizeof(url), text);
    memset(&read_overlapped, 0, sizeof(read_overlapped));
    receive_name[0] = '\0';
    server_name[0] = '\0';
    // When no descriptor could be built, connect_to passes no SECURITY_ATTRIBUTES at all rather
    // than ones with a null descriptor.
    descriptor = build_descriptor();
    security.nLength = sizeof(security);
    security.lpSecurityDescriptor = descriptor;
    security.bInheritHandle = FALSE;
}

// Handles are closed through disconnect before the descriptor that secured their pipes is freed.
transport_pipe_t::~transport_pipe_t() {
    disconnect();
    if (descriptor != nullptr) {
        LocalFree(descriptor);
    }
}

transport_error_t transport_pipe_t::connect(transport_mode_t mode, uint64_t timeout_us) {
    // A second connect first tears down whatever the first one left, whether client or listening
    // state.
    disconnect();
    listening = 0;
    client_id = -1;
    const pipe_scheme_t* scheme = find_scheme(url);
    if (scheme == nullptr) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INVALID_PARAMETER, "transport_pipe_t::connect");
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    // name is the URL past the scheme; base is the prefixed form, and it is also what the
    // receive-pipe name is built from.
    const char* name = url + strlen(scheme->scheme);
    char base[TRANSPORT_URL_MAX_LENGTH + 1];
    int length = snprintf(base, sizeof(base), "%s%s", scheme->prefix, name);
    // The receive pipe's name adds 51 characters to the base name.
    if (length <= 0 || length + 51 >= 256 - static_cast<int>(sizeof(transport_pipe_root))) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_pipe_t::connect");
        return TRANSPORT_ERROR_INTERNAL;
    }
    char server[TRANSPORT_URL_MAX_LENGTH + 16];
    snprintf(server, sizeof(server), "%s%s", transport_pipe_root, base);
    transport_error_t error = connect_to(server, base, scheme->wants_id, mode, timeout_us);
    // Only a connection failure, such as a server pipe that does not exist, triggers the retry
    // under the bare name. The receive pipe's name still uses the prefixed base.
    if (error == TRANSPORT_ERROR_CONNECTION_FAILED && scheme->prefix[0] != '\0') {
        snprintf(server, sizeof(server), "%s%s", transport_pipe_root, name);
        error = connect_to(server, base, scheme->wants_id, mode, timeout_us);
    }
    if (error != TRANSPORT_ERROR_NO_ERROR) {
        TRANSPORT_LOG(this, kFile, error, "transport_pipe_t::connect");
    }
    return error;
}

transport_error_t transport_pipe_t::connect_to(const char* server, const char* base, int wants_id, int32_t mode,
                                               uint64_t timeout_us) {
    // rand_s needs _CRT_RAND_S defined before stdlib.h. On failure nothing has been created yet,
    // so returning directly leaks nothing.
    unsigned int random_high = 0, random_low = 0;
    if (rand_s(&random_high) != 0 || rand_s(&random_low) != 0) {
        return TRANSPORT_ERROR_INTERNAL;
    }
    // The name is "client_" plus base, then the process id (8 hex digits), the counter (16) and 64
    // random bits (16). For example, base "KORVI-dev", pid 0x1a2b and counter 1 give
    // "client_KORVI-dev_00001a2b_0000000000000001_" followed by 16 random hex digits.
    snprintf(receive_name, sizeof(receive_name), "client_%s_%08lx_%016llx_%08x%08x", base,
             static_cast<unsigned long>(GetCurrentProcessId()), ++pipe_counter, random_high, random_low);
    char path[300];
    snprintf(path, sizeof(path), "%s%s", transport_pipe_root, receive_name);

    // All three events are manual-reset. read_event starts signalled; the cancel and write events
    // start clear.
    read_event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    cancel_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    write_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (read_event == nullptr || cancel_event == nullptr || write_event == nullptr) {
        close_client();
        return TRANSPORT_ERROR_INTERNAL;
    }
    // The receive pipe is inbound only, allows a single instance and has a 64 KiB input buffer.
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if any pipe already has this name, rather
    // than joining it.
    receive_pipe = CreateNamedPipeA(path, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                    1, 0, 65536, 5000, descriptor != nullptr ? &security : nullptr);
    if (receive_pipe == INVALID_HANDLE_VALUE) {
        receive_pipe = nullptr;
        transport_log_code(this, "GetLastError was %i", static_cast<int>(GetLastError()));
        close_client();
        return TRANSPORT_ERROR_INTERNAL;
    }

    // The server's pipe: a busy one is waited for, four attempts in all.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // If the error is not ERROR_PIPE_BUSY, the loop ends at once. For example,
        // ERROR_FILE_NOT_FOUND leaves write_pipe nullptr, which returns CONNECTION_FAILED so
        // connect can try the bare name. A busy pipe is waited on for up to 1000 ms per attempt.
        write_pipe = CreateFileA(server, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (write_pipe != INVALID_HANDLE_VALUE) {
            break;
        }
        write_pipe = nullptr;
        if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeA(server, 1000)) {
            if (GetLastError() != ERROR_SEM_TIMEOUT && GetLastError() != ERROR_PIPE_BUSY) {
                break;
            }
        }
    }
    // Puts the client end of the server's pipe into message read mode; a failure here counts as a
    // failed connection, like failing to open it.
    DWORD read_mode = PIPE_READMODE_MESSAGE;
    if (write_pipe == nullptr || !SetNamedPipeHandleState(write_pipe, &read_mode, nullptr, nullptr)) {
        close_client();
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }

    // Wait for the connect-back while the handshake goes out.
    memset(&read_overlapped, 0, sizeof(read_overlapped));
    read_overlapped.hEvent = read_event;
    // ERROR_PIPE_CONNECTED means the server connected back before this call, and the event is set
    // by hand for it. A pending connect is marked in read_pending so close_client cancels it like
    // a read.
    if (ConnectNamedPipe(receive_pipe, &read_overlapped)) {
        SetEvent(read_event);
    } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
        SetEvent(read_event);
    } else if (GetLastError() != ERROR_IO_PENDING) {
        close_client();
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    } else {
        read_pending = 1;
    }
    // The handshake is one message: the 4-byte mode, then the name with its terminator. For
    // example, a 120-character name gives 125 bytes.
    uint8_t hello[4 + TRANSPORT_PIPE_NAME_MAX + 1];
    const size_t name_length = strlen(receive_name);
    if (name_length > TRANSPORT_PIPE_NAME_MAX) {
        close_client();
        return TRANSPORT_ERROR_INTERNAL;
    }
    memcpy(hello, &mode, 4);
    memcpy(hello + 4, receive_name, name_length + 1);
    if (write_all(write_pipe, hello, name_length + 5) != TRANSPORT_ERROR_NO_ERROR) {
        close_client();
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    // The handshake is sent before the connect-back is awaited, because the server only learns the
    // receive pipe's name from it.
    if (read_pending) {
        DWORD unused = 0;
        bool connected = finish_overlapped(receive_pipe, &read_overlapped, TRANSPORT_PIPE_CONNECT_BACK_MS, &unused) ||
                         GetLastError() == ERROR_PIPE_CONNECTED;
        read_pending = 0;
        if (!connected) {
            close_client();
            return TRANSPORT_ERROR_CONNECTION_FAILED;
        }
    }

    // The id read reuses read_overlapped and read_event, which is only possible because the
    // connect-back overlapped has ended by now.
    if (wants_id) {
        // Exactly 4 bytes of client id, within the caller's time-out.
        ResetEvent(read_event);
        DWORD got = 0;
        int32_t id = -1;
        // A message other than exactly 4 bytes fails. A longer one ends with ERROR_MORE_DATA and a
        // false result, and a shorter one fails the got check.
        if (!ReadFile(receive_pipe, &id, sizeof(id), nullptr, &read_overlapped) && GetLastError() != ERROR_IO_PENDING) {
            close_client();
            return TRANSPORT_ERROR_CONNECTION_FAILED;
        }
        // Unlike the 3000 ms connect-back, this wait uses the caller's timeout.
        if (!finish_overlapped(receive_pipe, &read_overlapped, transport_wait_ms(timeout_us), &got) ||
            got != sizeof(id)) {
            close_client();
            return TRANSPORT_ERROR_CONNECTION_FAILED;
        }
        // client_id stays -1 for schemes that send no id; get_client_id reports it only while not
        // listening.
        client_id = id;
    }
    // Reads stay posted from now on.
    if (post_read() != TRANSPORT_ERROR_NO_ERROR) {
        // After a successful connect a read is always posted, so the first receive or wait finds
        // read_pending set.
        close_client();
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

// The read lands in read_buffer, never in copy_buffer, so the data receive last handed out
// survives until the next receive copies over it.
transport_error_t transport_pipe_t::post_read() {
    memset(&read_overlapped, 0, sizeof(read_overlapped));
    read_overlapped.hEvent = read_event;
    if (!ReadFile(receive_pipe, read_buffer, TRANSPORT_PIPE_BUFFER_SIZE, nullptr, &read_overlapped)) {
        DWORD failure = GetLastError();
        // ERROR_MORE_DATA at post time means a message larger than 8192 bytes is already there and
        // the first part is in the buffer. receive collects it through the same overlapped result.
        if (failure != ERROR_IO_PENDING && failure != ERROR_MORE_DATA) {
            return TRANSPORT_ERROR_CONNECTION_FAILED;
        }
    }
    read_pending = 1;
    return TRANSPORT_ERROR_NO_ERROR;
}

// write_event is nullptr when no client connection exists, for example on a listening transport,
// and a temporary event is created and closed for that call.
transport_error_t transport_pipe_t::write_all(HANDLE pipe, const void* data, uint64_t length) {
    if (pipe == nullptr) {
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    HANDLE event = write_event != nullptr ? write_event : CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        return TRANSPORT_ERROR_INTERNAL;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    transport_error_t error = TRANSPORT_ERROR_NO_ERROR;
    while (length > 0 && error == TRANSPORT_ERROR_NO_ERROR) {
        // One message per send; only sends above 1 MiB are split.
        const DWORD piece = length > (1u << 20) ? (1u << 20) : static_cast<DWORD>(length);
        // Each piece gets a fresh OVERLAPPED with offsets zeroed, and waits at most 5000 ms. A 3.5
        // MiB send goes out as four messages of 1, 1, 1 and 0.5 MiB.
        OVERLAPPED overlapped;
        memset(&overlapped, 0, sizeof(overlapped));
        overlapped.hEvent = event;
        ResetEvent(event);
        DWORD written = 0;
        if (!WriteFile(pipe, bytes, piece, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
            error = TRANSPORT_ERROR_CONNECTION_FAILED;
        } else if (!finish_overlapped(pipe, &overlapped, TRANSPORT_PIPE_WRITE_DEADLINE_MS, &written) ||
                   written != piece) {
            error = TRANSPORT_ERROR_CONNECTION_FAILED;
        }
        // Advancing after an error is harmless: the loop condition stops on the error before
        // another write.
        bytes += piece;
        length -= piece;
    }
    if (event != write_event) {
        CloseHandle(event);
    }
    return error;
}

// While listening, client indexes a slot; otherwise it is ignored and the single client connection
// is used.
transport_error_t transport_pipe_t::send(const void* data, uint64_t length, int client) {
    if (listening) {
        // Only a slot in state 4 (handshake accepted) has a reply pipe; writing to a slot still in
        // handshake is refused.
        if (client < 0 || client >= slot_count || slots[client].state != 4) {
            TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INVALID_PARAMETER, "transport_pipe_t::send");
            return TRANSPORT_ERROR_INVALID_PARAMETER;
        }
        if (write_all(slots[client].reply, data, length) != TRANSPORT_ERROR_NO_ERROR) {
            // A failed write to one client drops only that slot, with on_disconnect notified;
            // other clients stay connected.
            drop_slot(client, true);
            TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_pipe_t::send");
            return TRANSPORT_ERROR_CONNECTION_FAILED;
        }
        return TRANSPORT_ERROR_NO_ERROR;
    }
    // On the client side, a failed write tears down the whole connection, including the receive
    // pipe.
    if (write_all(write_pipe, data, length) != TRANSPORT_ERROR_NO_ERROR) {
        disconnect();
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_pipe_t::send");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

// Outputs are cleared first, so every early return, including "nothing yet", reports length 0 and
// data nullptr.
transport_error_t transport_pipe_t::receive(uint64_t* length, void** data, int* client) {
    *length = 0;
    *data = nullptr;
    if (client != nullptr) {
        *client = -1;
    }
    if (listening) {
        return receive_listening(length, data, client);
    }
    if (receive_pipe == nullptr) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_pipe_t::receive");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    // read_pending is 0 after a post failure or an aborted read; posting here gives such a failure
    // one more chance before the pipe is called broken.
    if (!read_pending && post_read() != TRANSPORT_ERROR_NO_ERROR) {
        disconnect();
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_pipe_t::receive");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    DWORD got = 0;
    // The non-blocking call returns ERROR_IO_INCOMPLETE while the read is still pending, which is
    // handled below as "no data".
    if (GetOverlappedResult(receive_pipe, &read_overlapped, &got, FALSE) || GetLastError() == ERROR_MORE_DATA) {
        // A message longer than the read buffer comes in parts (ERROR_MORE_DATA).
        const DWORD kept = got > TRANSPORT_PIPE_BUFFER_SIZE ? TRANSPORT_PIPE_BUFFER_SIZE : got;
        // Copying frees read_buffer for the next posted read. The returned pointer stays valid
        // only until the next receive overwrites copy_buffer.
        memcpy(copy_buffer, read_buffer, kept);
        read_pending = 0;
        // read_pending is cleared before and after, so a failed post leaves nothing marked
        // pending, and the next receive or wait posts again.
        if (post_read() != TRANSPORT_ERROR_NO_ERROR) {
            read_pending = 0;  // the next receive finds the pipe's state
        }
        // A zero-length message completes the read but is reported exactly like no data.
        if (kept > 0) {
            *length = kept;
            *data = copy_buffer;
        }
        return TRANSPORT_ERROR_NO_ERROR;
    }
    const DWORD failure = GetLastError();
    // The read is still in flight and remains posted for the next call.
    if (failure == ERROR_IO_INCOMPLETE) {
        return TRANSPORT_ERROR_NO_ERROR;
    }
    // A read cancelled through CancelIoEx is not a broken pipe; clearing read_pending makes the
    // next receive post a new one.
    if (failure == ERROR_OPERATION_ABORTED) {
        read_pending = 0;
        return TRANSPORT_ERROR_NO_ERROR;
    }
    // ERROR_BROKEN_PIPE and ERROR_PIPE_NOT_CONNECTED are how a peer's close shows up, so only
    // other codes are logged in detail.
    if (failure != ERROR_BROKEN_PIPE && failure != ERROR_PIPE_NOT_CONNECTED) {
        transport_log_code(this, "GetLastError was %i", static_cast<int>(failure));
    }
    disconnect();
    TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_pipe_t::receive");
    return TRANSPORT_ERROR_CONNECTION_FAILED;
}

// Listening transports are waited on through transport_wait's handles, not here.
transport_error_t transport_pipe_t::wait(uint64_t timeout_us) {
    if (listening) {
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    if (receive_pipe == nullptr) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_pipe_t::wait");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    if (!read_pending && post_read() != TRANSPORT_ERROR_NO_ERROR) {
        return TRANSPORT_ERROR_NO_ERROR;  // the receive that follows reports the broken pipe
    }
    // Index 0 is read_event and index 1 is cancel_event; result - WAIT_OBJECT_0 picks which one
    // woke the wait.
    HANDLE handles[2] = {read_event, cancel_event};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, transport_wait_ms(timeout_us));
    if (result == WAIT_OBJECT_0 || result == WAIT_OBJECT_0 + 1) {
        // Only the cancel event is reset. The manual-reset read event stays set, so the following
        // receive collects the completed read.
        consume(handles[result - WAIT_OBJECT_0]);
        return TRANSPORT_ERROR_NO_ERROR;
    }
    // A timeout is reported separately from failure; any other result, such as WAIT_FAILED, logs
    // GetLastError.
    if (result == WAIT_TIMEOUT) {
        return TRANSPORT_ERROR_TIMED_OUT;
    }
    transport_log_code(this, "GetLastError was %i", static_cast<int>(GetLastError()));
    TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_pipe_t::wait");
    return TRANSPORT_ERROR_INTERNAL;
}

// Manual reset keeps cancel_event set until this runs, so a cancel_wait issued before the wait
// starts still ends that wait.
void transport_pipe_t::consume(HANDLE signalled) {
    if (signalled == cancel_event && cancel_event != nullptr) {
        ResetEvent(cancel_event);
    }
}

// cancel_event is only set here and only cleared by consume after a wait saw it; repeated cancels
// before one wait wake it once.
transport_error_t transport_pipe_t::cancel_wait() {
    // Another thread waits on these handles: a failure is only reported.
    if (cancel_event == nullptr || !SetEvent(cancel_event)) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_pipe_t::cancel_wait");
        return TRANSPORT_ERROR_INTERNAL;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

// Also used on every connect_to failure path, so it must cope with any subset of handles and
// events having been created.
void transport_pipe_t::close_client() {
    if (receive_pipe != nullptr && read_pending) {
        // The read writes into the area until it ends: cancel it and wait.
        DWORD unused = 0;
        // Covers both a pending read and a pending ConnectNamedPipe, since connect_to marks the
        // latter in read_pending too.
        CancelIoEx(receive_pipe, &read_overlapped);
        GetOverlappedResult(receive_pipe, &read_overlapped, &unused, TRUE);
    }
    read_pending = 0;
    // The receive pipe is this side's server end, so the client that connected back is
    // disconnected before the handle closes.
    if (receive_pipe != nullptr) {
        DisconnectNamedPipe(receive_pipe);
    }
    transport_pipe_close_handle(&receive_pipe);
    transport_pipe_close_handle(&write_pipe);
    transport_pipe_close_handle(&read_event);
    transport_pipe_close_handle(&cancel_event);
    transport_pipe_close_handle(&write_event);
    client_id = -1;
}

// The client path always succeeds; on the listening path each slot is dropped with notification
// before the shared events close.
transport_error_t transport_pipe_t::disconnect() {
    if (!listening) {
        close_client();
        return TRANSPORT_ERROR_NO_ERROR;
    }
    for (int slot = 0; slot < slot_count; ++slot) {
        drop_slot(slot, true);
    }
    // slot_count is reset after the loop, because drop_slot is given indexes below it.
    slot_count = 0;
    transport_pipe_close_handle(&read_event);
    transport_pipe_close_handle(&cancel_event);
    transport_pipe_close_handle(&write_event);
    listening = 0;
    return TRANSPORT_ERROR_NO_ERROR;
}

// Closes only the outgoing pipe. The receive pipe and its posted read stay, so replies can still
// be received after the peer sees the end of input.
transport_error_t transport_pipe_t::disconnect_send() {
    if (listening) {
        return TRANSPORT_ERROR_INTERNAL;
    }
    transport_pipe_close_handle(&write_pipe);
    return TRANSPORT_ERROR_NO_ERROR;
}
