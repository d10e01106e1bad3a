/*
 * Gives the Linux readings behind the thread census. Threads are listed from /proc/self/task,
 * whose entry names are kernel thread ids, the same numbers gettid returns, so current_thread_id
 * can be looked up in thread_ids(). Process CPU time comes from getrusage and thread CPU time from
 * the calling thread's CPU clock.
 */
#include "thread_count.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

int current_thread_id() { return int(syscall(SYS_gettid)); }

int thread_count() {
    DIR* tasks = opendir("/proc/self/task");
    // -1 marks an unreadable task directory, while thread_ids reports the same failure as an empty
    // set.
    if (tasks == nullptr) return -1;
    int count = 0;
    while (dirent* entry = readdir(tasks)) {
        // Skips the "." and ".." entries; every other name is one thread.
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

std::set<int> thread_ids() {
    std::set<int> ids;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return ids;
    while (dirent* entry = readdir(tasks)) {
        // Each name is a decimal thread id, so atoi yields the same value gettid gives that
        // thread.
        if (entry->d_name[0] != '.') ids.insert(atoi(entry->d_name));
    }
    closedir(tasks);
    return ids;
}

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed apart; e.g. user 1 s 600000 µs plus system 0 s 500000 µs
    // gives 1 + 1.1 = 2.1 s.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double idle_cpu_share_limit() { return 0.10; }
