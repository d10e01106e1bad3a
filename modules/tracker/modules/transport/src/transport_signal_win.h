// The Windows signal transport: one auto-reset event whose only job is to
// wake a thread waiting in transport_wait.
#ifndef KORVI_TRANSPORT_SIGNAL_WIN_H
#define KORVI_TRANSPORT_SIGNAL_WIN_H

#include <winsock2.h>
#include <windows.h>

#include "transport_signal.h"

class transport_signal_t : public transport_signal_base_t {
public:
    transport_signal_t() : event(nullptr) {}

    transport_error_t connect(transport_mode_t mode, uint64_t timeout_us) override;
    transport_error_t disconnect() override;
    transport_error_t cancel_wait() override;

    // What transport_wait waits on: NULL before connect.
    HANDLE wait_handle() const { return event; }
    // Forgets a pending wake-up. Never closes the event: other threads may be
    // waiting on it or signalling it.
    transport_error_t clear_signal_pipe();

private:
    HANDLE event;
};

#endif
