// Conversion of one verified message into an fcsp_message_t.

#include "service_protocol_internal.h"

#include "fcsp_schema_generated.h"
#include "text_copy.h"

#include <cstring>

namespace w = fcsp_wire;

namespace {

// Rebuilds a 64-bit value sent as two 32-bit halves. For example, high 1 and low 2 give
// 4294967298.
int64_t join_halves(uint32_t high, uint32_t low) { return (int64_t)(((uint64_t)high << 32) | (uint64_t)low); }

// Copies a text into a fixed room, cut to fit and always terminated; an
// absent text becomes the empty one.
#define COPY_TEXT(room, text) korvi_copy_text((room), sizeof(room), (text) ? (text)->c_str() : nullptr)

// Maps a wire error value through the operation error table.
int32_t op_error(int32_t wire) { return fcsp_enum_decode(FCSP_ENUM_OPERATION_ERROR, wire); }

// Reads the error field of a table whose only payload is that error.
template <typename Table>
int32_t error_of(const void* table) {
    return op_error(static_cast<const Table*>(table)->error());
}

// Shared by both head pose table generations, which expose the same accessors. The timestamp
// arrives as two 32-bit halves.
template <typename Table>
void read_head_pose(const void* table, fcsp_head_pose_t& out) {
    const Table* t = static_cast<const Table*>(table);
    out.timestamp_us = join_halves(t->timestamp_high(), t->timestamp_low());
    out.position[0] = t->position_x();
    out.position[1] = t->position_y();
    out.position[2] = t->position_z();
    out.rotation[0] = t->rotation_x();
    out.rotation[1] = t->rotation_y();
    out.rotation[2] = t->rotation_z();
    out.position_validity = t->position_validity();
    out.rotation_validity[0] = t->rotation_validity_x();
    out.rotation_validity[1] = t->rotation_validity_y();
    out.rotation_validity[2] = t->rotation_validity_z();
}

// Zeroes the record first, so an absent profile yields an empty name and zero fields. With convert
// false, the field values are kept as sent; with true, they go through the profile field table.
void read_profile(const w::profile* p, fcsp_profile_t& out, bool convert) {
    std::memset(&out, 0, sizeof out);
    if (!p) return;
    COPY_TEXT(out.name, p->name());
    out.field_1 = convert ? fcsp_enum_decode(FCSP_ENUM_PROFILE_FIELD, p->field_1()) : p->field_1();
    out.field_2 = convert ? fcsp_enum_decode(FCSP_ENUM_PROFILE_FIELD, p->field_2()) : p->field_2();
}

// Zeroes the record first. An absent device, display or area leaves the matching fields zero.
void read_device(const w::device_info* d, fcsp_device_info_t& out) {
    std::memset(&out, 0, sizeof out);
    if (!d) return;
    COPY_TEXT(out.text_0, d->text_0());
    COPY_TEXT(out.text_1, d->text_1());
    COPY_TEXT(out.text_2, d->text_2());
    COPY_TEXT(out.text_3, d->text_3());
    COPY_TEXT(out.text_4, d->text_4());
    COPY_TEXT(out.text_5, d->text_5());
    out.device_type = fcsp_enum_decode(FCSP_ENUM_DEVICE_TYPE, d->device_type());
    out.readiness = fcsp_enum_decode(FCSP_ENUM_DEVICE_READINESS, d->readiness());
    if (const w::display_info* display = d->display()) {
        COPY_TEXT(out.display.name, display->name());
        out.display.value_1 = display->value_1();
        out.display.value_2 = display->value_2();
        // Only a wire value of exactly 1 sets the flag; any other value gives 0.
        out.display.flag = display->flag() == 1 ? 1 : 0;
        if (const w::rectangle* area = display->area()) {
            out.display.area.left = area->left();
            out.display.area.top = area->top();
            out.display.area.right = area->right();
            out.display.area.bottom = area->bottom();
        }
    }
}

// Arrays handed to the handler; freed once it returns.
struct decoded_arrays {
    // At most two arrays per message. Stream status uses both slots (started, stopped); device and
    // profile lists use the first.
    void* blocks[2] = {nullptr, nullptr};
};

// Count of a vector, refused above the cap; the room for it is allocated
// (count * record size cannot overflow under the caps).
template <typename Record, typename Vector>
bool allocate_array(const fcsp_context_t* c, const Vector* vector, uint32_t most, Record*& out, int32_t& count,
                    void*& block) {
    // Outputs are cleared first. An absent or empty vector then succeeds with a null pointer and a
    // count of 0, and a refusal leaves them cleared too. block is written only when memory is
    // allocated.
    out = nullptr;
    count = 0;
    if (!vector || vector->size() == 0) return true;
    // A list above its cap is refused before any allocation. The caller turns this into invalid
    // data.
    if (vector->size() > most) return false;
    block = fcsp_alloc(c, (size_t)vector->size() * sizeof(Record));
    if (!block) return false;
    // Records start zeroed before the readers fill them.
    std::memset(block, 0, (size_t)vector->size() * sizeof(Record));
    out = static_cast<Record*>(block);
    count = (int32_t)vector->size();
    return true;
}

bool read_streams(const fcsp_context_t* c, const flatbuffers::Vector<int32_t>* vector, int32_t*& out, int32_t& count,
                  void*& block) {
    if (!allocate_array(c, vector, FCSP_MAX_STREAM_COUNT, out, count, block)) return false;
    // Each stream value passes through the stream enum table.
    for (int32_t i = 0; i < count; ++i) out[i] = fcsp_enum_decode(FCSP_ENUM_STREAM, vector->Get((uint32_t)i));
    return true;
}

// Tables carrying nothing but an error: invalid_operation plus the listed error-only messages.
// Each one expands to a case below.
#define ERROR_ONLY_TABLES(X) X(invalid_operation) FCSP_ERROR_ONLY_MESSAGES(X)

// Kind of a wire tag: the second head pose generation folds onto the first,
// the statistics tags take 45 and 46, anything unknown is 0.
int32_t kind_of_tag(unsigned tag) {
    // Tags 1 to 44 keep their number. Tags 45 to 49 map to 4 to 8, so tag 46 gives kind 5. Only 50
    // and 51 map to the statistics kinds.
    if (tag >= 1 && tag <= 44) return (int32_t)tag;
    if (tag >= 45 && tag <= 49) return (int32_t)tag - 41;
    if (tag == 50) return FCSP_KIND_REQUEST_SEND_STATISTICS;
    if (tag == 51) return FCSP_KIND_RESPONSE_SEND_STATISTICS;
    return FCSP_KIND_NONE;
}

// Fills the payload of the message's kind. False: the message cannot be held
// (a list above its cap, or no memory for it).
bool fill_payload(const fcsp_context_t* c, w::operation_union tag, const void* op, fcsp_message_t& m,
                  decoded_arrays& arrays) {
    // Each case casts the union member to the table its tag names. The verifier has already
    // checked that member.
    switch (tag) {
#define ERROR_CASE(name) \
    case w::operation_union_##name: m.payload.operation_error = error_of<w::name>(op); return true;
        ERROR_ONLY_TABLES(ERROR_CASE)
#undef ERROR_CASE
        case w::operation_union_request_initialize: {
            auto t = static_cast<const w::request_initialize*>(op);
            // Points into the payload buffer, so the name stays valid only while that buffer
            // lives. An absent name gives null.
            m.payload.initialize_request.client_name = t->client_name() ? t->client_name()->c_str() : nullptr;
            m.payload.initialize_request.client_id = t->client_id();
            return true;
        }
        case w::operation_union_response_initialize: {
            auto t = static_cast<const w::response_initialize*>(op);
            fcsp_capabilities_t& caps = m.payload.initialize_response.capabilities;
            m.payload.initialize_response.operation_error = op_error(t->error());
            caps.head_pose = t->cap_head_pose();
            caps.display_info = t->cap_display_info();
            caps.stream_status = t->cap_stream_status();
            caps.device_listing = t->cap_device_listing();
            caps.device_list_changes = t->cap_device_list_changes();
            caps.fw_upgrade = t->cap_fw_upgrade();
            caps.cap_11 = t->cap_11();
            caps.cap_12 = t->cap_12();
            caps.statistics = t->cap_statistics();
            return true;  // flags 4 to 7 are not decoded
        }
        case w::operation_union_subscription_headpose:
            // Both head pose generations fill the same payload member, matching the kind fold in
            // kind_of_tag.
            read_head_pose<w::subscription_headpose>(op, m.payload.head_pose);
            return true;
        case w::operation_union_subscription_head_pose_v2:
            read_head_pose<w::subscription_head_pose_v2>(op, m.payload.head_pose);
            return true;
        case w::operation_union_response_get_display_info: {
            auto t = static_cast<const w::response_get_display_info*>(op);
            m.payload.display_info.operation_error = op_error(t->error());
            // Like client_name, this points into the payload buffer, or is null when absent.
            m.payload.display_info.display_id = t->display_id() ? t->display_id()->c_str() : nullptr;
            m.payload.display_info.value_1 = t->value_1();
            m.payload.display_info.value_2 = t->value_2();
            return true;
        }
        case w::operation_union_subscription_gaze_point: {
            auto t = static_cast<const w::subscription_gaze_point*>(op);
            // Only a validity of exactly 1 marks the point valid.
            m.payload.gaze_point.valid = t->validity() == 1;
            m.payload.gaze_point.timestamp_us = join_halves(t->timestamp_high(), t->timestamp_low());
            m.payload.gaze_point.x = t->x();
            m.payload.gaze_point.y = t->y();
            return true;
        }
        case w::operation_union_response_list_devices: {
            auto t = static_cast<const w::response_list_devices*>(op);
            fcsp_list_devices_response_t& r = m.payload.list_devices;
            r.operation_error = op_error(t->error());
            // The device array goes in the first slot. On refusal, the caller frees whatever was
            // recorded.
            if (!allocate_array(c, t->devices(), FCSP_MAX_RECORD_COUNT, r.devices, r.count, arrays.blocks[0]))
                return false;
            // Each record is zeroed by read_device before its fields are copied.
            for (int32_t i = 0; i < r.count; ++i) read_device(t->devices()->Get((uint32_t)i), r.devices[i]);
            return true;
        }
        case w::operation_union_request_launch_config_tool:
            m.payload.config_tool =
                fcsp_enum_decode(FCSP_ENUM_CONFIG_TOOL, static_cast<const w::request_launch_config_tool*>(op)->tool());
            return true;
        case w::operation_union_response_list_profiles: {
            auto t = static_cast<const w::response_list_profiles*>(op);
            fcsp_list_profiles_response_t& r = m.payload.list_profiles;
            r.operation_error = op_error(t->error());
            if (!allocate_array(c, t->profiles(), FCSP_MAX_RECORD_COUNT, r.profiles, r.count, arrays.blocks[0]))
                return false;
            // A list carries the profile values as sent.
            for (int32_t i = 0; i < r.count; ++i) read_profile(t->profiles()->Get((uint32_t)i), r.profiles[i], false);
            return true;
        }
        case w::operation_union_response_get_current_profile: {
            auto t = static_cast<const w::response_get_current_profile*>(op);
            m.payload.current_profile.operation_error = op_error(t->error());
            // The profile is copied into the message's own storage and the payload points at it.
            // The pointer is therefore valid only as long as the message, which lives for the
            // handler call.
            read_profile(t->current(), m.profile_storage, true);
            m.payload.current_profile.profile = &m.profile_storage;
            return true;
        }
        case w::operation_union_request_set_current_profile:
            // Same storage pattern as the current-profile response, but this request has no error
            // field.
            read_profile(static_cast<const w::request_set_current_profile*>(op)->wanted(), m.profile_storage, true);
            m.payload.current_profile.profile = &m.profile_storage;
            return true;
        case w::operation_union_request_notify_stream_status: {
            auto t = static_cast<const w::request_notify_stream_status*>(op);
            fcsp_stream_status_t& s = m.payload.stream_status;
            // Started streams use the first slot and stopped streams the second. If the second
            // list is refused, the first block is still recorded, so the caller frees it.
            return read_streams(c, t->started(), s.started, s.started_count, arrays.blocks[0]) &&
                   read_streams(c, t->stopped(), s.stopped, s.stopped_count, arrays.blocks[1]);
        }
        case w::operation_union_subscription_wearable: {
            auto t = static_cast<const w::subscription_wearable*>(op);
            fcsp_wearable_t& d = m.payload.wearable;
            d.timestamp_us = join_halves(t->timestamp_high(), t->timestamp_low());
            // As with gaze points, each validity counts only when it equals 1.
            d.first_valid = t->first_validity() == 1;
            d.first[0] = t->first_x();
            d.first[1] = t->first_y();
            d.first[2] = t->first_z();
            d.second_valid = t->second_validity() == 1;
            d.second[0] = t->second_x();
            d.second[1] = t->second_y();
            d.second[2] = t->second_z();
            return true;
        }
        case w::operation_union_subscription_device_list_change: {
            auto t = static_cast<const w::subscription_device_list_change*>(op);
            fcsp_device_list_change_t& d = m.payload.device_list_change;
            // Sent as two 32-bit halves, like the timestamps.
            d.value = join_halves(t->value_high(), t->value_low());
            COPY_TEXT(d.address, t->address());
            d.change = fcsp_enum_decode(FCSP_ENUM_DEVICE_LIST_CHANGE, t->change());
            d.readiness = fcsp_enum_decode(FCSP_ENUM_DEVICE_READINESS, t->readiness());
            return true;
        }
        case w::operation_union_request_set_fw_upgrade_allowed:
            // Any nonzero wire value becomes 1.
            m.payload.allowed = static_cast<const w::request_set_fw_upgrade_allowed*>(op)->allowed() ? 1 : 0;
            return true;
        case w::operation_union_subscription_user_presence: {
            auto t = static_cast<const w::subscription_user_presence*>(op);
            m.payload.user_presence.timestamp_us = join_halves(t->timestamp_high(), t->timestamp_low());
            m.payload.user_presence.status = fcsp_enum_decode(FCSP_ENUM_USER_PRESENCE_STATUS, t->status());
            return true;
        }
        case w::operation_union_request_send_statistics: {
            auto t = static_cast<const w::request_send_statistics*>(op);
            COPY_TEXT(m.payload.statistics.text_1, t->text_1());
            COPY_TEXT(m.payload.statistics.text_2, t->text_2());
            return true;
        }
        default: return true;  // tables without fields
    }
}

}  // namespace

