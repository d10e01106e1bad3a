#ifndef KORVI_TEST_THREAD_COUNT_H
#define KORVI_TEST_THREAD_COUNT_H

// Threads of this process right now (entries of /proc/self/task).
int thread_count();

#endif
