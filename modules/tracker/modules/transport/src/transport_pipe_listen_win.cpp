// The listening side of the named-pipe transport, for the local services
// that accept "korvi-fcsp://" and "korvi-nrp://" connections. Each slot in the
// caller's area is one inbound pipe instance: it waits for a client, reads
// its handshake, opens the client's receive pipe and then reads its messages.
#include "transport_pipe_win.h"

#include <stdio.h>
#include <string.h>

#include "transport_io_win.h"
#include "transport_log.h"

static const char* const kFile = "transport_pipe_windows";

// Begins with disconnect(), so calling listen on a transport that is already connected or
// listening drops that state first.
transport_error_t transport_pipe_t::listen(transport_on_accept_t accept, transport_on_disconnect_t drop, void* user) {
    disconnect();
    // The whole area is cut into slots: room for 100 slots is capped to 64 below, and room for
    // none is refused.
    const size_t slot_room = area_size / sizeof(transport_pipe_slot_t);
    if (!transport_pipe_can_listen(url) || slot_room < 1) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INVALID_PARAMETER, "transport_pipe_t::listen");
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    // The pipe name is everything after "://"; a name that is empty, or whose full path reaches
    // 256 characters, is refused.
    const char* name = strstr(url, "://") + 3;
    int length = snprintf(server_name, sizeof(server_name), "%s%s", transport_pipe_root, name);
    if (length <= 0 || length >= 256 || *name == '\0') {
        server_name[0] = '\0';
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INVALID_PARAMETER, "transport_pipe_t::listen");
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    // Manual-reset events that start unsignaled; read_event is shared by the overlapped operations
    // of every slot.
    read_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    cancel_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    write_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (read_event == nullptr || cancel_event == nullptr || write_event == nullptr) {
        close_client();
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_pipe_t::listen");
        return TRANSPORT_ERROR_INTERNAL;
    }
    on_accept = accept;
    on_disconnect = drop;
    callback_user = user;
    // The whole area serves the slots: a listening transport has no client buffers.
    slots = reinterpret_cast<transport_pipe_slot_t*>(area);
    slot_count = static_cast<int>(slot_room > 64 ? 64 : slot_room);
    memset(slots, 0, sizeof(transport_pipe_slot_t) * static_cast<size_t>(slot_count));
    next_slot = 0;
    instances_created = 0;
    listening = 1;
    // Slot 0 is created with FILE_FLAG_FIRST_PIPE_INSTANCE, so if it fails the name cannot be
    // claimed and listening is abandoned. A later slot that fails stays in state 0 and is retried
    // by receive_listening.
    arm_slot(0);
    if (slots[0].state != 1) {
        disconnect();
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_pipe_t::listen");
        return TRANSPORT_ERROR_INTERNAL;
    }
    for (int slot = 1; slot < slot_count; ++slot) {
        arm_slot(slot);
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

void transport_pipe_t::arm_slot(int index) {
    transport_pipe_slot_t& slot = slots[index];
    // Clears the whole slot, including its buffer and its overlapped structure, before a new
    // instance is created.
    memset(&slot, 0, sizeof(slot));
    DWORD open_mode = PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED;
    // instances_created only grows while listening, so re-arming a dropped slot later never asks
    // for the first instance again.
    if (instances_created == 0) {
        open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;  // the name is not someone else's
    }
    slot.server = CreateNamedPipeA(
        server_name, open_mode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, 0, 65536, 5000, descriptor != nullptr ? &security : nullptr);
    if (slot.server == INVALID_HANDLE_VALUE) {
        slot.server = nullptr;
        transport_log_code(this, "GetLastError was %i", static_cast<int>(GetLastError()));
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_pipe_t::arm_slot");
        return;
    }
    ++instances_created;
    slot.overlapped.hEvent = read_event;
    slot.state = 1;
    // ERROR_PIPE_CONNECTED means the client connected between creation and this call. No
    // completion will signal the event, so it is set by hand to make the waiter visit the slot.
    if (ConnectNamedPipe(slot.server, &slot.overlapped) || GetLastError() == ERROR_PIPE_CONNECTED) {
        SetEvent(read_event);
        slot.read_posted = 0;
        slot.state = 2;  // connected at once: read the handshake next
        return;
    }
    // On any other failure the slot goes back to state 0, and receive_listening re-arms it on its
    // next call.
    if (GetLastError() != ERROR_IO_PENDING) {
        transport_pipe_close_handle(&slot.server);
        slot.state = 0;
        return;
    }
    // State 1 with read_posted set means a connect is still pending on read_event.
    slot.read_posted = 1;
}

void transport_pipe_t::drop_slot(int index, bool notify) {
    transport_pipe_slot_t& slot = slots[index];
    // The pending operation is cancelled and then waited for (TRUE), so the system is done with
    // the overlapped structure and buffer before the handle is closed or the slot is reused.
    if (slot.server != nullptr && slot.read_posted) {
        DWORD unused = 0;
        CancelIoEx(slot.server, &slot.overlapped);
        GetOverlappedResult(slot.server, &slot.overlapped, &unused, TRUE);
    }
    // Read before the reset below; only an accepted slot (state 4) reports a disconnect.
    const bool was_connected = slot.state == 4;
    if (slot.server != nullptr) {
        DisconnectNamedPipe(slot.server);
    }
    transport_pipe_close_handle(&slot.server);
    transport_pipe_close_handle(&slot.reply);
    slot.state = 0;
    slot.read_posted = 0;
    if (notify && was_connected && on_disconnect != nullptr) {
        on_disconnect(index, callback_user);
    }
}

transport_error_t transport_pipe_t::disconnect_client(int client) {
    if (!listening || client < 0 || client >= slot_count) {
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    // The client is dropped without a callback, and the same index is armed again for a new
    // client.
    drop_slot(client, false);
    arm_slot(client);
    return TRANSPORT_ERROR_NO_ERROR;
}

void transport_pipe_t::accept_handshake(int index, DWORD length) {
    transport_pipe_slot_t& slot = slots[index];
    // mode, then a terminated "client_" name that names a pipe and nothing else.
    const char* name = reinterpret_cast<const char*>(slot.buffer + 4);
    // Layout: a 4-byte mode, then the name with its NUL. For example, length 16 gives name_room
    // 12, so the name must be 11 characters, such as "client_abcd".
    const size_t name_room = length > 4 ? length - 4 : 0;
    // strlen must equal name_room - 1, which rules out embedded NULs; rejecting "\\", "/" and ":"
    // keeps the path under the pipe root.
    bool valid = length > 5 && name_room <= TRANSPORT_PIPE_NAME_MAX + 1 && slot.buffer[length - 1] == '\0' &&
                 strlen(name) == name_room - 1 && strncmp(name, "client_", 7) == 0 && strpbrk(name, "\\/:") == nullptr;
    int32_t mode = 0;
    memcpy(&mode, slot.buffer, 4);
    char path[300];
    if (valid) {
        snprintf(path, sizeof(path), "%s%s", transport_pipe_root, name);
        slot.reply = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (slot.reply == INVALID_HANDLE_VALUE) {
            slot.reply = nullptr;
            valid = false;
        }
    }
    ULONG process_id = 0;
    if (valid) {
        GetNamedPipeClientProcessId(slot.server, &process_id);
        int32_t id = index;
        // The client's first reply on its own pipe is its slot index, which is also the client
        // number passed to on_accept and on_disconnect.
        valid = write_all(slot.reply, &id, sizeof(id)) == TRANSPORT_ERROR_NO_ERROR;
    }
    // Only a nonzero result from on_accept accepts the client; a zero result, a missing callback
    // or any earlier failure drops the slot and arms it again.
    if (valid && on_accept != nullptr &&
        on_accept(index, static_cast<transport_mode_t>(mode), static_cast<int>(process_id), callback_user) != 0) {
        slot.state = 4;
        return;
    }
    drop_slot(index, false);
    arm_slot(index);
}

void transport_pipe_t::advance_slot(int index) {
    transport_pipe_slot_t& slot = slots[index];
    if (slot.state == 1 && slot.read_posted) {
        DWORD unused = 0;
        // FALSE polls the connect without waiting; ERROR_PIPE_CONNECTED counts as connected, like
        // an immediate connect.
        if (!GetOverlappedResult(slot.server, &slot.overlapped, &unused, FALSE)) {
            DWORD failure = GetLastError();
            if (failure == ERROR_IO_INCOMPLETE) {
                return;
            }
            if (failure != ERROR_PIPE_CONNECTED) {
                drop_slot(index, false);
                arm_slot(index);
                return;
            }
        }
        slot.read_posted = 0;
        slot.state = 2;
    }
    if (slot.state == 2 && !slot.read_posted) {
        // Each read gets a fresh overlapped structure, and the shared event is set back after the
        // memset.
        memset(&slot.overlapped, 0, sizeof(slot.overlapped));
        slot.overlapped.hEvent = read_event;
        if (!ReadFile(slot.server, slot.buffer, 4 + TRANSPORT_PIPE_NAME_MAX + 1, nullptr, &slot.overlapped) &&
            GetLastError() != ERROR_IO_PENDING) {
            drop_slot(index, false);
            arm_slot(index);
            return;
        }
        slot.read_posted = 1;
    }
    // Falls through so that a read which completed immediately is handled in the same call.
    if (slot.state == 2 && slot.read_posted) {
        DWORD got = 0;
        if (!GetOverlappedResult(slot.server, &slot.overlapped, &got, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE) {
                return;
            }
            drop_slot(index, false);  // a handshake too long, or a client gone
            arm_slot(index);
            return;
        }
        slot.read_posted = 0;
        accept_handshake(index, got);
    }
}

transport_error_t transport_pipe_t::receive_listening(uint64_t* length, void** data, int* client) {
    // The event is reset before the scan; the last loop sets it again for any slot that still has
    // work.
    ResetEvent(read_event);
    for (int slot = 0; slot < slot_count; ++slot) {
        if (slots[slot].state == 0) {
            // Retries slots whose pipe could not be created or was dropped earlier.
            arm_slot(slot);
        }
        advance_slot(slot);
    }
    transport_error_t result = TRANSPORT_ERROR_NO_ERROR;
    // The scan only runs while *length is 0, so the caller must clear it first, and at most one
    // message is returned per call.
    for (int visited = 0; visited < slot_count && *length == 0; ++visited) {
        // Round robin starting at next_slot: with 4 slots and next_slot 3, the order is 3, 0, 1,
        // 2. An index + 1 equal to slot_count wraps through the modulo.
        const int index = (next_slot + visited) % slot_count;
        transport_pipe_slot_t& slot = slots[index];
        if (slot.state != 4) {
            continue;
        }
        if (!slot.read_posted) {
            memset(&slot.overlapped, 0, sizeof(slot.overlapped));
            slot.overlapped.hEvent = read_event;
            if (!ReadFile(slot.server, slot.buffer, sizeof(slot.buffer), nullptr, &slot.overlapped) &&
                GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA) {
                drop_slot(index, true);
                continue;
            }
            slot.read_posted = 1;
        }
        DWORD got = 0;
        if (GetOverlappedResult(slot.server, &slot.overlapped, &got, FALSE) || GetLastError() == ERROR_MORE_DATA) {
            slot.read_posted = 0;
            // The slot's buffer is handed out: its next read starts with the
            // next receive, so the data stays valid until then.
            if (got > 0) {
                *length = got;
                *data = slot.buffer;
                if (client != nullptr) {
                    *client = index;
                }
                next_slot = index + 1;
            }
            continue;
        }
        // Any failure other than a still-pending read, such as a client that has gone, drops the
        // slot and calls on_disconnect.
        if (GetLastError() != ERROR_IO_INCOMPLETE) {
            drop_slot(index, true);
        }
    }
    // Operations started above reset the shared event: keep the wake-up of
    // any that has completed meanwhile, and of a result just handed out.
    for (int slot = 0; slot < slot_count; ++slot) {
        // A slot needs another visit if its operation has finished, if it is accepted with no read
        // posted (for example, just handed out), or if it is waiting to read a handshake.
        if ((slots[slot].read_posted && HasOverlappedIoCompleted(&slots[slot].overlapped)) ||
            (slots[slot].state == 4 && !slots[slot].read_posted) ||
            (slots[slot].state == 2 && !slots[slot].read_posted)) {
            SetEvent(read_event);
        }
    }
    // Always NO_ERROR; a *length still at 0 means no message was ready.
    return result;
}
