#ifndef KORVI_TEST_THREAD_COUNT_H
#define KORVI_TEST_THREAD_COUNT_H

#include <set>

// Threads of this process right now (entries of /proc/self/task).
int thread_count();

// Ids of the threads of this process right now.
std::set<int> thread_ids();

// Threads of this process right now that are not among `before`.
int threads_not_in(const std::set<int>& before);

// True once every thread of the process is one of `before`, within a generous
// limit. A joined thread can stay listed for a moment: the join returns as
// soon as the thread has let go of its stack, before the kernel has finished
// its exit, so a count taken right after a join may still include it.
bool only_threads_of(const std::set<int>& before);

#endif
