// The message builders: one table per message kind, wrapped in the root
// message, framed and handed to the caller's send function.

#include "service_protocol_internal.h"

#include "fcsp_schema_generated.h"

#include <cstring>

namespace w = fcsp_wire;
using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

namespace {

// The tag and table offset of one operation. Each build callback returns it, and send_message puts
// both into the root message.
struct built_op {
    w::operation_union type;
    Offset<void> table;
};

// Reads the union tag for a table type from the generated traits. This lets the shared templates
// below tag their table without taking the tag as an argument.
template <typename Table>
w::operation_union tag_of() {
    return w::operation_unionTraits<Table>::enum_value;
}

// Splits through an unsigned cast, so a negative value keeps its bit pattern. For example, -1
// gives high 0xffffffff and low 0xffffffff, and 0x0000000500000007 gives high 5 and low 7.
uint32_t high_half(int64_t value) { return (uint32_t)((uint64_t)value >> 32); }

// The lower 32 bits, the companion of high_half; the two halves together carry a 64-bit timestamp
// or value.
uint32_t low_half(int64_t value) { return (uint32_t)((uint64_t)value & 0xffffffffu); }

// Text of a fixed-size record field, which need not be terminated.
Offset<flatbuffers::String> field_text(FlatBufferBuilder& b, const char* field, size_t room) {
    // strnlen stops at `room`, so a field filled to the end with no terminator gives exactly
    // `room` characters, for example 64 for a display name, and nothing past the array is read.
    return b.CreateString(field, strnlen(field, room));
}

// sizeof gives the whole array's size only because every use passes an array member of a record; a
// pointer argument would give the pointer's size instead.
#define FIELD_TEXT(b, field) field_text((b), (field), sizeof(field))

// Builds the message around the operation's table, frames it and sends it.
// Nothing is sent on any failure.
template <typename Build>
fcsp_error_t send_message(fcsp_context_t* c, int32_t transaction_id, bool arguments_ok, fcsp_send_func_t send,
                          void* user_data, const char* function, Build build) {
    // A null context returns without logging, because the log goes through the context.
    if (!c) return FCSP_ERROR_INVALID_PARAMETER;
    // arguments_ok is worked out by each caller before the build callback runs, so a callback may
    // dereference the pointers that check covered. A context with no builder is reported the same
    // way as a bad argument.
    if (!send || !arguments_ok || !c->builder) {
        fcsp_log_failure(c, __FILE__, __LINE__, FCSP_ERROR_INVALID_PARAMETER, function);
        return FCSP_ERROR_INVALID_PARAMETER;
    }
    FlatBufferBuilder& b = *c->builder;
    try {
        // Drops whatever an earlier build left, so every message starts from an empty buffer.
        b.Clear();
        // The operation's table is finished before the root builder starts, because FlatBuffers
        // cannot build two tables at once.
        built_op op = build(b);
        w::messageBuilder root(b);
        // A transaction id of 0 equals the field's default, so the builder does not write it; this
        // is how 0 leaves the id out.
        root.add_transaction_id(transaction_id);
        root.add_op_type(op.type);
        root.add_op(op.table);
        b.Finish(root.Finish());
    } catch (const std::bad_alloc&) {
        fcsp_builder_reset(c);
        fcsp_log_failure(c, __FILE__, __LINE__, FCSP_ERROR_ALLOCATION_FAILED, function);
        return FCSP_ERROR_ALLOCATION_FAILED;
    }
    const size_t size = b.GetSize();
    // The same limit the parser applies to received payloads, so a built frame is never larger
    // than a peer would accept.
    if (size > FCSP_MAX_PAYLOAD_SIZE) {
        b.Clear();
        fcsp_log_failure(c, __FILE__, __LINE__, FCSP_ERROR_INVALID_PARAMETER, function);
        return FCSP_ERROR_INVALID_PARAMETER;
    }
    // For example, a 40-byte payload makes a 52-byte frame.
    const size_t frame_size = size + FCSP_FRAME_HEADER_SIZE;
    if (c->frame_capacity < frame_size) {
        // Grows to twice the old capacity or to the needed size, whichever is larger. For example,
        // capacity 100 and need 150 gives 200, and capacity 100 and need 300 gives 300. From
        // capacity 0 the first frame's own size is taken.
        size_t capacity = 2 * c->frame_capacity;
        if (capacity < frame_size) capacity = frame_size;
        // The new buffer is allocated before the old one is freed, so a failed allocation leaves
        // the old frame and its capacity in place. No bytes are copied across because the whole
        // frame is rewritten below.
        uint8_t* grown = static_cast<uint8_t*>(fcsp_alloc(c, capacity));
        if (!grown) {
            b.Clear();
            fcsp_log_failure(c, __FILE__, __LINE__, FCSP_ERROR_ALLOCATION_FAILED, function);
            return FCSP_ERROR_ALLOCATION_FAILED;
        }
        fcsp_free(c, c->frame);
        c->frame = grown;
        c->frame_capacity = capacity;
    }
    // Header words: magic, length, then length XOR magic as a check. For example, a 0x20-byte
    // payload gives the check word 0x70736346.
    fcsp_write_le32(c->frame, FCSP_FRAME_MAGIC);
    fcsp_write_le32(c->frame + 4, (uint32_t)size);
    fcsp_write_le32(c->frame + 8, (uint32_t)size ^ FCSP_FRAME_MAGIC);
    // The payload sits straight after the 12-byte header.
    std::memcpy(c->frame + FCSP_FRAME_HEADER_SIZE, b.GetBufferPointer(), size);
    // The payload now lives in the frame buffer, so the builder is emptied before the callback
    // runs.
    b.Clear();
    // send runs once, only after the frame is complete. The buffer is the context's and is
    // rewritten by the next builder call, which is why the frame is valid only during this call.
    send(c->frame, frame_size, user_data);
    return FCSP_ERROR_NO_ERROR;
}

// A table with no fields, for messages whose kind alone carries the meaning.
template <typename TableBuilder>
built_op empty_table(FlatBufferBuilder& b) {
    TableBuilder t(b);
    return {tag_of<typename TableBuilder::Table>(), t.Finish().Union()};
}

// A table holding only the operation error. Through the operation-error conversion, unknown values
// become that conversion's fallback.
template <typename TableBuilder>
built_op error_table(FlatBufferBuilder& b, int32_t operation_error) {
    TableBuilder t(b);
    t.add_error(fcsp_enum_encode(FCSP_ENUM_OPERATION_ERROR, operation_error));
    return {tag_of<typename TableBuilder::Table>(), t.Finish().Union()};
}

// Shared by both head pose generations; only the table type, and with it the union tag, differs.
template <typename TableBuilder>
built_op head_pose_table(FlatBufferBuilder& b, const fcsp_head_pose_t& p) {
    TableBuilder t(b);
    t.add_timestamp_high(high_half(p.timestamp_us));
    t.add_timestamp_low(low_half(p.timestamp_us));
    t.add_position_x(p.position[0]);
    t.add_position_y(p.position[1]);
    t.add_position_z(p.position[2]);
    t.add_rotation_x(p.rotation[0]);
    t.add_rotation_y(p.rotation[1]);
    t.add_rotation_z(p.rotation[2]);
    // Validities default to 1 and so are written only when not valid.
    t.add_position_validity(p.position_validity);
    t.add_rotation_validity_x(p.rotation_validity[0]);
    t.add_rotation_validity_y(p.rotation_validity[1]);
    t.add_rotation_validity_z(p.rotation_validity[2]);
    return {tag_of<typename TableBuilder::Table>(), t.Finish().Union()};
}

// The name string is created before the profile builder starts, because FlatBuffers needs strings
// and sub-tables finished before the table that refers to them. Both fields go through the
// profile-field conversion.
Offset<w::profile> profile_table(FlatBufferBuilder& b, const fcsp_profile_t& p) {
    auto name = FIELD_TEXT(b, p.name);
    w::profileBuilder t(b);
    t.add_name(name);
    t.add_field_1(fcsp_enum_encode(FCSP_ENUM_PROFILE_FIELD, p.field_1));
    t.add_field_2(fcsp_enum_encode(FCSP_ENUM_PROFILE_FIELD, p.field_2));
    return t.Finish();
}

// Builds inner to outer: first the rectangle, then the display name, then the display table, then
// the six device texts, then the device table. No builder is open while another object is created.
Offset<w::device_info> device_table(FlatBufferBuilder& b, const fcsp_device_info_t& d) {
    auto area =
        w::Createrectangle(b, d.display.area.left, d.display.area.top, d.display.area.right, d.display.area.bottom);
    auto display_name = FIELD_TEXT(b, d.display.name);
    w::display_infoBuilder display(b);
    display.add_name(display_name);
    display.add_value_1(d.display.value_1);
    display.add_value_2(d.display.value_2);
    // Only 1 counts as true; any other value, 2 for example, is written as 0.
    display.add_flag(d.display.flag == 1 ? 1 : 0);
    display.add_area(area);
    auto display_offset = display.Finish();

    // All six texts are created before the device builder starts, and each is bounded by its array
    // size as in field_text.
    auto t0 = FIELD_TEXT(b, d.text_0);
    auto t1 = FIELD_TEXT(b, d.text_1);
    auto t2 = FIELD_TEXT(b, d.text_2);
    auto t3 = FIELD_TEXT(b, d.text_3);
    auto t4 = FIELD_TEXT(b, d.text_4);
    auto t5 = FIELD_TEXT(b, d.text_5);
    w::device_infoBuilder t(b);
    t.add_text_0(t0);
    t.add_text_1(t1);
    t.add_text_2(t2);
    t.add_text_3(t3);
    t.add_text_4(t4);
    t.add_text_5(t5);
    // Device type and readiness pass through their conversions, so out-of-range values are written
    // as the fallback.
    t.add_device_type(fcsp_enum_encode(FCSP_ENUM_DEVICE_TYPE, d.device_type));
    t.add_display(display_offset);
    t.add_readiness(fcsp_enum_encode(FCSP_ENUM_DEVICE_READINESS, d.readiness));
    return t.Finish();
}

// A list of stream numbers, each passed through the stream conversion.
Offset<flatbuffers::Vector<int32_t>> stream_vector(FlatBufferBuilder& b, const int32_t* streams, int32_t count) {
    // Elements are pushed from last to first because FlatBuffers builds vectors back to front; the
    // finished vector keeps the caller's order. With count 0 the loop does not run and an empty
    // vector results.
    b.StartVector(count, sizeof(int32_t));
    for (int32_t i = count; i > 0; --i) b.PushElement(fcsp_enum_encode(FCSP_ENUM_STREAM, streams[i - 1]));
    return Offset<flatbuffers::Vector<int32_t>>(b.EndVector(count));
}

// The count must be between 0 and `most`, and items may be null only when the count is 0. For
// example, (null, 0) passes, (null, 3) fails, and (p, 1025) with most 1024 fails.
bool list_ok(const void* items, int32_t count, int32_t most) {
    return count >= 0 && count <= most && (items || count == 0);
}

}  // namespace

