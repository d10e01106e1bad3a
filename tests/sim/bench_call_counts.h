#ifndef KORVI_BENCH_CALL_COUNTS_H
#define KORVI_BENCH_CALL_COUNTS_H

// System calls per record for the benchmarks: the polls, reads and writes the
// host's transports made on their descriptors between begin() and the report
// (transport_get_call_counts), over every thread of the host side. The
// simulated device does its own socket work and is not counted; neither are
// the calls outside the transports (futex waits of contended locks and of the
// research layer's delivery threads, clock reads, which the vDSO serves).

#include <stdint.h>
#include <stdio.h>

#include "transport.h"

struct bench_call_counts {
    transport_call_counts_t start{};
    transport_call_counts_t stop{};
    bool ended = false;

    void begin() { transport_get_call_counts(&start); }
    // Ends the count when the run's records are in: the counters are the
    // process's, so a run printed after another one must not count its calls.
    void end() {
        transport_get_call_counts(&stop);
        ended = true;
    }

    // "N.NN system calls per sample (poll P, read R, write W)", up to end()
    // or, without it, up to now.
    void print(uint64_t records, const char* what = "sample") const {
        transport_call_counts_t now = stop;
        if (!ended) transport_get_call_counts(&now);
        const double n = records ? double(records) : 1.0;
        const double polls = double(now.polls - start.polls) / n;
        const double reads = double(now.reads - start.reads) / n;
        const double writes = double(now.writes - start.writes) / n;
        printf("%.2f transport system calls per %s (poll %.2f, read %.2f, write %.2f)", polls + reads + writes, what,
               polls, reads, writes);
    }
};

#endif
