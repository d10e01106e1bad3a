// A self-pipe whose only job is to wake a thread blocked in transport_wait.
#ifndef KORVI_TRANSPORT_SIGNAL_POSIX_H
#define KORVI_TRANSPORT_SIGNAL_POSIX_H

#include "transport.h"

class transport_signal_t : public transport_t {
public:
    transport_signal_t() : read_end(-1), write_end(-1) {}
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

    // What transport_wait polls: the read end, -1 before connect.
    int wait_descriptor() const { return read_end; }
    // Empties the pipe after a wake-up. Never closes the pipe: other threads
    // may be waiting on it or signalling it.
    transport_error_t clear_signal_pipe();

private:
    int read_end;
    int write_end;
};

#endif
