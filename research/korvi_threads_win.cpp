// Windows bodies of the research layer's threads, signal objects and mutexes.
//
// A stop request (korvi_threads_terminate) is cooperative, as deferred
// cancellation is on POSIX: the thread ends at its next wait on a signal
// object, after that wait has let go of the object's lock. A thread is never
// killed from outside, so it cannot die holding the heap's or anyone's lock.

#include "korvi_threads.h"
#include "korvi_time.h"

#include <windows.h>
#include <process.h>

#include <atomic>
#include <new>

namespace {

// Shared by the handle and the running thread; the last of the two frees it.
struct thread_state_t {
    std::atomic<int> references{2};
    HANDLE stop_event;  // manual reset, set by a stop request
    korvi_threads_function_t function;
    void* argument;
};

void release_state(thread_state_t* state) {
    if (state->references.fetch_sub(1) == 1) {
        CloseHandle(state->stop_event);
        delete state;
    }
}

// The state of the korvi thread running on this system thread, if any.
thread_local thread_state_t* current_thread = nullptr;

unsigned __stdcall thread_start(void* raw) {
    thread_state_t* state = static_cast<thread_state_t*>(raw);
    current_thread = state;
    state->function(state->argument);
    current_thread = nullptr;
    release_state(state);
    return 0;
}

// Ends the calling thread when a stop was requested; called at the waits, with
// no lock of the signal object held.
void stop_point() {
    thread_state_t* state = current_thread;
    if (state == nullptr || WaitForSingleObject(state->stop_event, 0) != WAIT_OBJECT_0) return;
    current_thread = nullptr;
    release_state(state);
    _endthreadex(0);
}

// Scoped hold of a slim lock.
class srw_guard_t {
public:
    explicit srw_guard_t(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
    ~srw_guard_t() { ReleaseSRWLockExclusive(lock_); }
    srw_guard_t(const srw_guard_t&) = delete;
    srw_guard_t& operator=(const srw_guard_t&) = delete;

private:
    SRWLOCK* lock_;
};

}  // namespace

struct korvi_threads_t {
    HANDLE handle;
    thread_state_t* state;
};

// The flag is the signal; the manual-reset event only wakes sleepers, which
// then compete for the flag under the lock. Only the waiter that finds the
// flag set clears it (and resets the event), so one signal releases one wait.
struct korvi_threads_cond_t {
    SRWLOCK lock;
    HANDLE event;
    int flag;
};

struct korvi_threads_mutex_t {
    CRITICAL_SECTION section;  // re-entrant, as the contract asks
};

namespace {

// Milliseconds from now until the deadline (microseconds of get_time_us),
// rounded up so that a sub-millisecond rest still waits, kept below INFINITE.
DWORD remaining_ms(uint64_t deadline_us) {
    const uint64_t now = get_time_us();
    if (now >= deadline_us) return 0;
    const uint64_t ms = (deadline_us - now + 999u) / 1000u;
    return ms > 0x7FFFFFFEu ? 0x7FFFFFFEu : static_cast<DWORD>(ms);
}

// Takes the flag when set; the caller holds the lock.
bool take_flag(korvi_threads_cond_t* cond) {
    if (cond->flag == 0) return false;
    cond->flag = 0;
    ResetEvent(cond->event);
    return true;
}

// Sleeps on the signal's event (and the calling thread's stop request) for at
// most `ms`, with the lock released. A stop request ends the thread here.
void sleep_on(korvi_threads_cond_t* cond, DWORD ms) {
    HANDLE handles[2] = {cond->event, nullptr};
    DWORD count = 1;
    if (current_thread != nullptr) handles[count++] = current_thread->stop_event;
    const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, ms);
    if (woken == WAIT_OBJECT_0 + 1) stop_point();
    if (woken == WAIT_FAILED) Sleep(ms < 1 ? ms : 1);  // never spin on a broken handle
}

}  // namespace

