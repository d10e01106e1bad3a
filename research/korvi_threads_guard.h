#ifndef KORVI_THREADS_GUARD_H
#define KORVI_THREADS_GUARD_H

// Scope guard of a korvi_threads_mutex_t (C++ callers only). A missing mutex
// is ignored, as by the mutex functions themselves.

#include "korvi_threads.h"

class korvi_threads_guard_t {
 public:
  explicit korvi_threads_guard_t(korvi_threads_mutex_t* mutex) : mutex_(mutex) { korvi_threads_mutex_lock(mutex_); }
  ~korvi_threads_guard_t() { korvi_threads_mutex_unlock(mutex_); }
  korvi_threads_guard_t(const korvi_threads_guard_t&) = delete;
  korvi_threads_guard_t& operator=(const korvi_threads_guard_t&) = delete;

 private:
  korvi_threads_mutex_t* mutex_;
};

#endif
