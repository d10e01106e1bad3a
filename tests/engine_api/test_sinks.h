/*
 * Test doubles handed to korvi_api_create: an allocator that counts its calls, records the
 * requested sizes and can be made to fail, and a log sink that stores each delivered line with its
 * level. Each record method packs this object's address as user data, so the object must outlive
 * the API context that uses it.
 */
#ifndef KORVI_TEST_ENGINE_API_SINKS_H
#define KORVI_TEST_ENGINE_API_SINKS_H

/* A counting allocator and a recording log sink for the API context tests. */

#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "korvi_api.h"

struct counting_allocator {
    int allocations = 0;
    int frees = 0;
    int fail_from = -1; /* allocation number (0-based) from which to fail; -1 never */
    std::vector<size_t> sizes;

    static void* malloc_func(void* user_data, size_t size) {
        counting_allocator* self = static_cast<counting_allocator*>(user_data);
        /* Once the count reaches fail_from, every later call also fails. Failed calls are not
           counted, so the count stays at fail_from. */
        if (self->fail_from >= 0 && self->allocations >= self->fail_from) {
            return nullptr;
        }
        self->allocations += 1;
        self->sizes.push_back(size);
        return malloc(size);
    }
    static void free_func(void* user_data, void* pointer) {
        counting_allocator* self = static_cast<counting_allocator*>(user_data);
        /* Null frees are not counted, so frees can be compared with successful allocations. */
        if (pointer != nullptr) {
            self->frees += 1;
        }
        free(pointer);
    }
    korvi_custom_alloc_t record() { return korvi_custom_alloc_t{this, malloc_func, free_func}; }
};

struct log_line {
    korvi_log_level_t level;
    std::string text;
};

struct recording_log {
    std::mutex mutex;
    std::vector<log_line> lines;

    static void log_func(void* user_data, korvi_log_level_t level, const char* text) {
        recording_log* self = static_cast<recording_log*>(user_data);
        /* Appends are serialized by the mutex, so concurrent sink calls cannot interleave pushes
           into the vector. */
        std::lock_guard<std::mutex> guard(self->mutex);
        self->lines.push_back(log_line{level, text});
    }
    korvi_custom_log_t record() { return korvi_custom_log_t{this, log_func}; }
};

#endif