// Messages whose table has no fields.
// clang-format off
#define FCSP_EMPTY_BUILDERS(X) \
    X(request_headpose_start) \
    X(request_headpose_stop) \
    X(request_get_display_info) \
    X(request_gaze_point_start) \
    X(request_gaze_point_stop) \
    X(request_list_devices) \
    X(request_list_profiles) \
    X(request_get_current_profile) \
    X(response_notify_stream_status) \
    X(request_wearable_start) \
    X(request_wearable_stop) \
    X(request_device_list_changes_start) \
    X(request_device_list_changes_stop) \
    X(request_user_presence_start) \
    X(request_user_presence_stop) \
    X(request_head_pose_v2_start) \
    X(request_head_pose_v2_stop)
// clang-format on

#define FCSP_DEFINE_EMPTY(name)                                                                                   \
    fcsp_error_t fcsp_##name(fcsp_context_t* c, int32_t transaction_id, fcsp_send_func_t send, void* user_data) { \
        return send_message(c, transaction_id, true, send, user_data, __func__,                                   \
                            [](FlatBufferBuilder& b) { return empty_table<w::name##Builder>(b); });               \
    }

// Defines fcsp_<name> for a message that carries only an operation error. The callback captures by
// reference; this is sound because it runs inside send_message before the builder function
// returns.
#define FCSP_DEFINE_ERROR(name)                                                                                       \
    fcsp_error_t fcsp_##name(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,                      \
                             fcsp_send_func_t send, void* user_data) {                                                \
        return send_message(c, transaction_id, true, send, user_data, __func__,                                       \
                            [&](FlatBufferBuilder& b) { return error_table<w::name##Builder>(b, operation_error); }); \
    }

// Each list entry becomes one public builder function. The empty builders' callbacks capture
// nothing because their tables have no fields.
FCSP_EMPTY_BUILDERS(FCSP_DEFINE_EMPTY)
FCSP_ERROR_ONLY_MESSAGES(FCSP_DEFINE_ERROR)

fcsp_error_t fcsp_signal_invalid_operation(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                           fcsp_send_func_t send, void* user_data) {
    // Same shape as the error-only messages, but with the invalid-operation table and tag.
    return send_message(c, transaction_id, true, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        return error_table<w::invalid_operationBuilder>(b, operation_error);
    });
}

// A null client_name fails the argument check and nothing is sent. The decoded record allows a
// missing name, but this builder writes a name every time.
fcsp_error_t fcsp_request_initialize(fcsp_context_t* c, int32_t transaction_id, const char* client_name,
                                     int32_t client_id, fcsp_send_func_t send, void* user_data) {
    return send_message(c, transaction_id, client_name != nullptr, send, user_data, __func__,
                        [&](FlatBufferBuilder& b) {
                            auto name = b.CreateString(client_name);
                            w::request_initializeBuilder t(b);
                            t.add_client_name(name);
                            t.add_client_id(client_id);
                            return built_op{w::operation_union_request_initialize, t.Finish().Union()};
                        });
}

// Every capability is written as a bool: any nonzero value becomes true, so 5 and 1 both send
// true.
fcsp_error_t fcsp_response_initialize(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                      const fcsp_capabilities_t* caps, fcsp_send_func_t send, void* user_data) {
    return send_message(c, transaction_id, caps != nullptr, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        w::response_initializeBuilder t(b);
        t.add_error(fcsp_enum_encode(FCSP_ENUM_OPERATION_ERROR, operation_error));
        t.add_cap_head_pose(caps->head_pose != 0);
        t.add_cap_display_info(caps->display_info != 0);
        t.add_cap_stream_status(caps->stream_status != 0);
        t.add_cap_4(caps->cap_4 != 0);
        t.add_cap_5(caps->cap_5 != 0);
        t.add_cap_6(caps->cap_6 != 0);
        t.add_cap_7(caps->cap_7 != 0);
        t.add_cap_device_listing(caps->device_listing != 0);
        t.add_cap_device_list_changes(caps->device_list_changes != 0);
        t.add_cap_fw_upgrade(caps->fw_upgrade != 0);
        t.add_cap_11(caps->cap_11 != 0);
        t.add_cap_12(caps->cap_12 != 0);
        t.add_cap_statistics(caps->statistics != 0);
        return built_op{w::operation_union_response_initialize, t.Finish().Union()};
    });
}

