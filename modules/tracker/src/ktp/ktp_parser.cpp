/*
 * Turns framed packets from the input queue into packages. ktp_parser_parse gives back the
 * previous packet's payload, frames the next packet and passes it to parse_message. parse_message
 * checks the kind letter and the device status. It then decodes responses and notifications value
 * by value through parse_response and decode_value, and stream packets through parse_subscription.
 * Value slots, arrays and list records come from the value area behind the parser state, through a
 * ValueArena that starts again at offset 0 for every packet, so each parse overwrites the previous
 * package. Failure paths go through KTP_LOGGED, which passes the error's name and number to the
 * caller's log callback and then returns the error.
 */
#include "ktp_parser.h"

#include <cstdio>
#include <cstring>

#include "failure_line.h"
#include "ktp_parser_internal.h"
#include "text_copy.h"

using ktp_internal::ValueArena;

namespace ktp_internal {

// Formats one failure line and sends it at error level. Nothing is logged without a parser or a
// callback, or when the formatter returns zero.
void log_failure(ktp_parser_t* parser, const char* file, int line, const char* name, uint32_t value,
                 const char* function) {
    if (!parser || !parser->log) return;
    char text[KORVI_FAILURE_LINE_SIZE];
    if (korvi_format_failure_line(text, file, line, name, value, function))
        parser->log(parser->log_user, KTP_PARSER_LOG_LEVEL_ERROR, text);
}

}  // namespace ktp_internal