fcsp_error_t fcsp_decode_payload(fcsp_context_t* c, const uint8_t* payload, size_t size, fcsp_message_handler_t handler,
                                 void* user_data) {
    // An empty or oversized payload is refused before verification.
    if (size == 0 || size > FCSP_MAX_PAYLOAD_SIZE) return FCSP_ERROR_INVALID_DATA;
    flatbuffers::Verifier verifier(payload, size);
    // The verifier checks the buffer's offsets and sizes before any accessor reads it.
    if (!w::VerifymessageBuffer(verifier)) return FCSP_ERROR_INVALID_DATA;
    const w::message* root = w::Getmessage(payload);

    fcsp_message_t message;
    // Zeroed so the kind and every payload field not filled start at zero.
    std::memset(&message, 0, sizeof message);
    message.transaction_id = root->transaction_id();
    const unsigned tag = (unsigned)root->op_type();
    const void* op = root->op();
    decoded_arrays arrays;
    // An absent operation or an unknown tag still reaches the handler, with only the transaction
    // id set and the kind left at none.
    if (op && kind_of_tag(tag) != FCSP_KIND_NONE) {
        message.kind = kind_of_tag(tag);
        if (!fill_payload(c, root->op_type(), op, message, arrays)) {
            fcsp_free(c, arrays.blocks[0]);
            fcsp_free(c, arrays.blocks[1]);
            // On refusal, the handler is not called and any arrays already allocated are freed.
            return FCSP_ERROR_INVALID_DATA;
        }
    }
    // The handler runs before the arrays are freed. Arrays and text pointers into the payload are
    // valid only during this call.
    handler(&message, user_data);
    fcsp_free(c, arrays.blocks[0]);
    fcsp_free(c, arrays.blocks[1]);
    return FCSP_ERROR_NO_ERROR;
}

fcsp_error_t fcsp_flatbuffer_parse(fcsp_context_t* c, const void* payload, size_t size, fcsp_message_handler_t handler,
                                   void* user_data) {
    // A null context is refused without logging, since there is no hook to log through.
    if (!c) return FCSP_ERROR_INVALID_PARAMETER;
    if (!payload || !handler) {
        FCSP_LOG(c, FCSP_ERROR_INVALID_PARAMETER);
        return FCSP_ERROR_INVALID_PARAMETER;
    }
    // Verified here too, so that no caller can hand an unchecked buffer to the
    // readers.
    fcsp_error_t result = fcsp_decode_payload(c, static_cast<const uint8_t*>(payload), size, handler, user_data);
    // Every decode failure is logged through the context before being returned.
    if (result != FCSP_ERROR_NO_ERROR) FCSP_LOG(c, result);
    return result;
}