// Fields as in head_pose_table, under the first-generation tag.
fcsp_error_t fcsp_subscription_headpose(fcsp_context_t* c, int32_t transaction_id, const fcsp_head_pose_t* pose,
                                        fcsp_send_func_t send, void* user_data) {
    return send_message(c, transaction_id, pose != nullptr, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        return head_pose_table<w::subscription_headposeBuilder>(b, *pose);
    });
}

// The same fields as fcsp_subscription_headpose, under the second-generation tag.
fcsp_error_t fcsp_subscription_head_pose_v2(fcsp_context_t* c, int32_t transaction_id, const fcsp_head_pose_t* pose,
                                            fcsp_send_func_t send, void* user_data) {
    return send_message(c, transaction_id, pose != nullptr, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        return head_pose_table<w::subscription_head_pose_v2Builder>(b, *pose);
    });
}

// display_id is optional. Its string is created before the response builder starts and added only
// when given; otherwise the field is absent.
fcsp_error_t fcsp_response_get_display_info(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                            const char* display_id, int32_t value_1, int32_t value_2,
                                            fcsp_send_func_t send, void* user_data) {
    return send_message(c, transaction_id, true, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        Offset<flatbuffers::String> id;
        if (display_id) id = b.CreateString(display_id);
        w::response_get_display_infoBuilder t(b);
        t.add_error(fcsp_enum_encode(FCSP_ENUM_OPERATION_ERROR, operation_error));
        if (display_id) t.add_display_id(id);
        t.add_value_1(value_1);
        t.add_value_2(value_2);
        return built_op{w::operation_union_response_get_display_info, t.Finish().Union()};
    });
}

