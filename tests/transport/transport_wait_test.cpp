// transport_wait over several socket transports and signals: which index is
// reported, wake-ups from other threads, process signals during the wait,
// descriptors above 1023, and a failing wait that must leave every lent
// transport connected.
#include "transport.h"
#include "transport_signal_posix.h"
#include "transport_socket_posix.h"
#include "transport_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace transport_test;

namespace {

// The URL names no port: connected_sockets_t listens on the device port 4455 of the same address
// for these transports to reach.
std::string wait_tcp_url(const char* address) { return std::string("vam-tcp://") + address; }

// Reads and drops whatever a transport has pending.
void drain(transport_t* t) {
    uint64_t length = 0;
    void* data = nullptr;
    // Each receive hands back what is buffered, and a zero length ends the loop, so a transport
    // with nothing pending costs one call; a failed ASSERT returns from drain only, not from the
    // calling test.
    do {
        ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_receive(t, &length, &data, nullptr));
    } while (length > 0);
}

// Waits until bytes a peer wrote have reached the transport's socket, so a
// later wait sees them whatever the machine's load. Only for a transport with
// no wake byte pending: a pending one would be taken instead.
void wait_delivered(transport_t* t) {
    int ready = -1;
    // A one-entry array, so a ready index of 0 can only mean this transport; the time-out is in
    // microseconds, here 10 s.
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(&t, 1, 10000000, &ready));
    ASSERT_EQ(0, ready);
}

// Socket transports connected to one TCP listener, with the accepted peers.
class connected_sockets_t {
public:
    // storage_ gets all count entries before any transport is created and is never resized, so the
    // storage each transport lives in keeps its address until the destructor has released them;
    // log is declared before storage_ and so is built before the first connect uses it.
    connected_sockets_t(const char* address, int count) : storage_(count), peers_(count, -1) {
        // The listener must exist before the first connect; accepting right after each connect
        // leaves one pending connection at a time, so peers_[i] is the far end of transports_[i].
        listener_ = tcp_listen(address, 4455);
        EXPECT_GE(listener_, 0);
        for (int i = 0; i < count; ++i) {
            transport_t* t =
                connect_transport(storage_[i], wait_tcp_url(address), TRANSPORT_MODE_DEVICE_DATA, 2000000, log);
            transports_.push_back(t);
            // EXPECT rather than ASSERT, because a constructor cannot return early from the test;
            // ok() reports the failure to the caller.
            peers_[i] = accept_within(listener_, 5000);
            EXPECT_GE(peers_[i], 0);
        }
    }
    // Transports are released before their peers and the listener are closed, and before the
    // members holding their storage are destroyed.
    ~connected_sockets_t() {
        for (transport_t* t : transports_) {
            release(t);
        }
        for (int fd : peers_) {
            close_fd(fd);
        }
        close_fd(listener_);
    }
    // True only when every connect gave a transport and the listen succeeded; the accepted peers
    // are not checked here.
    bool ok() const {
        for (transport_t* t : transports_) {
            if (t == nullptr) {
                return false;
            }
        }
        return listener_ >= 0;
    }
    transport_t* operator[](int i) const { return transports_[i]; }
    int peer(int i) const { return peers_[i]; }

    // One collector for every transport of the set, so a test can check that none of them logged.
    log_capture_t log;

private:
    std::vector<storage_t> storage_;
    std::vector<int> peers_;
    std::vector<transport_t*> transports_;
    int listener_ = -1;
};