extern "C" {

korvi_threads_t* korvi_threads_create(korvi_threads_function_t function, void* argument) {
    if (function == nullptr) return nullptr;
    korvi_threads_t* thread = new (std::nothrow) korvi_threads_t{};
    thread_state_t* state = new (std::nothrow) thread_state_t{};
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (thread == nullptr || state == nullptr || stop == nullptr) {
        if (stop != nullptr) CloseHandle(stop);
        delete state;
        delete thread;
        return nullptr;
    }
    state->stop_event = stop;
    state->function = function;
    state->argument = argument;
    // The runtime's start takes an unsigned __stdcall function; the caller's
    // int (*)(void*) runs inside the trampoline, never cast to it.
    const uintptr_t handle = _beginthreadex(nullptr, 0, thread_start, state, 0, nullptr);
    if (handle == 0) {
        CloseHandle(stop);
        delete state;
        delete thread;
        return nullptr;
    }
    thread->handle = reinterpret_cast<HANDLE>(handle);
    thread->state = state;
    return thread;
}

void korvi_threads_release(korvi_threads_t* thread) {
    if (thread == nullptr) return;
    CloseHandle(thread->handle);
    release_state(thread->state);
    delete thread;
}

void korvi_threads_join(korvi_threads_t* thread) {
    if (thread == nullptr) return;
    WaitForSingleObject(thread->handle, INFINITE);
}

void korvi_threads_terminate(korvi_threads_t* thread) {
    if (thread == nullptr) return;
    SetEvent(thread->state->stop_event);
}

korvi_threads_cond_t* korvi_threads_cond_create(void) {
    korvi_threads_cond_t* cond = new (std::nothrow) korvi_threads_cond_t{};
    if (cond == nullptr) return nullptr;
    InitializeSRWLock(&cond->lock);
    cond->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (cond->event == nullptr) {
        delete cond;
        return nullptr;
    }
    return cond;
}

void korvi_threads_cond_destroy(korvi_threads_cond_t* cond) {
    if (cond == nullptr) return;
    CloseHandle(cond->event);
    delete cond;
}

void korvi_threads_cond_signal(korvi_threads_cond_t* cond) {
    if (cond == nullptr) return;
    srw_guard_t guard(&cond->lock);
    cond->flag = 1;
    SetEvent(cond->event);
}

int korvi_threads_cond_is_signaled(korvi_threads_cond_t* cond) {
    if (cond == nullptr) return 0;
    srw_guard_t guard(&cond->lock);
    return take_flag(cond) ? 1 : 0;
}

void korvi_threads_cond_wait_infinite(korvi_threads_cond_t* cond) {
    if (cond == nullptr) return;
    stop_point();
    for (;;) {
        {
            srw_guard_t guard(&cond->lock);
            if (take_flag(cond)) return;
        }
        sleep_on(cond, INFINITE);
    }
}

int korvi_threads_cond_wait(korvi_threads_cond_t* cond, int64_t milliseconds) {
    if (cond == nullptr) return 0;
    stop_point();
    if (milliseconds < 0) milliseconds = 0;
    // One microsecond more: the start was truncated to whole microseconds.
    const uint64_t deadline = get_time_us() + static_cast<uint64_t>(milliseconds) * 1000u + 1u;
    for (;;) {
        DWORD wait = 0;
        {
            srw_guard_t guard(&cond->lock);
            // A signal that raced the time-out is reported, not dropped.
            if (take_flag(cond)) return 1;
            wait = remaining_ms(deadline);
            if (wait == 0) return 0;
        }
        sleep_on(cond, wait);
    }
}

korvi_threads_mutex_t* korvi_threads_mutex_create(void) {
    korvi_threads_mutex_t* mutex = new (std::nothrow) korvi_threads_mutex_t{};
    if (mutex == nullptr) return nullptr;
    InitializeCriticalSection(&mutex->section);
    return mutex;
}

void korvi_threads_mutex_destroy(korvi_threads_mutex_t* mutex) {
    if (mutex == nullptr) return;
    DeleteCriticalSection(&mutex->section);
    delete mutex;
}

void korvi_threads_mutex_lock(korvi_threads_mutex_t* mutex) {
    if (mutex != nullptr) EnterCriticalSection(&mutex->section);
}

void korvi_threads_mutex_unlock(korvi_threads_mutex_t* mutex) {
    if (mutex != nullptr) LeaveCriticalSection(&mutex->section);
}

}  // extern "C"
