// A self-pipe whose only job is to wake a thread blocked in transport_wait.
#ifndef KORVI_TRANSPORT_SIGNAL_POSIX_H
#define KORVI_TRANSPORT_SIGNAL_POSIX_H

#include <atomic>

#include "transport_signal.h"

class transport_signal_t : public transport_signal_base_t {
public:
    transport_signal_t() : read_end(-1), write_end(-1), raised(false) {}

    transport_error_t connect(transport_mode_t mode, uint64_t timeout_us) override;
    transport_error_t disconnect() override;
    transport_error_t cancel_wait() override;

    // What transport_wait polls: the read end, -1 before connect.
    int wait_descriptor() const { return read_end; }
    // Empties the pipe after a wake-up. Never closes the pipe: other threads
    // may be waiting on it or signalling it.
    transport_error_t clear_signal_pipe();
    // False when no wake byte can be pending.
    bool may_be_raised() const { return raised.load(); }

private:
    int read_end;
    int write_end;
    // Set by the wake-up that writes the byte, cleared by the wait that
    // empties the pipe: a wake-up while one is pending costs no system call.
    std::atomic<bool> raised;
};

#endif
