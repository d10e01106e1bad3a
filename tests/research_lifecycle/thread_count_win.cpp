/*
 * Gives the Windows readings behind the thread census. A toolhelp snapshot lists every thread in
 * the system, and only those owned by this process are kept. thread_count is derived from that
 * list. Process and thread CPU times are kernel plus user FILETIME totals turned into seconds.
 */
#include "thread_count.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>

std::set<int> thread_ids() {
    std::set<int> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) ids.insert(static_cast<int>(entry.th32ThreadID));
        // dwSize is set again before each Thread32Next, since the entry must carry its own size
        // for every call.
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return ids;
}

int current_thread_id() { return static_cast<int>(GetCurrentThreadId()); }

int thread_count() {
    const std::set<int> ids = thread_ids();
    // The calling thread belongs to this process, so an empty set can only mean the snapshot
    // failed; it is reported as -1, as on Linux.
    return ids.empty() ? -1 : static_cast<int>(ids.size());
}

namespace {

double seconds(const FILETIME& t) {
    // A FILETIME counts 100 ns units in two 32-bit halves; e.g. 10,000,000 units give 1.0 s.
    return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;  // 100 ns units
}

}  // namespace

double process_cpu_seconds() {
    FILETIME created, ended, kernel, user;
    // A failed query reads as 0 seconds rather than an error.
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    return seconds(kernel) + seconds(user);
}

double thread_cpu_seconds() {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
    return seconds(kernel) + seconds(user);
}

// Twice the Linux limit, for the wine server's cost on each wait and socket call.
double idle_cpu_share_limit() { return 0.20; }
