// Waiting on several transports at once over WaitForMultipleObjects. The
// transports are lent by their owners for one wait: it never disconnects them.
#include <winsock2.h>
#include <windows.h>

#include "transport.h"
#include "transport_io_win.h"
#include "transport_log.h"
#include "transport_pipe_win.h"
#include "transport_signal_win.h"
#include "transport_tcp_win.h"

static const char* const kFile = "transport";

// The most handles one wait takes (a TCP or pipe transport takes two).
#define TRANSPORT_WAIT_HANDLES 31

transport_error_t transport_wait(transport_t** transports, int count, uint64_t timeout_us, int* ready_index) {
    if (transports == nullptr || count < 1) {
        return TRANSPORT_ERROR_INVALID_PARAMETER;
    }
    for (int i = 0; i < count; ++i) {
        if (transports[i] == nullptr) {
            return TRANSPORT_ERROR_INVALID_PARAMETER;
        }
    }
    transport_t* first = transports[0];
    HANDLE handles[TRANSPORT_WAIT_HANDLES];
    int owners[TRANSPORT_WAIT_HANDLES];
    DWORD used = 0;
    uint64_t retry_ms = 0;
    for (int i = 0; i < count; ++i) {
        transport_t* transport = transports[i];
        HANDLE mine[2] = {nullptr, nullptr};
        switch (transport->get_type()) {
            case TRANSPORT_TYPE_TCP:
                static_cast<transport_tcp_t*>(transport)->arm_wait();
                mine[0] = static_cast<transport_tcp_t*>(transport)->network_handle();
                mine[1] = static_cast<transport_tcp_t*>(transport)->cancel_handle();
                break;
            case TRANSPORT_TYPE_SIGNAL: mine[0] = static_cast<transport_signal_t*>(transport)->wait_handle(); break;
            case TRANSPORT_TYPE_PIPE: {
                transport_pipe_t* pipe = static_cast<transport_pipe_t*>(transport);
                mine[0] = pipe->read_handle();
                mine[1] = pipe->cancel_handle();
                const uint64_t delay = pipe->retry_delay_ms();
                if (delay > 0 && (retry_ms == 0 || delay < retry_ms)) {
                    retry_ms = delay;
                }
                break;
            }
            default:
                TRANSPORT_LOG(transport, kFile, TRANSPORT_ERROR_INTERNAL, "transport_wait");
                return TRANSPORT_ERROR_INTERNAL;
        }
        for (HANDLE handle : mine) {
            if (handle == nullptr) {
                continue;  // not connected: nothing to wait for
            }
            if (used >= TRANSPORT_WAIT_HANDLES) {
                TRANSPORT_LOG(transport, kFile, TRANSPORT_ERROR_INTERNAL, "transport_wait");
                return TRANSPORT_ERROR_INTERNAL;
            }
            handles[used] = handle;
            owners[used] = i;
            ++used;
        }
    }
    if (used == 0) {
        TRANSPORT_LOG(first, kFile, TRANSPORT_ERROR_INTERNAL, "transport_wait");
        return TRANSPORT_ERROR_INTERNAL;
    }

    const DWORD wait_ms = retry_ms > 0 ? static_cast<DWORD>(retry_ms) : transport_wait_ms(timeout_us);
    const DWORD result = WaitForMultipleObjects(used, handles, FALSE, wait_ms);
    if (result == WAIT_TIMEOUT) {
        return retry_ms > 0 ? TRANSPORT_ERROR_NO_ERROR : TRANSPORT_ERROR_TIMED_OUT;
    }
    if (result >= WAIT_OBJECT_0 + used) {
        TRANSPORT_LOG(first, kFile, TRANSPORT_ERROR_INTERNAL, "transport_wait");
        return TRANSPORT_ERROR_INTERNAL;
    }
    // The lowest signalled handle is reported. A TCP transport's events are
    // read (which resets them); a signal's auto-reset event was reset by the
    // wait; a pipe's event stays set until its next receive.
    const DWORD index = result - WAIT_OBJECT_0;
    transport_t* ready = transports[owners[index]];
    if (ready->get_type() == TRANSPORT_TYPE_TCP) {
        static_cast<transport_tcp_t*>(ready)->consume(handles[index]);
    } else if (ready->get_type() == TRANSPORT_TYPE_PIPE) {
        static_cast<transport_pipe_t*>(ready)->consume(handles[index]);
    }
    if (ready_index != nullptr) {
        *ready_index = owners[index];
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

// Windows keeps no mark of a pending wake-up, and readers keep reading until
// a receive finds nothing.
bool transport_signal_may_be_raised(transport_t*) { return true; }

bool transport_receive_may_have_more(transport_t*, uint64_t length) { return length > 0; }
