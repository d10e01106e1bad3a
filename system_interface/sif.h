#ifndef KORVI_SIF_H
#define KORVI_SIF_H

/* The system interface: the only way the device link and the engine reach
 * threads, locks, wake-up events, clocks, sleeping and random bytes.
 *
 * A context is one block laid out at creation (header, then the mutex slots,
 * the event slots and the thread slots), either inside storage the caller
 * supplies or allocated by the context itself. After creation nothing here
 * allocates: objects are taken from and returned to the fixed pools, first
 * free slot first.
 *
 * Results: object creation gives the object or NULL when the pool is
 * exhausted (or an argument is refused); timed waits and random data give 0,
 * or -1 on time-out or failure; the clocks give 0 when they cannot be read. */

#include <stddef.h>
#include <stdint.h>

#include "thread_annotations.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sif_context_t sif_context_t;
typedef struct KORVI_CAPABILITY("mutex") sif_mutex_t sif_mutex_t;
typedef struct sif_event_t sif_event_t;
typedef struct sif_thread_t sif_thread_t;

/* Entry function of a thread: called as entry(thread slot, name, user data).
 * Its result is not used. */
typedef int (*sif_thread_func_t)(sif_thread_t* thread, const char* name, void* user_data);

/* Optional attributes of sif_thread_create. */
typedef struct sif_thread_attributes_t {
    uint32_t stack_size;     /* bytes; 0 = the platform default */
    uint32_t priority_level; /* 0 lowest to 6 highest */
    uint32_t affinity_mask;  /* bit i = processor i; all bits set = no restriction */
    int32_t realtime;        /* 1 = ask for real-time scheduling */
} sif_thread_attributes_t;

#define SIF_AFFINITY_ANY 0xFFFFFFFFu
#define SIF_PRIORITY_LEVEL_MAX 6u
/* Longest thread name kept (the terminating NUL comes on top). */
#define SIF_THREAD_NAME_MAX 31

/* Storage the system's own contexts are built in. Every platform's block
 * layout is checked at compile time to fit these with the pool sizes given. */
#define SIF_STORAGE_API_CONTEXT 256     /* 0 mutexes, 0 events */
#define SIF_STORAGE_ENGINE_DEVICE 1024  /* 4 mutexes, 2 events */
#define SIF_STORAGE_SERVICES_CLIENT 664 /* 2 mutexes */
#define SIF_STORAGE_KTP_TRACKER 664     /* 1 mutex, 1 event */
#define SIF_STORAGE_CUSTOM_TRACKER 664  /* 1 event */

/* ---- contexts ---- */

/* Bytes a context with these pool sizes needs (header and pools); 0 for a
 * negative count. Storage handed to sif_context_create must hold this many
 * bytes; storage that is not suitably aligned loses the bytes up to the next
 * aligned address as well. */
uint64_t sif_context_required_size(int32_t mutex_count, int32_t event_count, int32_t thread_count);

/* Builds a context in `storage` (storage_size bytes) or, with storage NULL,
 * in a block of its own. NULL when a count is negative, the storage is too
 * small (it is then left untouched) or the allocation fails. */
sif_context_t* sif_context_create(int32_t mutex_count, int32_t event_count, int32_t thread_count, void* storage,
                                  uint64_t storage_size);
/* Destroys the objects still in use and frees the block when it was allocated
 * here. Running threads are not joined. */
void sif_context_destroy(sif_context_t* context);
uint64_t sif_context_get_size(const sif_context_t* context);

/* ---- mutexes (plain, not recursive) ---- */

sif_mutex_t* sif_mutex_create(sif_context_t* context);
void sif_mutex_destroy(sif_mutex_t* mutex);
void sif_mutex_lock(sif_mutex_t* mutex) KORVI_ACQUIRE(mutex);
void sif_mutex_unlock(sif_mutex_t* mutex) KORVI_RELEASE(mutex);
/* 1 when the lock was taken, 0 when another thread holds it. */
int sif_mutex_try_lock(sif_mutex_t* mutex) KORVI_TRY_ACQUIRE(1, mutex);
sif_context_t* sif_mutex_get_context(sif_mutex_t* mutex);

/* ---- counting events ----
 * The counter counts signals since the last reset; a waiter is released once
 * the counter has reached the threshold, and the counter is then set to 0.
 * The adv_ functions expose the event's own mutex so a caller can test and
 * change its own state together with the event. */

/* threshold 0 is refused (NULL). */
sif_event_t* sif_event_create(sif_context_t* context, uint32_t threshold);
void sif_event_destroy(sif_event_t* event);
sif_context_t* sif_event_get_context(sif_event_t* event);

void sif_adv_event_lock(sif_event_t* event);
/* With signal non-zero, counts one signal before releasing the mutex. */
void sif_adv_event_unlock(sif_event_t* event, int signal);
/* Called with the event's mutex held. */
void sif_adv_event_wait(sif_event_t* event, int reset);
/* Called with the event's mutex held; 0 when released by signals, -1 on
 * time-out. The deadline is fixed when the call starts. */
int sif_adv_event_timedwait(sif_event_t* event, int reset, uint32_t timeout_us);

void sif_simp_event_signal(sif_event_t* event);
void sif_simp_event_wait(sif_event_t* event, int reset);
int sif_simp_event_timedwait(sif_event_t* event, int reset, uint32_t timeout_us);

/* ---- threads ---- */

/* NULL when context, entry or name is NULL, the attributes are refused
 * (level above 6, an affinity mask that names no existing processor), the pool
 * is exhausted or the thread cannot be started. The name is kept up to
 * SIF_THREAD_NAME_MAX characters. */
sif_thread_t* sif_thread_create(sif_context_t* context, sif_thread_func_t entry,
                                const sif_thread_attributes_t* attributes, const char* name, void* user_data);
/* First thread in use whose name equals `name` exactly; NULL when none. */
sif_thread_t* sif_thread_get(sif_context_t* context, const char* name);
/* Waits for the thread to end and frees its slot. */
void sif_thread_join(sif_thread_t* thread);
sif_context_t* sif_thread_get_context(sif_thread_t* thread);

/* ---- time, sleep, processors, random data ---- */

/* Microseconds of the engine's system clock (monotonic on Linux, the time of
 * day on macOS); 0 when unreadable. */
uint64_t sif_get_timestamp_us(sif_context_t* context);
/* Microseconds since 1970-01-01 00:00:00 UTC; 0 when unreadable. */
uint64_t sif_get_date_us(void);
/* A negative duration sleeps 0. */
void sif_msleep(int32_t milliseconds);
/* Online processors, read when the context was created. */
int32_t sif_get_cpu_count(sif_context_t* context);
/* 0 when `length` random bytes were written to `buffer`, else -1. */
int sif_get_random_data(sif_context_t* context, void* buffer, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
