#ifndef KORVI_FCSP_SERVICE_PROTOCOL_INTERNAL_H
#define KORVI_FCSP_SERVICE_PROTOCOL_INTERNAL_H

/* The context record and helpers shared by the protocol's own sources. */

#include "service_protocol.h"

#include <flatbuffers/flatbuffers.h>

#include <new>

/* Hands the builder's working buffers out of the context's allocator. The
 * builder cannot report a failed allocation, so a failure throws; every entry
 * point catches it, drops the builder and rebuilds it empty. */
class fcsp_builder_allocator final : public flatbuffers::Allocator {
public:
    explicit fcsp_builder_allocator(fcsp_context_t* owner) : owner_(owner) {}
    uint8_t* allocate(size_t size) override;
    void deallocate(uint8_t* block, size_t size) override;

private:
    fcsp_context_t* owner_;
};

struct fcsp_context_t {
    alignas(flatbuffers::FlatBufferBuilder) unsigned char builder_memory[sizeof(flatbuffers::FlatBufferBuilder)];
    flatbuffers::FlatBufferBuilder* builder;
    alignas(fcsp_builder_allocator) unsigned char allocator_memory[sizeof(fcsp_builder_allocator)];
    fcsp_builder_allocator* builder_allocator;

    void* alloc_user_data;
    void* (*alloc_func)(void* user_data, size_t size);
    void (*free_func)(void* user_data, void* block);

    void* log_user_data;
    void (*log_func)(void* user_data, fcsp_log_level_t level, const char* text);

    uint8_t* frame;
    size_t frame_capacity;
    size_t frame_fill; /* stays 0: a frame lives only during its send call */

    uint8_t* reassembly;
    size_t reassembly_capacity;
    size_t reassembly_fill;
};

/* Initial size of the frame and reassembly buffers. */
#define FCSP_INITIAL_BUFFER_SIZE 4096

/* Logs one failure in the common format at level 0, when it fits in 255
 * characters (a longer line is dropped whole). */
void fcsp_log_failure(const fcsp_context_t* context, const char* file, int line, fcsp_error_t error,
                      const char* function);
#define FCSP_LOG(context, error) fcsp_log_failure((context), __FILE__, __LINE__, (error), __func__)

void* fcsp_alloc(const fcsp_context_t* context, size_t size);
void fcsp_free(const fcsp_context_t* context, void* block);

/* Destroys the builder (giving its buffers back) and makes a fresh, empty one. */
void fcsp_builder_reset(fcsp_context_t* context);

/* Verifies one payload and, when it holds a message, decodes it and calls the
 * handler once. Logs nothing; FCSP_ERROR_INVALID_DATA for a payload that fails
 * verification or whose lists cannot be held. */
fcsp_error_t fcsp_decode_payload(fcsp_context_t* context, const uint8_t* payload, size_t size,
                                 fcsp_message_handler_t handler, void* user_data);

/* Little-endian 32-bit words of the frame header. */
inline uint32_t fcsp_read_le32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void fcsp_write_le32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Messages whose table holds only an operation error: built by
// service_protocol_builders.cpp, read by service_protocol_decode.cpp.
// clang-format off
#define FCSP_ERROR_ONLY_MESSAGES(X) \
    X(response_headpose_start) \
    X(response_headpose_stop) \
    X(response_gaze_point_start) \
    X(response_gaze_point_stop) \
    X(response_launch_config_tool) \
    X(response_set_current_profile) \
    X(response_wearable_start) \
    X(response_wearable_stop) \
    X(response_device_list_changes_start) \
    X(response_device_list_changes_stop) \
    X(response_set_fw_upgrade_allowed) \
    X(response_user_presence_start) \
    X(response_user_presence_stop) \
    X(response_head_pose_v2_start) \
    X(response_head_pose_v2_stop) \
    X(response_send_statistics)
// clang-format on

#endif
