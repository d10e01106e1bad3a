#ifndef KORVI_HOST_STREAM_MEMORY_H
#define KORVI_HOST_STREAM_MEMORY_H

#include <stddef.h>

/* The allocator of the stream buffers (realloc semantics). Tests put one in
 * that fails on purpose; none restores the C library's realloc. */
typedef void* (*stream_memory_realloc_t)(void* memory, size_t size);

void* stream_memory_realloc(void* memory, size_t size);
void stream_memory_set_realloc(stream_memory_realloc_t function);

#endif
