#ifndef KORVI_THREAD_ANNOTATIONS_H
#define KORVI_THREAD_ANNOTATIONS_H

/* Lock rules the compiler checks: clang's thread-safety analysis reads these
 * attributes (with -Wthread-safety); every other compiler sees nothing. */

#if defined(__clang__)
#define KORVI_THREAD_SAFETY(x) __attribute__((x))
#else
#define KORVI_THREAD_SAFETY(x)
#endif

/* On a type: objects of the type are locks. */
#define KORVI_CAPABILITY(name) KORVI_THREAD_SAFETY(capability(name))
/* On a class: holds a lock for its lifetime. */
#define KORVI_SCOPED_CAPABILITY KORVI_THREAD_SAFETY(scoped_lockable)
/* On a member: read and written only with the lock held. */
#define KORVI_GUARDED_BY(lock) KORVI_THREAD_SAFETY(guarded_by(lock))
/* On a pointer member: what it points at is guarded by the lock. */
#define KORVI_PT_GUARDED_BY(lock) KORVI_THREAD_SAFETY(pt_guarded_by(lock))
/* On a lock: the locks it is taken before (or after) when both are held;
 * clang checks the order with -Wthread-safety-beta. */
#define KORVI_ACQUIRED_BEFORE(...) KORVI_THREAD_SAFETY(acquired_before(__VA_ARGS__))
#define KORVI_ACQUIRED_AFTER(...) KORVI_THREAD_SAFETY(acquired_after(__VA_ARGS__))
/* On a function: the caller holds (or must not hold) the lock. */
#define KORVI_REQUIRES(...) KORVI_THREAD_SAFETY(requires_capability(__VA_ARGS__))
#define KORVI_EXCLUDES(...) KORVI_THREAD_SAFETY(locks_excluded(__VA_ARGS__))
/* On a function: takes or lets go of the lock. */
#define KORVI_ACQUIRE(...) KORVI_THREAD_SAFETY(acquire_capability(__VA_ARGS__))
#define KORVI_RELEASE(...) KORVI_THREAD_SAFETY(release_capability(__VA_ARGS__))
/* On a function: takes the lock when it returns `success`. */
#define KORVI_TRY_ACQUIRE(...) KORVI_THREAD_SAFETY(try_acquire_capability(__VA_ARGS__))
/* On a function: returns the lock named. */
#define KORVI_RETURN_CAPABILITY(lock) KORVI_THREAD_SAFETY(lock_returned(lock))
/* On a function the analysis cannot follow; the reason stands beside it. */
#define KORVI_NO_THREAD_SAFETY_ANALYSIS KORVI_THREAD_SAFETY(no_thread_safety_analysis)

#endif