TEST(TransportWait, ReportsTheLastReadyTransportInArrayOrder) {
    connected_sockets_t sockets(address::kWaitReadyIndex, 3);
    ASSERT_TRUE(sockets.ok());
    signal_storage_t signal_storage;
    log_capture_t log;
    transport_t* signal = connect_signal(signal_storage, log);
    ASSERT_NE(nullptr, signal);
    // Array: socket 0, the signal, socket 1, socket 2.
    transport_t* set[4] = {sockets[0], signal, sockets[1], sockets[2]};
    // The expected value is the highest array index that is ready. For example, peer 2 sending
    // with the signal cancelled readies indexes 3 and 1, so 3 is reported; the signal alone gives
    // 1.
    struct {
        std::vector<int> peers_writing;  // socket numbers whose peer sends
        bool cancel;
        int expected;
    } cases[] = {
        {{1}, false, 2}, {{0}, false, 0}, {{0}, true, 1},       {{0, 2}, false, 3},
        {{2}, true, 3},  {{}, true, 1},   {{0, 1, 2}, true, 3},
    };
    for (const auto& c : cases) {
        for (int socket : c.peers_writing) {
            ASSERT_TRUE(write_all(sockets.peer(socket), "d", 1));
        }
        // Everything is delivered before the wait looks.
        for (int socket : c.peers_writing) {
            // Each socket is waited on alone, so the signal is not touched; no wake byte is
            // pending yet, which wait_delivered needs.
            wait_delivered(sockets[socket]);
        }
        if (c.cancel) {
            // The cancel comes after the delivery waits, or one of them could take the signal's
            // wake-up instead.
            ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signal));
        }
        int ready = -1;
        EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 4, 5000000, &ready));
        EXPECT_EQ(c.expected, ready) << "case expecting " << c.expected;
        // Every socket is drained, so the next case starts with nothing pending; draining an idle
        // socket costs one empty receive.
        for (int i = 0; i < 3; ++i) {
            drain(sockets[i]);
        }
        // The signal's wake-up was consumed by the wait.
        EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, transport_wait(set, 4, 10000, &ready));
    }
    // No transport of either collector logged anything through all seven cases.
    EXPECT_EQ(0u, log.count());
    EXPECT_EQ(0u, sockets.log.count());
    release(signal);
}

TEST(TransportWait, SignalCancelledBeforeTheWaitIsReportedOnce) {
    connected_sockets_t sockets(address::kWaitSignalFirst, 1);
    ASSERT_TRUE(sockets.ok());
    signal_storage_t signal_storage;
    log_capture_t log;
    transport_t* signal = connect_signal(signal_storage, log);
    transport_t* set[2] = {sockets[0], signal};
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signal));
    int ready = -1;
    const uint64_t start = now_us();
    // The wait may take 10 s, so returning in under 5 s shows the earlier cancel ended it,
    // reported at index 1.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 2, 10000000, &ready));
    EXPECT_LT(now_us() - start, 5000000u);
    EXPECT_EQ(1, ready);
    // A 20 ms wait that times out shows the single cancel was reported only once.
    EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, transport_wait(set, 2, 20000, &ready));
    release(signal);
}

TEST(TransportWait, SocketDataLeavesItsWakeByteForTheNextWait) {
    connected_sockets_t sockets(address::kWaitPendingWake, 1);
    ASSERT_TRUE(sockets.ok());
    transport_t* set[1] = {sockets[0]};
    int ready = -1;

    // With a ready index: the data is reported, the wake byte waits its turn.
    ASSERT_TRUE(write_all(sockets.peer(0), "a", 1));
    wait_delivered(sockets[0]);
    // The cancel on a socket transport puts a wake byte on its own pipe; it follows wait_delivered
    // because that wait would take a pending wake byte instead of the data.
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(sockets[0]));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 1, 5000000, &ready));
    EXPECT_EQ(0, ready);
    drain(sockets[0]);
    ready = -1;
    // The socket was drained, so this wait can only be ended by the wake byte the first wait left
    // behind.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 1, 5000000, &ready));
    EXPECT_EQ(0, ready);
    EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, transport_wait(set, 1, 20000, &ready));

    // Without one, both are taken in one wait.
    ASSERT_TRUE(write_all(sockets.peer(0), "b", 1));
    wait_delivered(sockets[0]);
    ASSERT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(sockets[0]));
    // With no ready index to report, the one wait takes both the data and the wake byte, so after
    // the drain the next wait times out.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 1, 5000000, nullptr));
    drain(sockets[0]);
    EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, transport_wait(set, 1, 20000, nullptr));
}

