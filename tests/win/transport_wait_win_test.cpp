// transport_wait over Win32 handles: the handle limit, the ready index and
// the wake-ups of signal transports.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "transport.h"
#include "win_test_support.h"

using namespace win_test;

namespace {

// Owns every transport a wait test builds. Each transport gets its own heap storage_t held by
// unique_ptr, so its bytes stay at the same address as the vector grows. The destructor
// disconnects and destroys each recorded transport.
struct owned_transports_t {
    std::vector<std::unique_ptr<storage_t>> storage;
    std::vector<transport_t*> transports;
    log_t log;
    ~owned_transports_t() {
        for (transport_t* transport : transports) {
            transport_disconnect(transport);
            transport_destroy(transport);
        }
    }
    // Creates a signal transport and connects it in TRANSPORT_MODE_SIGNAL. If either step fails it
    // returns nullptr and does not record the transport.
    transport_t* add_signal() {
        storage.emplace_back(new storage_t);
        transport_t* transport = nullptr;
        if (transport_signal_create(&transport, storage.back()->bytes, sizeof(storage_t), log_t::callback, &log) !=
                TRANSPORT_ERROR_NO_ERROR ||
            transport_connect(transport, TRANSPORT_MODE_SIGNAL, 0) != TRANSPORT_ERROR_NO_ERROR) {
            return nullptr;
        }
        transports.push_back(transport);
        return transport;
    }
    transport_t* add_tcp(const char* url) {
        storage.emplace_back(new storage_t);
        transport_t* transport = nullptr;
        if (transport_create(&transport, storage.back()->bytes, sizeof(storage_t), url, log_t::callback, &log) !=
            TRANSPORT_ERROR_NO_ERROR) {
            return nullptr;
        }
        // Recorded before connecting, so a transport whose connect fails is still destroyed by the
        // destructor.
        transports.push_back(transport);
        if (transport_connect(transport, TRANSPORT_MODE_DEVICE_DATA, 5000000u) != TRANSPORT_ERROR_NO_ERROR) {
            return nullptr;
        }
        return transport;
    }
};

// 31 signal transports fit in one wait. Cancelling the one at index 30 must wake the wait and
// report 30 as ready. Adding a 32nd makes the wait fail with INTERNAL.
TEST(TransportWaitWin, ThirtyOneSignalsWaitAndReportTheWokenOne) {
    owned_transports_t set;
    for (int i = 0; i < 31; ++i) {
        ASSERT_NE(set.add_signal(), nullptr);
    }
    int ready = -1;
    EXPECT_EQ(transport_wait(set.transports.data(), 31, 20000u, &ready), TRANSPORT_ERROR_TIMED_OUT);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        transport_cancel_wait(set.transports[30]);
    });
    EXPECT_EQ(transport_wait(set.transports.data(), 31, TRANSPORT_TIMEOUT_INFINITE, &ready), TRANSPORT_ERROR_NO_ERROR);
    waker.join();
    EXPECT_EQ(ready, 30);
    // The auto-reset event was taken by that wait.
    EXPECT_EQ(transport_wait(set.transports.data(), 31, 1000u, &ready), TRANSPORT_ERROR_TIMED_OUT);
    // A 32nd handle does not fit.
    ASSERT_NE(set.add_signal(), nullptr);
    EXPECT_EQ(transport_wait(set.transports.data(), 32, 1000u, &ready), TRANSPORT_ERROR_INTERNAL);
}

// Each TCP transport takes two wait handles, so sixteen exceed the limit and the wait fails with
// INTERNAL, while fifteen still fit.
TEST(TransportWaitWin, SixteenTcpTransportsAreTooManyHandles) {
    listener_t peer("127.0.7.10", 4455);
    ASSERT_TRUE(peer.ok());
    owned_transports_t set;
    for (int i = 0; i < 16; ++i) {
        ASSERT_NE(set.add_tcp("vam-tcp://127.0.7.10"), nullptr) << i;
    }
    int ready = -1;
    EXPECT_EQ(transport_wait(set.transports.data(), 16, 1000u, &ready), TRANSPORT_ERROR_INTERNAL);
    // Fifteen fit (30 handles).
    EXPECT_EQ(transport_wait(set.transports.data(), 15, 1000u, &ready), TRANSPORT_ERROR_TIMED_OUT);
    // The cancel comes before the wait, so the wait finds it pending, returns at once and reports
    // index 14.
    EXPECT_EQ(transport_cancel_wait(set.transports[14]), TRANSPORT_ERROR_NO_ERROR);
    EXPECT_EQ(transport_wait(set.transports.data(), 15, 1000000u, &ready), TRANSPORT_ERROR_NO_ERROR);
    EXPECT_EQ(ready, 14);
}

// A null array, a zero count and a null entry in the array are each rejected with
// INVALID_PARAMETER.
TEST(TransportWaitWin, ArgumentsAreChecked) {
    owned_transports_t set;
    ASSERT_NE(set.add_signal(), nullptr);
    int ready = -1;
    EXPECT_EQ(transport_wait(nullptr, 1, 0, &ready), TRANSPORT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(transport_wait(set.transports.data(), 0, 0, &ready), TRANSPORT_ERROR_INVALID_PARAMETER);
    transport_t* none[1] = {nullptr};
    EXPECT_EQ(transport_wait(none, 1, 0, &ready), TRANSPORT_ERROR_INVALID_PARAMETER);
}

}  // namespace
