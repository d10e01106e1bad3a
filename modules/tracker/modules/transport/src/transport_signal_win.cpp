/*
 * Implements the Windows signal transport with one auto-reset event. connect creates the event,
 * disconnect closes it, cancel_wait sets it from another thread, and clear_signal_pipe resets it
 * to forget a pending wake-up. cancel_wait and clear_signal_pipe both fail while no event exists,
 * so connect has to come first.
 */
#include "transport_signal_win.h"

#include "transport_log.h"

static const char* const kFile = "transport_signal_windows";

// Fails compilation if the class outgrows the fixed storage callers reserve for a signal
// transport.
static_assert(sizeof(transport_signal_t) <= TRANSPORT_SIGNAL_STORAGE_SIZE,
              "a signal transport must fit the storage every caller gives");

transport_error_t transport_signal_t::connect(transport_mode_t, uint64_t) {
    // Connecting again must not leak the previous event.
    disconnect();
    // Auto-reset and initially clear. A wait that sees it set also clears it, and several SetEvent
    // calls before one wait wake it only once.
    event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_signal_t::connect");
        return TRANSPORT_ERROR_INTERNAL;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

transport_error_t transport_signal_t::disconnect() {
    if (event != nullptr) {
        CloseHandle(event);
        event = nullptr;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

transport_error_t transport_signal_t::clear_signal_pipe() {
    // Fails before connect or after disconnect, since there is no event to reset.
    if (event == nullptr || !ResetEvent(event)) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_signal_t::clear_signal_pipe");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

transport_error_t transport_signal_t::cancel_wait() {
    // Called from another thread: a failure is reported, the event stays.
    if (event == nullptr || !SetEvent(event)) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_signal_t::cancel_wait");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}