namespace {

// Function name given to KTP_LOGGED for failures inside parse_response; decode_value and its
// helpers only return codes, so this name stands for all of them.
constexpr const char* kParseResponse = "parse_response";

/* Result of decoding one value: 0, or the parser error to report. */
using Result = ktp_parser_error_t;
// decode_value and its helpers use kOk for success and kBad for malformed or unexpected fields.
// They use kFull when the value area cannot hold the records.
constexpr Result kOk = KTP_PARSER_ERROR_NO_ERROR;
constexpr Result kBad = KTP_PARSER_ERROR_UNKNOWN;
constexpr Result kFull = KTP_PARSER_ERROR_BUFFER_TOO_SMALL;

/* Lists of node records: one list header, then `count` nodes of one kind,
 * each decoded and copied into a record of the value area. */
template <typename Node, typename Record>
Result decode_list(etp_ipq_t* q, ValueArena* arena, int (*read)(etp_ipq_t*, Node*), void (*store)(Record*, const Node&),
                   uint32_t* count_out, Record** items_out) {
    uint32_t count, tag;
    // The list header gives the element count, which the arena request below is sized from before
    // any node is read.
    if (etp_ipq_read_list(q, &count, &tag)) return kBad;
    // The product is computed in 64 bits, so a large wire count fails with kFull instead of
    // wrapping. For example, 3 stream types take 3 × 136 = 408 bytes.
    Record* items = (Record*)arena->take((uint64_t)count * sizeof(Record), alignof(Record));
    if (!items) return kFull;
    for (uint32_t i = 0; i < count; ++i) {
        Node node;
        // A node that fails to decode aborts the whole value with kBad. The records already stored
        // stay in the arena, and the count and items outputs are left unset.
        if (read(q, &node)) return kBad;
        store(&items[i], node);
    }
    *count_out = count;
    *items_out = items;
    return kOk;
}

void store_sttype(ktp_stream_type_t* r, const tree_xds_sttype_t& n) {
    // The device stream id is mapped to the protocol's stream index, for example 1281 to 2. An id
    // outside the table gives 0.
    r->stream = ktp_stream_index_from_device_id(n.stream_id);
    r->number = n.number;
    korvi_copy_text(r->name, sizeof r->name, n.name);
    korvi_copy_text(r->description, sizeof r->description, n.description);
}

void store_stcol(ktp_stream_column_t* r, const tree_xds_stcol_t& n) {
    r->first = n.first;
    r->second = n.second;
    r->third = n.third;
    korvi_copy_text(r->name, sizeof r->name, n.name);
    korvi_copy_text(r->description, sizeof r->description, n.description);
}

void store_extension(ktp_extension_t* r, const tree_extension_t& n) {
    r->first = n.first;
    r->second = n.second;
    korvi_copy_text(r->name, sizeof r->name, n.name);
    r->third = n.third;
}

void store_keyvalue(ktp_keyvalue_t* r, const tree_keyvaluepair_t& n) {
    r->key = n.key;
    korvi_copy_text(r->text, sizeof r->text, n.text);
}

void store_pair(ktp_u32_pair_t* r, const tree_u32_pair_t& n) {
    r->first = n.first;
    r->second = n.second;
}

/* Key/value nodes up to the end of the payload; a node that does not
 * decode ends the list. */
Result decode_keyvalue_rest(etp_ipq_t* q, ValueArena* arena, ktp_value_t* v) {
    // Start empty so that a payload with no key/value nodes still yields a defined value.
    v->data.keyvalues.count = 0;
    v->data.keyvalues.items = nullptr;
    while (q->payload.unread > 0) {
        tree_keyvaluepair_t node;
        // A failed node read ends the list quietly instead of failing the value.
        if (etp_ipq_read_keyvaluepair(q, &node)) break;
        // Each record is 124 bytes with 4-byte alignment, so successive takes are adjacent and the
        // items pointer plus count addresses them as one array.
        auto* record = (ktp_keyvalue_t*)arena->take(sizeof(ktp_keyvalue_t), alignof(ktp_keyvalue_t));
        // Running out of arena space does fail the value, unlike a bad node.
        if (!record) return kFull;
        /* Records are consecutive: each one follows the previous. */
        if (!v->data.keyvalues.items) v->data.keyvalues.items = record;
        store_keyvalue(record, node);
        ++v->data.keyvalues.count;
    }
    // With no records, items points at the current end of the used area, so it is never null even
    // when count is 0.
    if (!v->data.keyvalues.items) v->data.keyvalues.items = (ktp_keyvalue_t*)(arena->base + arena->used);
    return kOk;
}

Result decode_config_key(etp_ipq_t* q, ktp_value_t* v) {
    tree_confkey_t key;
    // A key that carries no value kind is refused like a decode failure.
    if (etp_ipq_read_confkey(q, &key) || key.value_kind == TREE_CONFKEY_NONE) return kBad;
    // Schema codes 9, 16 and 17 all reach this function, and each is stored as type 18.
    v->type = KTP_VALUE_TYPE_CONFIG_KEY;
    switch (key.value_kind) {
        case TREE_CONFKEY_U32: v->data.config.u32 = key.value.u32; break;
        case TREE_CONFKEY_S32: v->data.config.s32 = key.value.s32; break;
        case TREE_CONFKEY_FIXED22X42: v->data.config.f64 = key.value.f64; break;
        // Any other value kind is treated as text and copied into the 512-byte config text.
        default: korvi_copy_text(v->data.config.text, sizeof v->data.config.text, key.value.text); break;
    }
    return kOk;
}

Result decode_value(etp_ipq_t* q, ValueArena* arena, ktp_value_t* v, ktp_value_type_t type) {
    ktp_value_data_t& d = v->data;
    // The schema type is stored first; decode_config_key later replaces it with 18.
    v->type = type;
    switch ((int)type) {
        case KTP_VALUE_TYPE_U32: return etp_ipq_read_u32(q, &d.u32) ? kBad : kOk;
        case KTP_VALUE_TYPE_S32: return etp_ipq_read_s32(q, &d.s32) ? kBad : kOk;
        case KTP_VALUE_TYPE_U64: return etp_ipq_read_u64(q, &d.u64) ? kBad : kOk;
        case KTP_VALUE_TYPE_S64: return etp_ipq_read_s64(q, &d.s64) ? kBad : kOk;
        case KTP_VALUE_TYPE_FLOAT: return etp_ipq_read_f16x16(q, &d.f32) ? kBad : kOk;
        case KTP_VALUE_TYPE_FLOAT_VECTOR: {
            uint32_t n;
            // The element count is peeked without consuming the field. When the next field is not
            // a 16.16 vector, the reader is called with capacity 0 only to report the error.
            if (field_peek_vector_count(&q->payload, FIELD_TAG_FIXED16X16_VECTOR, &n)) {
                float unused;
                etp_ipq_read_f16x16_arr(q, &unused, &n, 0); /* reports the wrong tag */
                return kBad;
            }
            // Only KTP_VECTOR_MAX_ELEMENTS floats are kept. For n = 14, 10 floats (40 bytes) are
            // taken and the reader drops the other 4.
            uint32_t kept = n < KTP_VECTOR_MAX_ELEMENTS ? n : KTP_VECTOR_MAX_ELEMENTS;
            float* floats = (float*)arena->take((uint64_t)kept * sizeof(float), alignof(float));
            if (!floats) return kFull;
            d.floats.values = floats;
            return etp_ipq_read_f16x16_arr(q, floats, &d.floats.count, kept) ? kBad : kOk;
        }
        case KTP_VALUE_TYPE_STRING: {
            char* text;
            if (etp_ipq_read_string(q, &text)) return kBad;
            // The text points into the packet payload and stays valid only until the payload is
            // given back at the next parse.
            d.text = text;
            return kOk;
        }
        case KTP_VALUE_TYPE_STRING_VECTOR: {
            uint32_t n;
            // Unlike float vectors, a string vector longer than KTP_VECTOR_MAX_ELEMENTS is refused
            // as a whole, because the string reader fails when n exceeds its capacity.
            if (field_peek_vector_count(&q->payload, FIELD_TAG_STRING_VECTOR, &n) || n > KTP_VECTOR_MAX_ELEMENTS) {
                char* unused[1];
                etp_ipq_read_string_arr(q, unused, &n, 0); /* reports the wrong tag */
                return kBad;
            }
            char** texts = (char**)arena->take((uint64_t)n * sizeof(char*), alignof(char*));
            if (!texts) return kFull;
            d.texts.texts = (const char**)texts;
            return etp_ipq_read_string_arr(q, texts, &d.texts.count, n) ? kBad : kOk;
        }
        // These schema codes are decoded as a configuration key.
        case KTP_VALUE_TYPE_POINT2D:
        case KTP_VALUE_TYPE_ROW:
        case KTP_VALUE_TYPE_CONFIG_KEY_SCHEMA:
        case KTP_VALUE_TYPE_CONFIG_KEY: return decode_config_key(q, v);
        case KTP_VALUE_TYPE_POINT3D: {
            tree_point3d_t p;
            if (etp_ipq_read_point3d(q, &p)) return kBad;
            // The point's coordinates are cast to float for the stored record.
            d.point3d = ktp_point3d_t{(float)p.x, (float)p.y, (float)p.z};
            return kOk;
        }
        case KTP_VALUE_TYPE_BLOB: {
            const uint8_t* data;
            uint32_t n;
            if (etp_ipq_read_blob(q, &data, &n)) return kBad;
            d.blob.size = n;
            // The blob data points into the payload, like string values.
            d.blob.data = data;
            return kOk;
        }
        case KTP_VALUE_TYPE_STREAM_TYPE_LIST:
            return decode_list<tree_xds_sttype_t, ktp_stream_type_t>(q, arena, etp_ipq_read_xds_sttype, store_sttype,
                                                                     &d.stream_types.count, &d.stream_types.items);
        case KTP_VALUE_TYPE_STREAM_COLUMN_LIST:
            return decode_list<tree_xds_stcol_t, ktp_stream_column_t>(q, arena, etp_ipq_read_xds_stcol, store_stcol,
                                                                      &d.stream_columns.count, &d.stream_columns.items);
        case KTP_VALUE_TYPE_EXTENSION_LIST:
            return decode_list<tree_extension_t, ktp_extension_t>(q, arena, etp_ipq_read_extension, store_extension,
                                                                  &d.extensions.count, &d.extensions.items);
        case KTP_VALUE_TYPE_KEYVALUE_LIST:
            return decode_list<tree_keyvaluepair_t, ktp_keyvalue_t>(q, arena, etp_ipq_read_keyvaluepair, store_keyvalue,
                                                                    &d.keyvalues.count, &d.keyvalues.items);
        case KTP_VALUE_TYPE_U32_PAIR_LIST:
            return decode_list<tree_u32_pair_t, ktp_u32_pair_t>(q, arena, etp_ipq_read_u32_pair, store_pair,
                                                                &d.pairs.count, &d.pairs.items);
        // This value consumes the rest of the payload, so it decodes key/value nodes until nothing
        // is unread.
        case KTP_VALUE_TYPE_KEYVALUE_REST: return decode_keyvalue_rest(q, arena, v);
        case KTP_VALUE_TYPE_U32_PAIR: {
            tree_u32_pair_t p;
            if (etp_ipq_read_u32_pair(q, &p)) return kBad;
            store_pair(&d.pair, p);
            return kOk;
        }
        // Point lists (11, 12) and any code not handled above fail the response.
        default: /* lists of points and codes outside the table */ return kBad;
    }
}

ktp_parser_error_t parse_response(ktp_parser_t* parser, ktp_package_t* package, uint32_t operation_id,
                                  ValueArena* arena) {
    ktp_response_definition_t schema;
    // The definition gives count 0 for an operation that is not in the schema table. The take
    // below then asks for 0 bytes, and the loop decodes nothing.
    ktp_response_definition(operation_id, &schema);
    auto* values = (ktp_value_t*)arena->take((uint64_t)schema.count * sizeof(ktp_value_t), alignof(ktp_value_t));
    if (!values) return KTP_LOGGED(parser, kFull, kParseResponse);
    // Slots are zeroed first, so values left unreached after a failure keep type 0.
    memset(values, 0, (size_t)schema.count * sizeof(ktp_value_t));
    package->values = values;
    package->value_count = (int32_t)schema.count;
    // Values are read from the queue in schema order, each starting where the previous one ended.
    for (uint32_t i = 0; i < schema.count; ++i) {
        Result r = decode_value(&parser->queue, arena, &values[i], schema.types[i]);
        if (r != kOk) return KTP_LOGGED(parser, r, kParseResponse);
    }
    return KTP_PARSER_ERROR_NO_ERROR;
}

// Maps the header's kind letter to a package kind; any other letter gives KTP_PACKAGE_KIND_NONE.
ktp_package_kind_t kind_from_letter(uint32_t letter) {
    switch (letter) {
        case ETP_KIND_REQUEST: return KTP_PACKAGE_KIND_REQUEST;
        case ETP_KIND_RESPONSE: return KTP_PACKAGE_KIND_RESPONSE;
        case ETP_KIND_STREAM: return KTP_PACKAGE_KIND_STREAM;
        case ETP_KIND_L: return KTP_PACKAGE_KIND_L;
        case ETP_KIND_C: return KTP_PACKAGE_KIND_C;
        case ETP_KIND_NOTIFICATION: return KTP_PACKAGE_KIND_NOTIFICATION;
        default: return KTP_PACKAGE_KIND_NONE;
    }
}

ktp_parser_error_t parse_message(ktp_parser_t* parser, ktp_package_t* package) {
    static const char* const kFunction = "parse_message";
    etp_header_t header;
    etp_ipq_header(&parser->queue, &header);
    // The arena starts at offset 0 for every packet, which reuses the area the previous package
    // pointed into.
    ValueArena arena{parser->value_area, parser->value_area_size, 0};

    package->transaction_id = header.transaction_id;
    package->kind = KTP_PACKAGE_KIND_NONE;
    package->stream = 0;
    package->value_count = 0;
    package->values = (ktp_value_t*)parser->value_area;

    ktp_package_kind_t kind = kind_from_letter(header.kind);
    // The package fields are reset before this check, so even a rejected packet leaves a defined
    // package with no values.
    if (kind == KTP_PACKAGE_KIND_NONE) return KTP_LOGGED(parser, KTP_PARSER_ERROR_UNKNOWN, kFunction);
    package->kind = kind;

    if (header.status != 0) {
        // The raw status is logged before it is mapped, because mapping loses the original code.
        ktp_internal::log_failure(parser, __FILE__, __LINE__, "KTP protocol error", header.status, kFunction);
        return KTP_LOGGED(parser, ktp_parser_error_from_protocol_error(header.status), kFunction);
    }

    switch (kind) {
        case KTP_PACKAGE_KIND_RESPONSE: return parse_response(parser, package, header.operation_id, &arena);
        case KTP_PACKAGE_KIND_NOTIFICATION:
            package->notification = ktp_notification_from_device_id(header.operation_id);
            // A notification id missing from the notification table is reported as success with no
            // values and notification number 0.
            if (package->notification == 0) return KTP_PARSER_ERROR_NO_ERROR;
            // Notifications are decoded with the response schema under the same id. For example,
            // 1640 is notification 12 and carries one float.
            return parse_response(parser, package, header.operation_id, &arena);
        case KTP_PACKAGE_KIND_STREAM:
            return ktp_internal::parse_subscription(parser, package, header.operation_id, &arena);
        // Request, L and C packages are recognized but not decoded, so they end here as UNKNOWN.
        default: return KTP_LOGGED(parser, KTP_PARSER_ERROR_UNKNOWN, kFunction);
    }
}

}  // namespace

