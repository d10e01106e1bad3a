// The protocol context: its memory, buffers, allocator and log hooks.

#include "service_protocol_internal.h"

#include "failure_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Ignores the user data pointer so its signature matches the custom allocation hook used when no
// allocator is given.
void* system_alloc(void*, size_t size) { return std::malloc(size); }

void system_free(void*, void* block) { std::free(block); }

// Places the allocator and the builder into storage held inside the context, so building messages
// needs no separate heap block for either object. The builder starts at 1024 bytes and, because
// its last argument is false, does not own the allocator.
void make_builder(fcsp_context_t* context) {
    context->builder_allocator = new (context->allocator_memory) fcsp_builder_allocator(context);
    // The builder allocates nothing until the first message is built.
    context->builder =
        new (context->builder_memory) flatbuffers::FlatBufferBuilder(1024, context->builder_allocator, false);
}

}  // namespace

// Turns a null block from the context's hook into std::bad_alloc, so a failed builder growth ends
// in an exception rather than a null buffer.
uint8_t* fcsp_builder_allocator::allocate(size_t size) {
    void* block = fcsp_alloc(owner_, size);
    if (!block) throw std::bad_alloc();
    return static_cast<uint8_t*>(block);
}

void fcsp_builder_allocator::deallocate(uint8_t* block, size_t) { fcsp_free(owner_, block); }

// A zero size returns null without calling the hook, so the hook never sees a zero-byte request.
void* fcsp_alloc(const fcsp_context_t* context, size_t size) {
    return size ? context->alloc_func(context->alloc_user_data, size) : nullptr;
}

// A null block is ignored, which lets failure paths free pointers that were never allocated.
void fcsp_free(const fcsp_context_t* context, void* block) {
    if (block) context->free_func(context->alloc_user_data, block);
}

// Destroys the current builder before making a fresh one in the same storage. Anything already
// built is discarded.
void fcsp_builder_reset(fcsp_context_t* context) {
    if (context->builder) context->builder->~FlatBufferBuilder();
    context->builder = nullptr;
    make_builder(context);
}

// Does nothing when there is no context or no log hook. If the failure line cannot be formatted,
// nothing is logged. Every line goes out at error level.
void fcsp_log_failure(const fcsp_context_t* context, const char* file, int line, fcsp_error_t error,
                      const char* function) {
    if (!context || !context->log_func) return;
    char text[KORVI_FAILURE_LINE_SIZE];
    if (korvi_format_failure_line(text, file, line, string_from_fcsp_error(error), (uint32_t)error, function))
        context->log_func(context->log_user_data, FCSP_LOG_LEVEL_ERROR, text);
}

// Lets callers size the memory they pass to fcsp_context_create.
size_t fcsp_context_size(void) { return sizeof(fcsp_context_t); }

// Fails the build if the context outgrows the storage the engine reserves for it.
static_assert(sizeof(fcsp_context_t) <= FCSP_CONTEXT_STORAGE_SIZE, "the engine reserves 512 bytes for a context");

fcsp_error_t fcsp_context_create(fcsp_context_t** out, void* memory, size_t size, const fcsp_custom_alloc_t* alloc,
                                 const fcsp_custom_log_t* log) {
    // Checked first, so a log struct without a function is refused without being logged.
    if (log && !log->log_func) return FCSP_ERROR_INVALID_PARAMETER;

    // Failures before the context exists are logged through a stand-in that
    // only carries the log hook.
    fcsp_context_t log_only;
    // The zeroed temporary has no allocator hooks. Only its log fields are set, and it serves only
    // for logging the parameter errors below.
    std::memset(static_cast<void*>(&log_only), 0, sizeof log_only);
    if (log) {
        log_only.log_user_data = log->user_data;
        log_only.log_func = log->log_func;
    }
    if (!out || !memory || size < sizeof(fcsp_context_t)) {
        FCSP_LOG(&log_only, FCSP_ERROR_INVALID_PARAMETER);
        return FCSP_ERROR_INVALID_PARAMETER;
    }
    if (alloc && (!alloc->alloc_func || !alloc->free_func)) {
        FCSP_LOG(&log_only, FCSP_ERROR_INVALID_PARAMETER);
        return FCSP_ERROR_INVALID_PARAMETER;
    }
    // The caller's memory is used in place as the context, so it must be aligned for that type.
    if (reinterpret_cast<uintptr_t>(memory) % alignof(fcsp_context_t) != 0) {
        FCSP_LOG(&log_only, FCSP_ERROR_INVALID_PARAMETER);
        return FCSP_ERROR_INVALID_PARAMETER;
    }

    // Zeroed before filling, so every field not set below starts as null or zero.
    std::memset(memory, 0, sizeof(fcsp_context_t));
    fcsp_context_t* context = static_cast<fcsp_context_t*>(memory);
    if (alloc) {
        context->alloc_user_data = alloc->user_data;
        context->alloc_func = alloc->alloc_func;
        context->free_func = alloc->free_func;
    } else {
        context->alloc_func = system_alloc;
        context->free_func = system_free;
    }
    context->log_user_data = log_only.log_user_data;
    context->log_func = log_only.log_func;
    make_builder(context);

    // Both buffers are allocated up front at the initial size. Their capacities are recorded only
    // once both succeed.
    context->frame = static_cast<uint8_t*>(fcsp_alloc(context, FCSP_INITIAL_BUFFER_SIZE));
    context->reassembly = static_cast<uint8_t*>(fcsp_alloc(context, FCSP_INITIAL_BUFFER_SIZE));
    // Partial success is undone: fcsp_free skips a null buffer, so freeing both covers either one
    // failing. The failure is logged before the memory is zeroed, because logging needs the
    // context's hook. *out is left untouched.
    if (!context->frame || !context->reassembly) {
        fcsp_free(context, context->frame);
        fcsp_free(context, context->reassembly);
        context->builder->~FlatBufferBuilder();
        FCSP_LOG(context, FCSP_ERROR_ALLOCATION_FAILED);
        std::memset(memory, 0, sizeof(fcsp_context_t));
        return FCSP_ERROR_ALLOCATION_FAILED;
    }
    context->frame_capacity = FCSP_INITIAL_BUFFER_SIZE;
    context->reassembly_capacity = FCSP_INITIAL_BUFFER_SIZE;
    *out = context;
    return FCSP_ERROR_NO_ERROR;
}

// Releases the builder and both buffers, but not the context memory itself, which belongs to the
// caller. A second call finds null pointers and frees nothing.
fcsp_error_t fcsp_context_destroy(fcsp_context_t* context) {
    if (!context) return FCSP_ERROR_INVALID_PARAMETER;
    if (context->builder) context->builder->~FlatBufferBuilder();
    context->builder = nullptr;
    fcsp_free(context, context->frame);
    fcsp_free(context, context->reassembly);
    context->frame = nullptr;
    context->reassembly = nullptr;
    context->frame_capacity = context->reassembly_capacity = context->reassembly_fill = 0;
    return FCSP_ERROR_NO_ERROR;
}

const char* string_from_fcsp_error(fcsp_error_t error) {
    // The list macro expands to one case per listed error. Any value not in the list falls through
    // to the fallback text.
    switch (error) { FCSP_ERROR_LIST(KORVI_ENUM_NAME_CASE) }
    return "Unknown fcsp error";
}
