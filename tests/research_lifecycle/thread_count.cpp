// The platform-neutral half of the thread census; thread_ids() comes from the
// platform body (thread_count_linux.cpp, thread_count_win.cpp).
#include "thread_count.h"

#include <chrono>
#include <thread>

int threads_not_in(const std::set<int>& before) {
    int count = 0;
    for (int id : thread_ids()) count += before.count(id) == 0 ? 1 : 0;
    return count;
}

bool only_threads_of(const std::set<int>& before) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (threads_not_in(before) == 0) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