TEST(TransportWait, CancelFromAnotherThreadEndsTheWait) {
    connected_sockets_t sockets(address::kWaitCancelThread, 2);
    ASSERT_TRUE(sockets.ok());
    signal_storage_t signal_storage;
    log_capture_t log;
    transport_t* signal = connect_signal(signal_storage, log);
    transport_t* set[3] = {sockets[0], sockets[1], signal};
    // Wake through the signal, and through a socket transport's own wake pipe.
    for (int woken : {2, 0}) {
        std::atomic<bool> returned{false};
        transport_error_t result = TRANSPORT_ERROR_INTERNAL;
        int ready = -1;
        // The thread captures locals by reference; they stay alive because it is joined within the
        // same iteration, and the join makes result and ready safe to read.
        std::thread waiter([&] {
            result = transport_wait(set, 3, 30000000, &ready);
            returned = true;
        });
        sleep_ms(50);
        // After 50 ms a 30 s wait must still be blocked; a wait that ended early would fail here.
        EXPECT_FALSE(returned.load());
        EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(set[woken]));
        waiter.join();
        EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, result);
        EXPECT_EQ(woken, ready);
        // The cancel must have been consumed by the woken wait, or this 10 ms wait would return at
        // once.
        EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, transport_wait(set, 3, 10000, &ready));
    }
    release(signal);
}

// A handler may only touch lock-free state, so the count is an atomic.
std::atomic<int> g_interruptions{0};

void count_interruption(int) { g_interruptions.fetch_add(1); }

// Installs a handler without SA_RESTART, so that a blocked wait really sees EINTR.
class interrupting_signal_t {
public:
    // The previous action is saved so the destructor restores it when the test ends.
    interrupting_signal_t() {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_handler = count_interruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous_);
    }
    ~interrupting_signal_t() { sigaction(SIGUSR1, &previous_, nullptr); }

private:
    struct sigaction previous_;
};

TEST(TransportWait, ProcessSignalsDoNotEndOrBreakTheWait) {
    connected_sockets_t sockets(address::kWaitInterrupted, 1);
    ASSERT_TRUE(sockets.ok());
    signal_storage_t signal_storage;
    log_capture_t log;
    transport_t* signal = connect_signal(signal_storage, log);
    transport_t* set[2] = {sockets[0], signal};
    interrupting_signal_t handler;
    g_interruptions = 0;

    // A wait with data at the end of it.
    std::atomic<bool> returned{false};
    transport_error_t result = TRANSPORT_ERROR_INTERNAL;
    int ready = -1;
    pthread_t waiting_thread;
    std::atomic<bool> started{false};
    std::thread waiter([&] {
        // waiting_thread is written before the atomic store of started, so the main thread sees it
        // once it sees started.
        waiting_thread = pthread_self();
        started = true;
        result = transport_wait(set, 2, 30000000, &ready);
        returned = true;
    });
    while (!started) {
        sleep_ms(1);
    }
    // Each 20 ms sleep gives the thread time to be inside transport_wait before the signal is sent
    // to it alone with pthread_kill.
    for (int i = 0; i < 5; ++i) {
        sleep_ms(20);
        pthread_kill(waiting_thread, SIGUSR1);
    }
    sleep_ms(50);
    // Five interruptions and 150 ms later the 30 s wait must still be running; only the peer's
    // data may end it.
    EXPECT_FALSE(returned.load());
    ASSERT_TRUE(write_all(sockets.peer(0), "after", 5));
    waiter.join();
    EXPECT_GE(g_interruptions.load(), 1);
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, result);
    EXPECT_EQ(0, ready);
    EXPECT_EQ("after", receive_bytes(sockets[0], 5, 5000));

    // A wait with a time-out keeps the time left, and times out normally.
    started = false;
    returned = false;
    uint64_t elapsed = 0;
    std::thread timed([&] {
        waiting_thread = pthread_self();
        started = true;
        const uint64_t start = now_us();
        result = transport_wait(set, 2, 300000, &ready);
        elapsed = now_us() - start;
        returned = true;
    });
    while (!started) {
        sleep_ms(1);
    }
    // Signals stop once the wait has returned, so none is sent to a thread that has finished.
    for (int i = 0; i < 5 && !returned; ++i) {
        sleep_ms(20);
        pthread_kill(waiting_thread, SIGUSR1);
    }
    timed.join();
    EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, result);
    // The 300 ms wait must last at least 290 ms (10 ms slack), so no interruption ended it early.
    EXPECT_GE(elapsed, 290000u);

    // Everything lent to the waits is still connected.
    ASSERT_TRUE(write_all(sockets.peer(0), "more", 4));
    EXPECT_EQ("more", receive_bytes(sockets[0], 4, 5000));
    // The socket transport must also still send, and the peer must read those 4 bytes back.
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_send(sockets[0], "back", 4, -1));
    char back[4];
    EXPECT_EQ(4u, read_exact(sockets.peer(0), back, 4, 5000));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signal));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 2, 5000000, &ready));
    EXPECT_EQ(1, ready);
    EXPECT_EQ(0u, log.count());
    EXPECT_EQ(0u, sockets.log.count());
    release(signal);
}