// Only valid == 1 is sent as valid; any other value is sent as 0.
fcsp_error_t fcsp_subscription_gaze_point(fcsp_context_t* c, int32_t transaction_id, int32_t valid,
                                          int64_t timestamp_us, float x, float y, fcsp_send_func_t send,
                                          void* user_data) {
    return send_message(c, transaction_id, true, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        w::subscription_gaze_pointBuilder t(b);
        t.add_validity(valid == 1 ? 1 : 0);
        t.add_timestamp_high(high_half(timestamp_us));
        t.add_timestamp_low(low_half(timestamp_us));
        t.add_x(x);
        t.add_y(y);
        return built_op{w::operation_union_subscription_gaze_point, t.Finish().Union()};
    });
}

// The offsets array holds FCSP_MAX_RECORD_COUNT entries; list_ok has already limited count to
// that, so the loop stays inside it. A null list leaves the field out, while a non-null list with
// count 0 writes an empty vector.
fcsp_error_t fcsp_response_list_devices(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                        const fcsp_device_info_t* devices, int32_t count, fcsp_send_func_t send,
                                        void* user_data) {
    return send_message(c, transaction_id, list_ok(devices, count, FCSP_MAX_RECORD_COUNT), send, user_data, __func__,
                        [&](FlatBufferBuilder& b) {
                            Offset<flatbuffers::Vector<Offset<w::device_info>>> list;
                            if (devices) {
                                Offset<w::device_info> offsets[FCSP_MAX_RECORD_COUNT];
                                // Every device table is finished before the vector that holds
                                // their offsets, and the vector before the response table.
                                for (int32_t i = 0; i < count; ++i) offsets[i] = device_table(b, devices[i]);
                                list = b.CreateVector(offsets, (size_t)count);
                            }
                            w::response_list_devicesBuilder t(b);
                            t.add_error(fcsp_enum_encode(FCSP_ENUM_OPERATION_ERROR, operation_error));
                            if (devices) t.add_devices(list);
                            return built_op{w::operation_union_response_list_devices, t.Finish().Union()};
                        });
}

