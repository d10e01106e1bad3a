#ifndef KORVI_TEST_THREAD_COUNT_H
#define KORVI_TEST_THREAD_COUNT_H

#include <set>

// The threads and the CPU time of this process: the waits in thread_count.cpp,
// the readings one body per platform (thread_count_linux.cpp: /proc/self/task,
// getrusage and the thread CPU clock; thread_count_win.cpp: a snapshot of the
// system's threads, GetProcessTimes and GetThreadTimes).

// Threads of this process right now.
int thread_count();

// Ids of the threads of this process right now.
std::set<int> thread_ids();

// The calling thread's id, as thread_ids() lists it.
int current_thread_id();

// Threads of this process right now that are not among `before`.
int threads_not_in(const std::set<int>& before);

// True once every thread of the process is one of `before`, within a generous
// limit. A joined thread can stay listed for a moment: the join returns as
// soon as the thread has let go of its stack, before the kernel has finished
// its exit, so a count taken right after a join may still include it.
bool only_threads_of(const std::set<int>& before);

// User and system CPU time this process, and the calling thread, have used
// so far, in seconds.
double process_cpu_seconds();
double thread_cpu_seconds();

// The share of one CPU that the research layer's threads may take between
// them while they only wait and retry. Under Wine every wait and socket call
// goes through the wine server and costs several times what it costs on
// Linux; a spinning thread takes far more on either.
double idle_cpu_share_limit();

#endif
