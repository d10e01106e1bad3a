// The Windows signal transport: one auto-reset event whose only job is to
// wake a thread waiting in transport_wait.
#ifndef KORVI_TRANSPORT_SIGNAL_WIN_H
#define KORVI_TRANSPORT_SIGNAL_WIN_H

#include <winsock2.h>
#include <windows.h>

#include "transport.h"

class transport_signal_t : public transport_t {
public:
    transport_signal_t() : event(nullptr) {}
    ~transport_signal_t() override {}

    transport_error_t connect(transport_mode_t mode, uint64_t timeout_us) override;
    transport_error_t listen(transport_on_accept_t, transport_on_disconnect_t, void*) override {
        return TRANSPORT_ERROR_NO_ERROR;
    }
    transport_error_t disconnect() override;
    transport_error_t disconnect_send() override { return TRANSPORT_ERROR_NO_ERROR; }
    transport_error_t disconnect_client(int) override { return TRANSPORT_ERROR_NO_ERROR; }
    transport_error_t send(const void*, uint64_t, int) override { return TRANSPORT_ERROR_NO_ERROR; }
    transport_error_t receive(uint64_t*, void**, int*) override { return TRANSPORT_ERROR_NO_ERROR; }
    transport_error_t wait(uint64_t) override { return TRANSPORT_ERROR_NO_ERROR; }
    transport_error_t cancel_wait() override;
    int get_type() override { return TRANSPORT_TYPE_SIGNAL; }
    int get_client_id() override { return 0; }

    // What transport_wait waits on: NULL before connect.
    HANDLE wait_handle() const { return event; }
    // Forgets a pending wake-up. Never closes the event: other threads may be
    // waiting on it or signalling it.
    transport_error_t clear_signal_pipe();

private:
    HANDLE event;
};

#endif