// The tool number goes through the config-tool conversion, so unknown values become its fallback.
fcsp_error_t fcsp_request_launch_config_tool(fcsp_context_t* c, int32_t transaction_id, int32_t tool,
                                             fcsp_send_func_t send, void* user_data) {
    return send_message(c, transaction_id, true, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        w::request_launch_config_toolBuilder t(b);
        t.add_tool(fcsp_enum_encode(FCSP_ENUM_CONFIG_TOOL, tool));
        return built_op{w::operation_union_request_launch_config_tool, t.Finish().Union()};
    });
}

// Same rules as the device list: count at most FCSP_MAX_RECORD_COUNT, a null list left out, and
// every profile built before the vector.
fcsp_error_t fcsp_response_list_profiles(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                         const fcsp_profile_t* profiles, int32_t count, fcsp_send_func_t send,
                                         void* user_data) {
    return send_message(c, transaction_id, list_ok(profiles, count, FCSP_MAX_RECORD_COUNT), send, user_data, __func__,
                        [&](FlatBufferBuilder& b) {
                            Offset<flatbuffers::Vector<Offset<w::profile>>> list;
                            if (profiles) {
                                Offset<w::profile> offsets[FCSP_MAX_RECORD_COUNT];
                                for (int32_t i = 0; i < count; ++i) offsets[i] = profile_table(b, profiles[i]);
                                list = b.CreateVector(offsets, (size_t)count);
                            }
                            w::response_list_profilesBuilder t(b);
                            t.add_error(fcsp_enum_encode(FCSP_ENUM_OPERATION_ERROR, operation_error));
                            if (profiles) t.add_profiles(list);
                            return built_op{w::operation_union_response_list_profiles, t.Finish().Union()};
                        });
}