TEST(TransportWait, DescriptorsAbove1023Work) {
    struct rlimit limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
    if (limit.rlim_cur < 1200) {
        // The soft limit is raised to 1200 or to the hard limit if that is lower; a process may
        // raise its soft limit only up to the hard one.
        limit.rlim_cur = limit.rlim_max < 1200 ? limit.rlim_max : 1200;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 1200) {
        GTEST_SKIP() << "the process may not open 1200 descriptors";
    }
    // Use up every descriptor number below 1030, so that what follows lands above.
    std::vector<int> filler;
    // open returns the lowest free number, so once it hands out 1030 every lower number is taken
    // and the sockets, pipes and signal descriptors that follow land above 1023, the highest
    // number an fd_set of the usual FD_SETSIZE of 1024 can hold.
    for (;;) {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        filler.push_back(fd);
        if (fd >= 1030) {
            break;
        }
    }
    {
        connected_sockets_t sockets(address::kWaitHighDescriptor, 2);
        ASSERT_TRUE(sockets.ok());
        signal_storage_t signal_storage;
        log_capture_t log;
        transport_t* signal = connect_signal(signal_storage, log);
        // These casts reach the descriptors the wait watches, to show they really are above 1023.
        EXPECT_GT(static_cast<transport_socket_t*>(sockets[0])->wake_descriptor(), 1023);
        EXPECT_GT(static_cast<transport_signal_t*>(signal)->wait_descriptor(), 1023);
        transport_t* set[3] = {sockets[0], sockets[1], signal};
        int ready = -1;
        ASSERT_TRUE(write_all(sockets.peer(1), "hi", 2));
        // No wait_delivered is needed: the 5 s wait itself waits for the 2 bytes, and index 1 is
        // sockets[1].
        EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 3, 5000000, &ready));
        EXPECT_EQ(1, ready);
        EXPECT_EQ("hi", receive_bytes(sockets[1], 2, 5000));
        EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signal));
        EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 3, 5000000, &ready));
        EXPECT_EQ(2, ready);
        EXPECT_EQ(TRANSPORT_ERROR_TIMED_OUT, transport_wait(set, 3, 10000, &ready));
        release(signal);
    }
    for (int fd : filler) {
        close(fd);
    }
}

TEST(TransportWait, AFailedWaitDisconnectsNothing) {
    connected_sockets_t sockets(address::kWaitFailure, 1);
    ASSERT_TRUE(sockets.ok());
    signal_storage_t signal_storage;
    log_capture_t log;
    transport_t* signal = connect_signal(signal_storage, log);
    transport_t* set[2] = {sockets[0], signal};

    // poll() refuses more descriptors than the process may have open.
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    struct rlimit tiny = saved;
    tiny.rlim_cur = 1;
    // Only the soft limit drops to 1; the hard limit stays, which lets the call after the wait
    // raise the soft one back.
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &tiny));
    int ready = -1;
    transport_error_t result = transport_wait(set, 2, 1000000, &ready);
    // The limit is restored before any check, so no assertion or later test runs with one
    // descriptor allowed.
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(TRANSPORT_ERROR_INTERNAL, result);
    // The failed wait left ready untouched at -1 and logged exactly one line through the socket
    // transports' collector.
    EXPECT_EQ(-1, ready);
    EXPECT_EQ(1u, sockets.log.count());
    // Both transports were only lent: they still work.
    ASSERT_TRUE(write_all(sockets.peer(0), "ok", 2));
    EXPECT_EQ("ok", receive_bytes(sockets[0], 2, 5000));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_cancel_wait(signal));
    EXPECT_EQ(TRANSPORT_ERROR_NO_ERROR, transport_wait(set, 2, 5000000, &ready));
    EXPECT_EQ(1, ready);
    release(signal);
}

}  // namespace
