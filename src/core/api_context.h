#ifndef KORVI_API_CONTEXT_H
#define KORVI_API_CONTEXT_H

/* The engine API context record and the helpers every engine module uses on
 * it: allocation, logging, the clock and the per-thread callback flag. */

#include <stddef.h>
#include <stdint.h>

#include "korvi_api.h"
#include "sif.h"
#include "tls.h"

struct korvi_api_t {
    void* alloc_user_data;
    void* (*malloc_func)(void* user_data, size_t size);
    void (*free_func)(void* user_data, void* pointer);
    void* log_user_data;
    void (*log_func)(void* user_data, korvi_log_level_t level, const char* text);
    /* The API context needs the clock only: no mutexes, events or threads. */
    unsigned char sif_context_memory[SIF_STORAGE_API_CONTEXT];
    sif_context_t* sif_context;
    /* Per-thread value: non-NULL while an engine callback runs on that thread. */
    tls_key_t callback_in_progress_key;
};

/* The out pointer is set to NULL first; alloc and log may be NULL. Nothing is
 * logged: the sink is not usable before the record exists. */
korvi_error_t internal_api_context_create(korvi_api_t** api, const korvi_custom_alloc_t* alloc,
                                          const korvi_custom_log_t* log);
korvi_error_t internal_api_context_destroy(korvi_api_t* api);

void* internal_api_alloc(korvi_api_t* api, size_t size);
void internal_api_free(korvi_api_t* api, void* pointer);

void internal_api_log(korvi_api_t* api, korvi_log_level_t level, const char* text);
/* Lines of up to 255 characters are formatted on the stack; longer ones on
 * the heap, or cut to 255 characters when that allocation fails. */
void internal_logf(korvi_api_t* api, korvi_log_level_t level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

void internal_system_clock(korvi_api_t* api, int64_t* time_stamp_us);

/* The calling thread's callback-in-progress flag. Setting is not counted:
 * clearing always clears. */
bool is_callback_in_progress(korvi_api_t* api);
void set_callback_in_progress(korvi_api_t* api, bool in_progress);

/* Sets the calling thread's callback flag for the life of the guard, for
 * entry points that call user receivers, and then puts back the value it had:
 * an entry point called from inside a receiver must not clear its caller's
 * flag. */
class callback_in_progress_guard {
public:
    explicit callback_in_progress_guard(korvi_api_t* api) : api_(api), before_(is_callback_in_progress(api)) {
        set_callback_in_progress(api_, true);
    }
    ~callback_in_progress_guard() { set_callback_in_progress(api_, before_); }
    callback_in_progress_guard(const callback_in_progress_guard&) = delete;
    callback_in_progress_guard& operator=(const callback_in_progress_guard&) = delete;

private:
    korvi_api_t* api_;
    bool before_;
};

#endif
