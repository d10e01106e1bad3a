/*
 * Builds and tears down the engine API context record, and routes allocation, logging, clock reads
 * and the per-thread callback flag through it. Creation uses the caller's allocator and log sink,
 * or falls back to the C library and a silent sink. It then sets up the clock context inside the
 * record's own storage and creates a thread-local key. Destruction releases those two and frees
 * the record with the allocator that made it. The remaining helpers do nothing, or return NULL,
 * when given a NULL record.
 */
#include "api_context.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

void* default_malloc(void* /*user_data*/, size_t size) { return malloc(size); }

void default_free(void* /*user_data*/, void* pointer) { free(pointer); }

// The default sink drops every line, so logging costs only the formatting when the caller gives no
// sink.
void default_log(void* /*user_data*/, korvi_log_level_t /*level*/, const char* /*text*/) {}

/* Lines shorter than this are formatted without allocating. */
constexpr size_t kStackLineSize = 256;

}  // namespace

korvi_error_t internal_api_context_create(korvi_api_t** api, const korvi_custom_alloc_t* alloc,
                                          const korvi_custom_log_t* log) {
    if (api == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    *api = NULL;
    // The record itself comes from the caller's allocator when one is given, so the free function
    // stored below can later release it.
    void* memory =
        alloc != NULL ? alloc->malloc_func(alloc->user_data, sizeof(korvi_api_t)) : malloc(sizeof(korvi_api_t));
    if (memory == NULL) {
        return KORVI_ERROR_ALLOCATION_FAILED;
    }
    korvi_api_t* context = static_cast<korvi_api_t*>(memory);
    *context = korvi_api_t();
    if (alloc != NULL) {
        context->alloc_user_data = alloc->user_data;
        context->malloc_func = alloc->malloc_func;
        context->free_func = alloc->free_func;
    } else {
        context->alloc_user_data = NULL;
        context->malloc_func = default_malloc;
        context->free_func = default_free;
    }
    if (log != NULL) {
        context->log_user_data = log->user_data;
        context->log_func = log->log_func;
    } else {
        context->log_user_data = NULL;
        context->log_func = default_log;
    }

    // The clock context is built in the record's own buffer, so no allocation beyond the record is
    // made.
    context->sif_context =
        sif_context_create(0, 0, 0, context->sif_context_memory, sizeof(context->sif_context_memory));
    // The key is made only once the clock context exists. If either step fails, what was made is
    // undone and the record is freed with the chosen free function, which leaves *api NULL.
    bool key_made = context->sif_context != NULL && tls_create(&context->callback_in_progress_key, sizeof(int));
    if (!key_made) {
        if (context->sif_context != NULL) {
            sif_context_destroy(context->sif_context);
        }
        context->free_func(context->alloc_user_data, context);
        return KORVI_ERROR_INTERNAL;
    }
    *api = context;
    return KORVI_ERROR_NO_ERROR;
}

korvi_error_t internal_api_context_destroy(korvi_api_t* api) {
    if (api == NULL) {
        return KORVI_ERROR_INVALID_PARAMETER;
    }
    sif_context_destroy(api->sif_context);
    tls_destroy(&api->callback_in_progress_key);
    // The free function and its user data are copied out first, because the record that holds them
    // is the block being freed.
    void (*free_func)(void*, void*) = api->free_func;
    void* user_data = api->alloc_user_data;
    free_func(user_data, api);
    return KORVI_ERROR_NO_ERROR;
}

void* internal_api_alloc(korvi_api_t* api, size_t size) {
    return api != NULL ? api->malloc_func(api->alloc_user_data, size) : NULL;
}

void internal_api_free(korvi_api_t* api, void* pointer) {
    if (api != NULL) {
        api->free_func(api->alloc_user_data, pointer);
    }
}

void internal_api_log(korvi_api_t* api, korvi_log_level_t level, const char* text) {
    if (api != NULL) {
        api->log_func(api->log_user_data, level, text);
    }
}

void internal_logf(korvi_api_t* api, korvi_log_level_t level, const char* format, ...) {
    if (api == NULL || format == NULL) {
        return;
    }
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    // A NULL buffer makes vsnprintf only measure. It works on a copy because measuring consumes
    // the list, and args is still needed for the real formatting.
    const int length = vsnprintf(NULL, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        return;
    }
    const size_t needed = static_cast<size_t>(length) + 1;
    // needed counts the terminator. For example, a 300-character line needs 301 bytes and is
    // formatted into a heap block of that size, while a 100-character line falls through to the
    // stack buffer.
    if (needed >= kStackLineSize) {
        char* text = static_cast<char*>(internal_api_alloc(api, needed));
        if (text != NULL) {
            va_list whole;
            va_copy(whole, args);
            vsnprintf(text, needed, format, whole);
            va_end(whole);
            va_end(args);
            internal_api_log(api, level, text);
            internal_api_free(api, text);
            return;
        }
    }
    // Reached for short lines and when the heap block could not be had; vsnprintf then cuts the
    // text to fit 256 bytes.
    char line[kStackLineSize];
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    line[sizeof(line) - 1] = '\0';
    internal_api_log(api, level, line);
}

void internal_system_clock(korvi_api_t* api, int64_t* time_stamp_us) {
    if (api == NULL || time_stamp_us == NULL) {
        return;
    }
    *time_stamp_us = static_cast<int64_t>(sif_get_timestamp_us(api->sif_context));
}

// The flag is the pointer stored in the thread's slot: any non-NULL value means an engine callback
// is running on this thread.
bool is_callback_in_progress(korvi_api_t* api) {
    return api != NULL && tls_get(&api->callback_in_progress_key) != NULL;
}

void set_callback_in_progress(korvi_api_t* api, bool in_progress) {
    if (api == NULL) {
        return;
    }
    // A static int gives the slot a pointer that stays valid for the program's life; only whether
    // the pointer is NULL is ever tested.
    static int flag_set = 1;
    tls_set(&api->callback_in_progress_key, in_progress ? &flag_set : NULL);
}