// A profile is required; a null profile fails the argument check before the callback could
// dereference it.
fcsp_error_t fcsp_response_get_current_profile(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                               const fcsp_profile_t* profile, fcsp_send_func_t send, void* user_data) {
    return send_message(c, transaction_id, profile != nullptr, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        auto current = profile_table(b, *profile);
        w::response_get_current_profileBuilder t(b);
        t.add_error(fcsp_enum_encode(FCSP_ENUM_OPERATION_ERROR, operation_error));
        t.add_current(current);
        return built_op{w::operation_union_response_get_current_profile, t.Finish().Union()};
    });
}

// Same profile encoding as the current-profile response, without an operation error.
fcsp_error_t fcsp_request_set_current_profile(fcsp_context_t* c, int32_t transaction_id, const fcsp_profile_t* profile,
                                              fcsp_send_func_t send, void* user_data) {
    return send_message(c, transaction_id, profile != nullptr, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        auto wanted = profile_table(b, *profile);
        w::request_set_current_profileBuilder t(b);
        t.add_wanted(wanted);
        return built_op{w::operation_union_request_set_current_profile, t.Finish().Union()};
    });
}

fcsp_error_t fcsp_request_notify_stream_status(fcsp_context_t* c, int32_t transaction_id, const int32_t* started,
                                               int32_t started_count, const int32_t* stopped, int32_t stopped_count,
                                               fcsp_send_func_t send, void* user_data) {
    // Both lists are checked against FCSP_MAX_STREAM_COUNT. Unlike the record lists, both are
    // written even when null, as empty vectors.
    const bool ok = list_ok(started, started_count, FCSP_MAX_STREAM_COUNT) &&
                    list_ok(stopped, stopped_count, FCSP_MAX_STREAM_COUNT);
    return send_message(c, transaction_id, ok, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        auto started_list = stream_vector(b, started, started_count);
        auto stopped_list = stream_vector(b, stopped, stopped_count);
        w::request_notify_stream_statusBuilder t(b);
        t.add_started(started_list);
        t.add_stopped(stopped_list);
        return built_op{w::operation_union_request_notify_stream_status, t.Finish().Union()};
    });
}

