/*
 * Sends every stream-buffer allocation to realloc unless a replacement is set; the atomic lets
 * tests swap it while research threads allocate.
 */
#include "stream_memory.h"

#include <stdlib.h>

#include <atomic>

namespace {

std::atomic<stream_memory_realloc_t> replacement{nullptr};

}  // namespace

void* stream_memory_realloc(void* memory, size_t size) {
    stream_memory_realloc_t function = replacement.load();
    return function != nullptr ? function(memory, size) : realloc(memory, size);
}

void stream_memory_set_realloc(stream_memory_realloc_t function) { replacement.store(function); }
