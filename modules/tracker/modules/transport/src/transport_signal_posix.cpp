#include "transport_signal_posix.h"

#include "transport_io_posix.h"
#include "transport_log.h"

static const char* const kFile = "transport_signal_posix";

static_assert(sizeof(transport_signal_t) <= TRANSPORT_SIGNAL_STORAGE_SIZE,
              "a signal transport must fit the storage every caller gives");

transport_error_t transport_signal_t::connect(transport_mode_t, uint64_t) {
    // Connecting again must not leak the previous pipe.
    disconnect();
    if (transport_open_pipe(&read_end, &write_end) != 0) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_INTERNAL, "transport_signal_t::connect");
        return TRANSPORT_ERROR_INTERNAL;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}

transport_error_t transport_signal_t::disconnect() {
    transport_close(&write_end);
    transport_close(&read_end);
    raised.store(false);
    return TRANSPORT_ERROR_NO_ERROR;
}

transport_error_t transport_signal_t::clear_signal_pipe() {
    if (transport_drain_pipe(read_end, 32) != 0) {
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_signal_t::clear_signal_pipe");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    // Cleared after the read: a wake-up that found the mark still set came
    // before this waiter returns, so what it announced is seen by it.
    raised.store(false);
    return TRANSPORT_ERROR_NO_ERROR;
}

transport_error_t transport_signal_t::cancel_wait() {
    // One byte at most is pending: a wake-up that finds the mark set adds
    // nothing, so raising it for every batch costs no system call while no
    // one waits.
    if (raised.exchange(true)) {
        return TRANSPORT_ERROR_NO_ERROR;
    }
    if (transport_write_wake_byte(write_end) != 0) {
        raised.store(false);
        TRANSPORT_LOG(this, kFile, TRANSPORT_ERROR_CONNECTION_FAILED, "transport_signal_t::cancel_wait");
        return TRANSPORT_ERROR_CONNECTION_FAILED;
    }
    return TRANSPORT_ERROR_NO_ERROR;
}