extern "C" {

ktp_parser_error_t ktp_parser_create(ktp_parser_t** out, void* memory, size_t memory_size, ktp_parser_log_fn log,
                                     void* log_user, etp_alloc_fn allocate, etp_free_fn release, void* hook_user) {
    static const char* const kFunction = "ktp_parser_create";
    /* Place the state and the value area on suitable boundaries whatever
     * alignment the caller's memory has. */
    uintptr_t start = (uintptr_t)memory;
    // The state is rounded up to its alignment. With memory at 0x1003 and 8-byte alignment, the
    // state starts at 0x1008, and the value area follows it at the next ktp_value_t boundary.
    uintptr_t state = (start + alignof(ktp_parser_t) - 1) & ~(uintptr_t)(alignof(ktp_parser_t) - 1);
    uintptr_t area = (state + sizeof(ktp_parser_t) + alignof(ktp_value_t) - 1) & ~(uintptr_t)(alignof(ktp_value_t) - 1);
    uintptr_t end = start + memory_size;
    // The end < start test catches a memory size that wraps the address range.
    if (!out || !memory || memory_size < sizeof(ktp_parser_t) || end < start || state + sizeof(ktp_parser_t) > end) {
        // A zeroed local parser carries only the log callback, so this failure can be logged
        // without touching the caller's memory.
        ktp_parser_t stand_in{};
        stand_in.log = log;
        stand_in.log_user = log_user;
        return KTP_LOGGED(&stand_in, KTP_PARSER_ERROR_UNKNOWN, kFunction);
    }
    auto* parser = (ktp_parser_t*)state;
    memset(parser, 0, sizeof *parser);
    parser->log = log;
    parser->log_user = log_user;
    etp_ipq_init(&parser->queue, KTP_PARSER_PAYLOAD_LIMIT);
    // A custom allocator is installed only when both hooks are given. If installing fails, the
    // queue is released before returning.
    if (allocate && release && etp_ipq_set_allocator(&parser->queue, allocate, release, hook_user)) {
        etp_ipq_release(&parser->queue);
        return KTP_LOGGED(parser, KTP_PARSER_ERROR_UNKNOWN, kFunction);
    }
    // When the state fills the memory, the value area is an empty block at its end. Its size is
    // capped at 0xFFFFFFFF because the field is 32-bit.
    parser->value_area = (uint8_t*)(area < end ? area : end);
    parser->value_area_size = area < end ? (uint32_t)((end - area) > 0xFFFFFFFFu ? 0xFFFFFFFFu : end - area) : 0;
    *out = parser;
    return KTP_PARSER_ERROR_NO_ERROR;
}

ktp_parser_error_t ktp_parser_destroy(ktp_parser_t* parser) {
    if (!parser) return KTP_PARSER_ERROR_UNKNOWN;
    etp_ipq_release(&parser->queue);
    parser->payload_held = 0;
    return KTP_PARSER_ERROR_NO_ERROR;
}

ktp_parser_error_t ktp_parser_add_data(ktp_parser_t* parser, const void* bytes, uint32_t count) {
    static const char* const kFunction = "ktp_parser_add_data";
    if (!parser) return KTP_PARSER_ERROR_UNKNOWN;
    // input_pending refuses new bytes until parse has answered NEED_MORE_DATA, because the queue
    // still refers to the bytes added before.
    if (!bytes || count == 0 || parser->input_pending) return KTP_LOGGED(parser, KTP_PARSER_ERROR_UNKNOWN, kFunction);
    if (etp_ipq_append(&parser->queue, bytes, count)) return KTP_LOGGED(parser, KTP_PARSER_ERROR_UNKNOWN, kFunction);
    parser->input_pending = 1;
    return KTP_PARSER_ERROR_NO_ERROR;
}

ktp_parser_error_t ktp_parser_parse(ktp_parser_t* parser, ktp_package_t* package) {
    static const char* const kFunction = "ktp_parser_parse";
    if (!parser) return KTP_PARSER_ERROR_UNKNOWN;
    if (!package) return KTP_LOGGED(parser, KTP_PARSER_ERROR_UNKNOWN, kFunction);
    if (parser->payload_held) {
        // The previous packet's payload is given back only now, so a package stays valid until the
        // next parse.
        etp_ipq_release(&parser->queue);
        parser->payload_held = 0;
    }
    int framed = etp_ipq_process(&parser->queue);
    // After framing, payload memory may be held, so it must be given back on the next call or on
    // destroy.
    parser->payload_held = 1;
    if (framed == ETP_IPQ_NEED_DATA) {
        parser->payload_held = 0;
        // NEED_DATA means the added bytes are all consumed: nothing is held, and add_data may be
        // called again.
        parser->input_pending = 0;
        return KTP_PARSER_ERROR_NEED_MORE_DATA;
    }
    if (framed != ETP_IPQ_PACKET) return KTP_LOGGED(parser, KTP_PARSER_ERROR_UNKNOWN, kFunction);
    ktp_parser_error_t error = parse_message(parser, package);
    if (error != KTP_PARSER_ERROR_NO_ERROR) return KTP_LOGGED(parser, error, kFunction);
    return KTP_PARSER_ERROR_NO_ERROR;
}

}  // extern "C"
