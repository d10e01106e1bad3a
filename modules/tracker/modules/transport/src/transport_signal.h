// What the signal transport is on every platform: a transport that carries
// no data and only wakes a thread blocked in transport_wait. The platform's
// class (transport_signal_posix.h, transport_signal_win.h) adds how.
#ifndef KORVI_TRANSPORT_SIGNAL_H
#define KORVI_TRANSPORT_SIGNAL_H

#include "transport.h"

class transport_signal_base_t : public transport_t {
public:
    transport_error_t listen(transport_on_accept_t, transport_on_disconnect_t, void*) override {
        return TRANSPORT_ERROR_NO_ERROR;
    }
    transport_error_t disconnect_send() override { return TRANSPORT_ERROR_NO_ERROR; }
    transport_error_t disconnect_client(int) override { return TRANSPORT_ERROR_NO_ERROR; }
    transport_error_t send(const void*, uint64_t, int) override { return TRANSPORT_ERROR_NO_ERROR; }
    transport_error_t receive(uint64_t*, void**, int*) override { return TRANSPORT_ERROR_NO_ERROR; }
    transport_error_t wait(uint64_t) override { return TRANSPORT_ERROR_NO_ERROR; }
    int get_type() override { return TRANSPORT_TYPE_SIGNAL; }
    int get_client_id() override { return 0; }
};

#endif