// The two validities are normalised the same way as the gaze point: only 1 is sent as valid.
fcsp_error_t fcsp_subscription_wearable(fcsp_context_t* c, int32_t transaction_id, const fcsp_wearable_t* data,
                                        fcsp_send_func_t send, void* user_data) {
    return send_message(c, transaction_id, data != nullptr, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        w::subscription_wearableBuilder t(b);
        t.add_timestamp_high(high_half(data->timestamp_us));
        t.add_timestamp_low(low_half(data->timestamp_us));
        t.add_first_validity(data->first_valid == 1 ? 1 : 0);
        t.add_first_x(data->first[0]);
        t.add_first_y(data->first[1]);
        t.add_first_z(data->first[2]);
        t.add_second_validity(data->second_valid == 1 ? 1 : 0);
        t.add_second_x(data->second[0]);
        t.add_second_y(data->second[1]);
        t.add_second_z(data->second[2]);
        return built_op{w::operation_union_subscription_wearable, t.Finish().Union()};
    });
}

// A null address fails the argument check. The 64-bit value is split into halves, and change and
// readiness go through their conversions.
fcsp_error_t fcsp_subscription_device_list_change(fcsp_context_t* c, int32_t transaction_id, int64_t value,
                                                  const char* address, int32_t change, int32_t readiness,
                                                  fcsp_send_func_t send, void* user_data) {
    return send_message(c, transaction_id, address != nullptr, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        auto text = b.CreateString(address);
        w::subscription_device_list_changeBuilder t(b);
        t.add_value_high(high_half(value));
        t.add_value_low(low_half(value));
        t.add_address(text);
        t.add_change(fcsp_enum_encode(FCSP_ENUM_DEVICE_LIST_CHANGE, change));
        t.add_readiness(fcsp_enum_encode(FCSP_ENUM_DEVICE_READINESS, readiness));
        return built_op{w::operation_union_subscription_device_list_change, t.Finish().Union()};
    });
}

fcsp_error_t fcsp_request_set_fw_upgrade_allowed(fcsp_context_t* c, int32_t transaction_id, int32_t allowed,
                                                 fcsp_send_func_t send, void* user_data) {
    return send_message(c, transaction_id, true, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        w::request_set_fw_upgrade_allowedBuilder t(b);
        // Any nonzero value is sent as true.
        t.add_allowed(allowed != 0);
        return built_op{w::operation_union_request_set_fw_upgrade_allowed, t.Finish().Union()};
    });
}

fcsp_error_t fcsp_subscription_user_presence(fcsp_context_t* c, int32_t transaction_id, int64_t timestamp_us,
                                             int32_t status, fcsp_send_func_t send, void* user_data) {
    return send_message(c, transaction_id, true, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        w::subscription_user_presenceBuilder t(b);
        t.add_timestamp_high(high_half(timestamp_us));
        t.add_timestamp_low(low_half(timestamp_us));
        // The status goes through the user-presence conversion, so unknown values become its
        // fallback.
        t.add_status(fcsp_enum_encode(FCSP_ENUM_USER_PRESENCE_STATUS, status));
        return built_op{w::operation_union_subscription_user_presence, t.Finish().Union()};
    });
}

fcsp_error_t fcsp_request_send_statistics(fcsp_context_t* c, int32_t transaction_id, const char* text_1,
                                          const char* text_2, fcsp_send_func_t send, void* user_data) {
    // Both texts are required. Nothing here caps their length; only the total payload limit in
    // send_message bounds them.
    return send_message(c, transaction_id, text_1 && text_2, send, user_data, __func__, [&](FlatBufferBuilder& b) {
        auto first = b.CreateString(text_1);
        auto second = b.CreateString(text_2);
        w::request_send_statisticsBuilder t(b);
        t.add_text_1(first);
        t.add_text_2(second);
        return built_op{w::operation_union_request_send_statistics, t.Finish().Union()};
    });
}
