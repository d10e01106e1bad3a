// Turns parsed stream and notification packages into tracker records and
// hands them to the receive callbacks. Records live on the stack; pixel and
// custom data are passed as pointers into the parser's payload.
#include <stddef.h>
#include <string.h>

#include "text_copy.h"
#include "tracker_ktp.h"

namespace {

// How a column's value is stored into its record.
enum store_kind : uint8_t {
    // Each kind fixes two things: the value type a column must arrive with, checked through
    // stored_type, and the number of bytes store copies into the field, which is the size of that
    // value, not of the field.
    STORE_S64,
    STORE_U32,
    STORE_S32,
    STORE_FLOAT,
    STORE_POINT2D,
    STORE_POINT3D,
    STORE_BLOB,      // the size into the record, the bytes beside it
    STORE_LOW_BYTE,  // the stored value's low byte into a u8
    STORE_U32_WIDE,  // a u32 into a u64 field
};

// Marks a column_rule with no presence flag; no field offset inside a record can be SIZE_MAX, so
// store tests for it before setting a flag.
const size_t kNoPresence = SIZE_MAX;

// One column of one stream: the row's column id, where store writes its value inside the record,
// and, for an optional item, where the flag marking it present lives.
struct column_rule {
    uint32_t column;
    uint32_t value_type;  // the type the parser stores for this column
    store_kind kind;
    size_t offset;
    size_t presence;  // offset of the item's presence flag, or kNoPresence
};

// COLUMN gives a plain field with no flag; OPTIONAL expects an item with value and presence
// members and records both offsets, so a stored value is also marked present.
#define COLUMN(id, kind, record, field) \
    { id, 0, kind, offsetof(record, field), kNoPresence }
#define OPTIONAL(id, kind, record, item) \
    { id, 0, kind, offsetof(record, item.value), offsetof(record, item.presence) }

// Gives the only parser value type accepted for a kind; process_subscription fails the whole row
// with an internal error when a column arrives with any other type. Two kinds share U32 and two
// share S32 because they differ only in how the value is written. The return after the switch is
// reached only by a value outside the enum.
uint32_t stored_type(store_kind kind) {
    switch (kind) {
        case STORE_S64: return KTP_VALUE_TYPE_S64;
        case STORE_U32:
        case STORE_U32_WIDE: return KTP_VALUE_TYPE_U32;
        case STORE_S32:
        case STORE_LOW_BYTE: return KTP_VALUE_TYPE_S32;
        case STORE_FLOAT: return KTP_VALUE_TYPE_FLOAT;
        case STORE_POINT2D: return KTP_VALUE_TYPE_POINT2D;
        case STORE_POINT3D: return KTP_VALUE_TYPE_POINT3D;
        case STORE_BLOB: return KTP_VALUE_TYPE_BLOB;
    }
    return KTP_VALUE_TYPE_NONE;
}

// Six consecutive column ids per eye: with first 2 the left eye takes ids 2 to 7, and with first 8
// the right eye takes 8 to 13, so the two expansions never overlap.
#define EYE_COLUMNS(first, eye)                                                          \
    COLUMN(first + 0, STORE_POINT3D, tracker_gaze_data_t, eye.gaze_origin_ucs),          \
        COLUMN(first + 1, STORE_POINT3D, tracker_gaze_data_t, eye.gaze_origin_trackbox), \
        COLUMN(first + 2, STORE_POINT3D, tracker_gaze_data_t, eye.gaze_point_ucs),       \
        COLUMN(first + 3, STORE_POINT2D, tracker_gaze_data_t, eye.gaze_point_display),   \
        COLUMN(first + 4, STORE_FLOAT, tracker_gaze_data_t, eye.pupil_diameter),         \
        COLUMN(first + 5, STORE_U32, tracker_gaze_data_t, eye.validity)

// Order matters only for duplicate ids, where rule_tables keeps the earliest rule; the ids here
// are distinct and below 64, and the optional ones lie outside both eye ranges.
const column_rule kGazeColumns[] = {
    COLUMN(1, STORE_S64, tracker_gaze_data_t, timestamp_us),
    EYE_COLUMNS(2, left),
    EYE_COLUMNS(8, right),
    COLUMN(27, STORE_U32, tracker_gaze_data_t, combined_gaze_point_validity),
    COLUMN(28, STORE_POINT2D, tracker_gaze_data_t, combined_gaze_point_display),
    OPTIONAL(14, STORE_U32, tracker_gaze_data_t, column_14),
    OPTIONAL(17, STORE_U32, tracker_gaze_data_t, column_17),
    OPTIONAL(20, STORE_U32, tracker_gaze_data_t, column_20),
    OPTIONAL(21, STORE_U32, tracker_gaze_data_t, column_21),
    OPTIONAL(22, STORE_U32, tracker_gaze_data_t, column_22),
    OPTIONAL(23, STORE_POINT3D, tracker_gaze_data_t, column_23),
    OPTIONAL(24, STORE_POINT3D, tracker_gaze_data_t, column_24),
};

const column_rule kPresenceColumns[] = {
    COLUMN(1, STORE_S64, tracker_presence_data_t, timestamp_us),
    COLUMN(2, STORE_S32, tracker_presence_data_t, presence),
};

// Columns 1 to 4 are shared by all three image records; process_subscription reads width, height
// and bits per pixel back from them for its size check.
#define IMAGE_COLUMNS(record)                                                                 \
    COLUMN(1, STORE_S64, record, timestamp_us), COLUMN(2, STORE_U32, record, bits_per_pixel), \
        COLUMN(3, STORE_U32, record, width), COLUMN(4, STORE_U32, record, height)

// Blob column 5 is also this stream's delivery column in kStreams, so a row without it is dropped
// as an image without pixels.
const column_rule kImageColumns[] = {
    IMAGE_COLUMNS(tracker_image_t),
    COLUMN(5, STORE_BLOB, tracker_image_t, data_size),
};

const column_rule kCleanIrColumns[] = {
    IMAGE_COLUMNS(tracker_clean_ir_t),
    COLUMN(5, STORE_BLOB, tracker_clean_ir_t, data_size),
    COLUMN(6, STORE_LOW_BYTE, tracker_clean_ir_t, column_6),
};

// Here the blob is column 7, matching this stream's delivery column; columns 5 and 6 are plain u32
// fields.
const column_rule kDiagnosticsImageColumns[] = {
    IMAGE_COLUMNS(tracker_diagnostics_image_t),
    COLUMN(5, STORE_U32, tracker_diagnostics_image_t, column_5),
    COLUMN(6, STORE_U32, tracker_diagnostics_image_t, column_6),
    COLUMN(7, STORE_BLOB, tracker_diagnostics_image_t, data_size),
};

// Same id layout as the gaze eyes: the left eye takes 2 to 7 and the right eye 8 to 13; the table
// then goes on with 14 to 17.
#define WEARABLE_EYE_COLUMNS(first, eye)                                                    \
    COLUMN(first + 0, STORE_POINT3D, tracker_wearable_data_t, eye.gaze_origin),             \
        COLUMN(first + 1, STORE_U32, tracker_wearable_data_t, eye.gaze_origin_validity),    \
        COLUMN(first + 2, STORE_POINT3D, tracker_wearable_data_t, eye.gaze_direction),      \
        COLUMN(first + 3, STORE_U32, tracker_wearable_data_t, eye.gaze_direction_validity), \
        COLUMN(first + 4, STORE_FLOAT, tracker_wearable_data_t, eye.pupil_diameter),        \
        COLUMN(first + 5, STORE_FLOAT, tracker_wearable_data_t, eye.column_7)

const column_rule kWearableColumns[] = {
    COLUMN(1, STORE_S64, tracker_wearable_data_t, timestamp_us),
    WEARABLE_EYE_COLUMNS(2, left),
    WEARABLE_EYE_COLUMNS(8, right),
    COLUMN(14, STORE_U32, tracker_wearable_data_t, column_14),
    COLUMN(15, STORE_U32, tracker_wearable_data_t, column_15),
    COLUMN(16, STORE_POINT2D, tracker_wearable_data_t, left.pupil_position),
    COLUMN(17, STORE_POINT2D, tracker_wearable_data_t, right.pupil_position),
};

// Column 2 arrives as a u32 and is zero-extended into a 64-bit field.
const column_rule kSyncportColumns[] = {
    COLUMN(1, STORE_S64, tracker_digital_syncport_data_t, timestamp_us),
    COLUMN(2, STORE_U32_WIDE, tracker_digital_syncport_data_t, column_2),
    COLUMN(3, STORE_U32, tracker_digital_syncport_data_t, value),
};

// With offset 0, store writes the blob's size into the first bytes of the zeroed union; deliver
// ignores the record for this stream and passes only the blob's pointer and size.
const column_rule kCustomColumns[] = {
    {1, 0, STORE_BLOB, 0, kNoPresence},  // no record: the bytes go to the callback as they are
};

#undef COLUMN
#undef OPTIONAL
#undef EYE_COLUMNS
#undef IMAGE_COLUMNS
#undef WEARABLE_EYE_COLUMNS

// One stream the wire-protocol tracker decodes.
struct stream_spec {
    // Matched against package->stream; the spec's position in kStreams is the slot used for drop
    // counts and rule lookup.
    uint32_t stream_index;
    const char* method;  // the name failures are logged under
    const column_rule* columns;
    size_t column_count;
    uint32_t delivery_column;  // delivered only when the row carried it; 0: always
    bool image;                // its dimensions must agree with its data size
    bool timestamped;          // a row without column 1 is dropped
};

#define STREAM(index, method, columns, delivery, image, timestamped) \
    { index, method, columns, sizeof columns / sizeof columns[0], delivery, image, timestamped }

// The order of this table is the row order of drops_pending and of the drop report, and its length
// must equal TRACKER_KTP_DROP_STREAMS, which the static_assert below checks.
const stream_spec kStreams[] = {
    STREAM(KTP_STREAM_GAZE, "process_gaze", kGazeColumns, 0, false, true),
    STREAM(KTP_STREAM_EYE_IMAGE, "process_image", kImageColumns, 5, true, true),
    STREAM(KTP_STREAM_CLEAN_IR, "process_clean_ir", kCleanIrColumns, 5, true, true),
    STREAM(KTP_STREAM_USER_PRESENCE, "process_presence", kPresenceColumns, 0, false, true),
    STREAM(KTP_STREAM_WEARABLE, "process_wearable", kWearableColumns, 0, false, true),
    STREAM(KTP_STREAM_CUSTOM_BINARY, "process_custom_stream", kCustomColumns, 0, false, false),
    STREAM(KTP_STREAM_DIAGNOSTICS_IMAGE, "process_diagnostics_image", kDiagnosticsImageColumns, 7, true, true),
    STREAM(KTP_STREAM_DIGITAL_SYNCPORT, "process_digital_syncport_data", kSyncportColumns, 0, false, true),
};

#undef STREAM

const size_t kStreamCount = sizeof kStreams / sizeof kStreams[0];

// The first rule of each column id, per stream (kNoRule: none), so that a
// row's columns find their rules without a search: with a score of columns
// a sample, the search cost more than the storing. Every rule's column is
// below 64 (the row's presence bits).
const uint8_t kNoRule = 0xFF;
// Also the width of the `seen` mask in process_subscription; ids at or above it get no rule and
// are skipped.
const uint32_t kRuleColumns = 64;

// Built once, on the first stream row, as a function-local static. Walking each stream's rules
// from last to first lets an earlier rule overwrite a later one with the same id, so each cell
// holds the first. Indices are kept as uint8_t with 0xFF as kNoRule, so a stream may have at most
// 255 rules.
struct rule_tables {
    uint8_t first[kStreamCount][kRuleColumns];
    rule_tables() {
        memset(first, kNoRule, sizeof first);
        for (size_t s = 0; s < kStreamCount; ++s)
            for (size_t k = kStreams[s].column_count; k-- > 0;)
                if (kStreams[s].columns[k].column < kRuleColumns) first[s][kStreams[s].columns[k].column] = uint8_t(k);
    }
};

// Every record a stream method may fill; one of them is used per row.
union any_record {
    // Rules write by byte offset into the zeroed union, so only the member belonging to the row's
    // stream holds meaningful values; deliver passes that member by address.
    tracker_gaze_data_t gaze;
    tracker_presence_data_t presence;
    tracker_image_t image;
    tracker_clean_ir_t clean_ir;
    tracker_wearable_data_t wearable;
    tracker_diagnostics_image_t diagnostics_image;
    tracker_digital_syncport_data_t syncport;
};

// The blob that came with a row.
struct row_blob {
    // The pointer and size of the row's blob as the parser gave them; they stay null and 0 when
    // the row had no blob column.
    const void* data = nullptr;
    uint64_t size = 0;
};

// Writes one value with memcpy at the rule's byte offset, so fields need no alignment. A blob
// leaves its pointer in `blob` and only its size in the record. For an optional item the presence
// flag is set after the value; a later column with the same id overwrites both.
void store(uint8_t* record, const column_rule& rule, const ktp_scalar_t& value, row_blob& blob) {
    uint8_t* field = record + rule.offset;
    switch (rule.kind) {
        case STORE_S64: memcpy(field, &value.s64, sizeof value.s64); break;
        case STORE_U32: memcpy(field, &value.u32, sizeof value.u32); break;
        case STORE_S32: memcpy(field, &value.s32, sizeof value.s32); break;
        case STORE_FLOAT: memcpy(field, &value.f32, sizeof value.f32); break;
        case STORE_POINT2D: memcpy(field, &value.point2d, sizeof(tracker_point2d_t)); break;
        case STORE_POINT3D: memcpy(field, &value.point3d, sizeof(tracker_point3d_t)); break;
        // Keeps bits 0 to 7: a value of 0x1234 stores 0x34 in the u8 field.
        case STORE_LOW_BYTE: *field = uint8_t(value.u32 & 0xFF); break;
        // Zero-extends: u32 0xFFFFFFFF becomes 0x00000000FFFFFFFF in the 64-bit field.
        case STORE_U32_WIDE: {
            const uint64_t wide = value.u32;
            memcpy(field, &wide, sizeof wide);
            break;
        }
        case STORE_BLOB:
            blob.data = value.blob.data;
            blob.size = value.blob.size;
            memcpy(field, &value.blob.size, sizeof value.blob.size);
            break;
    }
    if (rule.presence != kNoPresence) {
        const tracker_field_presence_t present = TRACKER_FIELD_PRESENCE_PRESENT;
        memcpy(record + rule.presence, &present, sizeof present);
    }
}

// Bytes an image of these dimensions takes, rounded up to whole bytes; false
// when the count does not fit in 64 bits.
bool image_bytes(uint64_t width, uint64_t height, uint64_t bits_per_pixel, uint64_t& bytes) {
    // Width and height come from u32 fields, so their product is at most (2^32-1)^2 and cannot
    // overflow 64 bits.
    const uint64_t pixels = width * height;  // both below 2^32
    // Keeps pixels * bits + 7 within 64 bits; zero bits per pixel skips the test, since then the
    // size is 0 and any blob passes the size check.
    if (bits_per_pixel && pixels > (UINT64_MAX - 7) / bits_per_pixel) return false;
    // Rounds up to whole bytes: 3 pixels at 10 bits are 30 bits, and (30 + 7) / 8 = 4 bytes; 640 x
    // 480 at 8 bits gives 307200 bytes.
    bytes = (pixels * bits_per_pixel + 7) / 8;
    return true;
}

// Returns what the stream's callback returns; process_subscription treats only 1 as accepted. An
// unset callback, or a stream index not listed, yields 0, which the caller counts as refused.
// Image callbacks get the blob pointer beside the record; the custom stream gets only pointer and
// size.
int deliver(const tracker_config_t& config, uint32_t stream_index, const any_record& r, const row_blob& blob) {
    void* user = config.user_data;
    switch (stream_index) {
        case KTP_STREAM_GAZE: return config.receive_gaze_data ? config.receive_gaze_data(user, &r.gaze) : 0;
        case KTP_STREAM_EYE_IMAGE: return config.receive_image ? config.receive_image(user, &r.image, blob.data) : 0;
        case KTP_STREAM_CLEAN_IR:
            return config.receive_clean_ir_frame ? config.receive_clean_ir_frame(user, &r.clean_ir, blob.data) : 0;
        case KTP_STREAM_USER_PRESENCE:
            return config.receive_presence_data ? config.receive_presence_data(user, &r.presence) : 0;
        case KTP_STREAM_WEARABLE:
            return config.receive_wearable_data ? config.receive_wearable_data(user, &r.wearable) : 0;
        case KTP_STREAM_CUSTOM_BINARY:
            return config.receive_custom_stream ? config.receive_custom_stream(user, blob.data, blob.size) : 0;
        case KTP_STREAM_DIAGNOSTICS_IMAGE:
            return config.receive_diagnostics_image
                       ? config.receive_diagnostics_image(user, &r.diagnostics_image, blob.data)
                       : 0;
        case KTP_STREAM_DIGITAL_SYNCPORT:
            return config.receive_digital_syncport_data ? config.receive_digital_syncport_data(user, &r.syncport) : 0;
    }
    return 0;
}

// How a device notification becomes a tracker notification.
enum notification_value {
    VALUE_NONE,
    VALUE_STATE_ON,
    VALUE_STATE_OFF,
    VALUE_DISPLAY_AREA,  // three 3-D points
    VALUE_FLOAT,
    VALUE_PAUSE_STATE,  // u32 0 or 1 picks the type; other values make nothing
    VALUE_PAIR_SECOND,  // the second u32 of a pair, as a float
    VALUE_U32,
    VALUE_ENUM,  // u32 1, 2 or 3; anything else becomes 3
    VALUE_TEXT,
};

// Maps the parser's notification id to the tracker's type, value type and conversion; two ids may
// share a tracker type, as 12 and 16 do, each with its own conversion.
struct notification_spec {
    uint32_t parser_id;
    tracker_notification_type_t type;
    tracker_notification_value_type_t value_type;
    notification_value value;
};

// Ids not listed are ignored without error. The state-only entries set a fixed state and read no
// package values. Entry 15 picks its type at run time from its value, so the type written here is
// only a starting value.
const notification_spec kNotifications[] = {
    {1, TRACKER_NOTIFICATION_TYPE_CALIBRATION_MODE_ENTERED, TRACKER_NOTIFICATION_VALUE_TYPE_STATE, VALUE_STATE_ON},
    {2, TRACKER_NOTIFICATION_TYPE_CALIBRATION_MODE_LEFT, TRACKER_NOTIFICATION_VALUE_TYPE_STATE, VALUE_STATE_OFF},
    {8, TRACKER_NOTIFICATION_TYPE_DEVICE_1271, TRACKER_NOTIFICATION_VALUE_TYPE_STATE, VALUE_STATE_ON},
    {9, TRACKER_NOTIFICATION_TYPE_DEVICE_1272, TRACKER_NOTIFICATION_VALUE_TYPE_STATE, VALUE_STATE_OFF},
    {10, TRACKER_NOTIFICATION_TYPE_TRACK_BOX_CHANGED, TRACKER_NOTIFICATION_VALUE_TYPE_NONE, VALUE_NONE},
    {11, TRACKER_NOTIFICATION_TYPE_DISPLAY_AREA_CHANGED, TRACKER_NOTIFICATION_VALUE_TYPE_DISPLAY_AREA,
     VALUE_DISPLAY_AREA},
    {12, TRACKER_NOTIFICATION_TYPE_GAZE_OUTPUT_FREQUENCY_CHANGED, TRACKER_NOTIFICATION_VALUE_TYPE_FLOAT, VALUE_FLOAT},
    {13, TRACKER_NOTIFICATION_TYPE_POWER_SAVE_ENTERED, TRACKER_NOTIFICATION_VALUE_TYPE_STATE, VALUE_STATE_ON},
    {14, TRACKER_NOTIFICATION_TYPE_POWER_SAVE_LEFT, TRACKER_NOTIFICATION_VALUE_TYPE_STATE, VALUE_STATE_OFF},
    {15, TRACKER_NOTIFICATION_TYPE_DEVICE_RESUMED, TRACKER_NOTIFICATION_VALUE_TYPE_STATE, VALUE_PAUSE_STATE},
    {16, TRACKER_NOTIFICATION_TYPE_GAZE_OUTPUT_FREQUENCY_CHANGED, TRACKER_NOTIFICATION_VALUE_TYPE_FLOAT,
     VALUE_PAIR_SECOND},
    {17, TRACKER_NOTIFICATION_TYPE_CALIBRATION_CHANGED, TRACKER_NOTIFICATION_VALUE_TYPE_UINT32, VALUE_U32},
    {18, TRACKER_NOTIFICATION_TYPE_COMBINED_GAZE_CHANGED, TRACKER_NOTIFICATION_VALUE_TYPE_ENUM, VALUE_ENUM},
    {19, TRACKER_NOTIFICATION_TYPE_DEVICE_FAULTS, TRACKER_NOTIFICATION_VALUE_TYPE_TEXT, VALUE_TEXT},
    {20, TRACKER_NOTIFICATION_TYPE_DEVICE_WARNINGS, TRACKER_NOTIFICATION_VALUE_TYPE_TEXT, VALUE_TEXT},
    {21, TRACKER_NOTIFICATION_TYPE_EYE_TRACKING_MODE_CHANGED, TRACKER_NOTIFICATION_VALUE_TYPE_TEXT, VALUE_TEXT},
};

// True when the package holds `count` values, each of `type`.
bool holds(const ktp_package_t* p, int count, uint32_t type) {
    // The count must match exactly. A count of 0 passes even with a null array, while a positive
    // count needs a non-null one.
    if (p->value_count != count || (count && !p->values)) return false;
    for (int i = 0; i < count; ++i)
        if (p->values[i].type != type) return false;
    return true;
}

}  // namespace

// Runs once per parsed package. A response returns before the batch flag is set, so a batch of
// responses alone never raises data-ready. Every other kind sets it, an unknown kind and a failed
// stream or notification included.
tracker_error_t tracker_ktp_t::process_package(const ktp_package_t* package) {
    if (package->kind == KTP_PACKAGE_KIND_RESPONSE) return TRACKER_ERROR_NO_ERROR;  // left to the request
    tracker_error_t result = TRACKER_ERROR_NO_ERROR;
    if (package->kind == KTP_PACKAGE_KIND_STREAM)
        result = process_subscription(package);
    else if (package->kind == KTP_PACKAGE_KIND_NOTIFICATION)
        result = process_notification(package);
    // The data-ready signal is raised once for the batch, not per package.
    batch_delivered = true;
    return result;
}

static_assert(sizeof kStreams / sizeof kStreams[0] == TRACKER_KTP_DROP_STREAMS, "one drop count row per stream");

// How each reason appears in the drop report.
const char* const kDropReasons[TRACKER_KTP_DROP_REASONS] = {
    "no device time stamp",
    "image size does not match its dimensions",
    "image without pixels",
    "refused by the receive callback",
};

// The pending count stops at UINT32_MAX instead of wrapping to 0, which report_drops would skip.
// The atomic totals are never reset, here or in report_drops. Any reason past the three named
// ones, REFUSED included, goes to refused_records.
void tracker_ktp_t::count_drop(size_t stream_slot, int reason) {
    uint32_t& pending = drops_pending[stream_slot][reason];
    if (pending < UINT32_MAX) ++pending;
    drops_to_report = true;
    switch (reason) {
        case TRACKER_KTP_DROP_NO_TIME_STAMP: ++dropped_rows; break;
        case TRACKER_KTP_DROP_SIZE_MISMATCH: ++dropped_images; break;
        case TRACKER_KTP_DROP_NO_PIXELS: ++dropped_images_without_pixels; break;
        default: ++refused_records; break;
    }
}

// The flag is cleared before the walk; each non-zero cell logs one line and goes back to 0.
// Example: 3 gaze rows without column 1 give one line naming process_gaze, 3 records and the
// time-stamp reason.
void tracker_ktp_t::report_drops() {
    if (!drops_to_report) return;
    drops_to_report = false;
    for (size_t slot = 0; slot < TRACKER_KTP_DROP_STREAMS; ++slot) {
        for (int reason = 0; reason < TRACKER_KTP_DROP_REASONS; ++reason) {
            const uint32_t count = drops_pending[slot][reason];
            if (!count) continue;
            drops_pending[slot][reason] = 0;
            internal_logf(TRACKER_LOG_LEVEL_WARNING, "%s: %u records dropped (%s)", kStreams[slot].method,
                          unsigned(count), kDropReasons[reason]);
        }
    }
}

// Stores each known column of the single row into a zeroed record, then applies the delivery,
// time-stamp and image-size checks in that order before calling back. A failed check counts a drop
// and returns no error; a malformed row or wrong column type returns an internal error with no
// drop counted; a callback answer other than 1 counts a refusal and returns
// TRACKER_ERROR_OPERATION_FAILED.
tracker_error_t tracker_ktp_t::process_subscription(const ktp_package_t* package) {
    const stream_spec* stream = nullptr;
    // No break: with distinct stream indices the loop finds at most one spec. An unknown stream is
    // ignored.
    for (const stream_spec& s : kStreams)
        if (s.stream_index == package->stream) stream = &s;
    if (!stream) return TRACKER_ERROR_NO_ERROR;
    // The spec's position in kStreams, its row in drops_pending and in the rule tables.
    const size_t slot = size_t(stream - kStreams);

    // A stream package must hold exactly one row value; a row that claims columns but has no
    // column array fails here too.
    if (!holds(package, 1, KTP_VALUE_TYPE_ROW) ||
        (package->values[0].data.row.count && !package->values[0].data.row.columns))
        return logged_error(TRACKER_ERROR_INTERNAL, stream->method, __LINE__);

    any_record record;
    // Columns the row lacks leave their fields and presence flags zero.
    memset(&record, 0, sizeof record);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
    row_blob blob;
    uint64_t seen = 0;  // bit i: column i (below 64) was present
    const uint32_t count = package->values[0].data.row.count;
    const ktp_column_t* columns = package->values[0].data.row.columns;
    static const rule_tables tables;
    const uint8_t* first_rule = tables.first[slot];
    for (uint32_t i = 0; i < count; ++i) {
        const ktp_column_t& column = columns[i];
        // Ids with no rule, and ids of 64 or more, are skipped silently, so a row may carry
        // columns this code has no rule for.
        if (column.column_id >= kRuleColumns || first_rule[column.column_id] == kNoRule) continue;
        const column_rule& rule = stream->columns[first_rule[column.column_id]];
        // A known id with an unexpected type fails the whole row; nothing stored so far is
        // delivered.
        if (column.value.type != stored_type(rule.kind))
            return logged_error(TRACKER_ERROR_INTERNAL, stream->method, __LINE__);
        store(bytes, rule, column.value.data, blob);
        // rule.column equals the column's id here; bit 1 is the time stamp, bit 5 or 7 an image's
        // blob.
        seen |= uint64_t(1) << rule.column;
    }

    // Only image streams have a delivery column in kStreams, so every row dropped here counts as
    // an image without pixels.
    if (stream->delivery_column && !(seen & (uint64_t(1) << stream->delivery_column))) {
        if (stream->image) count_drop(slot, TRACKER_KTP_DROP_NO_PIXELS);
        return TRACKER_ERROR_NO_ERROR;
    }
    // A sample without its device time stamp cannot be placed in time;
    // handing it on with 0 would corrupt the receiver's clock model.
    if (stream->timestamped && !(seen & 2)) {
        count_drop(slot, TRACKER_KTP_DROP_NO_TIME_STAMP);
        return TRACKER_ERROR_NO_ERROR;
    }
    if (stream->image) {
        // Receivers read width x height pixels from the data: it must hold
        // them. A longer blob stores each pixel in a wider word (8-bit pixels
        // in 16-bit words); receivers derive that padding from its length.
        uint64_t width, height, bits;
        // Each image record has its own layout, so width, height and bits per pixel are read from
        // the member this stream filled.
        if (stream->stream_index == KTP_STREAM_DIAGNOSTICS_IMAGE) {
            width = record.diagnostics_image.width;
            height = record.diagnostics_image.height;
            bits = record.diagnostics_image.bits_per_pixel;
        } else if (stream->stream_index == KTP_STREAM_CLEAN_IR) {
            width = record.clean_ir.width;
            height = record.clean_ir.height;
            bits = record.clean_ir.bits_per_pixel;
        } else {
            width = record.image.width;
            height = record.image.height;
            bits = record.image.bits_per_pixel;
        }
        const uint64_t data_size = blob.size;
        uint64_t needed = 0;
        // Drops the image when its size overflows, the blob is shorter than its pixels need, or it
        // claims bytes with no pointer. Example: 640 x 480 at 8 bits needs 307200 bytes; 614400
        // bytes pass as 16-bit words, 300000 are dropped.
        if (!image_bytes(width, height, bits, needed) || data_size < needed || (data_size && !blob.data)) {
            count_drop(slot, TRACKER_KTP_DROP_SIZE_MISMATCH);
            return TRACKER_ERROR_NO_ERROR;
        }
    }
    // Only an answer of 1 counts as delivered; unlike the drops above, a refusal is also returned
    // as an error.
    if (deliver(config, stream->stream_index, record, blob) == 1) return TRACKER_ERROR_NO_ERROR;
    count_drop(slot, TRACKER_KTP_DROP_REFUSED);
    return TRACKER_ERROR_OPERATION_FAILED;
}

// Builds one tracker notification on the stack and hands it to receive_notification. An unknown
// id, and a pause state above 1, return no error and deliver nothing; values of the wrong count or
// type fail with a logged internal error; a missing callback, or an answer other than 1, returns
// TRACKER_ERROR_OPERATION_FAILED.
tracker_error_t tracker_ktp_t::process_notification(const ktp_package_t* package) {
    const notification_spec* rule = nullptr;
    for (const notification_spec& s : kNotifications)
        if (s.parser_id == package->notification) rule = &s;
    if (!rule) return TRACKER_ERROR_NO_ERROR;

    tracker_notification_t n;
    // Fields the conversion does not fill, unused parts of the value included, stay zero.
    memset(&n, 0, sizeof n);
    n.type = rule->type;
    n.value_type = rule->value_type;
    const ktp_value_t* v = package->values;
    bool valid = true;
    switch (rule->value) {
        case VALUE_NONE: break;
        case VALUE_STATE_ON: n.value.state = 1; break;
        case VALUE_STATE_OFF: n.value.state = 0; break;
        case VALUE_DISPLAY_AREA:
            valid = holds(package, 3, KTP_VALUE_TYPE_POINT3D);
            if (!valid) break;
            memcpy(&n.value.display_area.top_left, &v[0].data.point3d, sizeof(tracker_point3d_t));
            memcpy(&n.value.display_area.top_right, &v[1].data.point3d, sizeof(tracker_point3d_t));
            memcpy(&n.value.display_area.bottom_left, &v[2].data.point3d, sizeof(tracker_point3d_t));
            break;
        case VALUE_FLOAT:
            valid = holds(package, 1, KTP_VALUE_TYPE_FLOAT);
            if (valid) n.value.float_value = v[0].data.f32;
            break;
        case VALUE_PAUSE_STATE:
            valid = holds(package, 1, KTP_VALUE_TYPE_U32);
            if (!valid) break;
            // Only 0 and 1 are delivered: 0 as DEVICE_RESUMED and 1 as DEVICE_PAUSED, each with
            // the value as its state.
            if (v[0].data.u32 > 1) return TRACKER_ERROR_NO_ERROR;
            n.type =
                v[0].data.u32 == 0 ? TRACKER_NOTIFICATION_TYPE_DEVICE_RESUMED : TRACKER_NOTIFICATION_TYPE_DEVICE_PAUSED;
            n.value.state = v[0].data.u32;
            break;
        case VALUE_PAIR_SECOND:
            valid = holds(package, 1, KTP_VALUE_TYPE_U32_PAIR);
            // A float cannot hold every u32 above 2^24 exactly: 16777217 becomes 16777216.
            if (valid) n.value.float_value = float(v[0].data.pair.second);
            break;
        case VALUE_U32:
            valid = holds(package, 1, KTP_VALUE_TYPE_U32);
            if (valid) n.value.uint32_value = v[0].data.u32;
            break;
        case VALUE_ENUM:
            valid = holds(package, 1, KTP_VALUE_TYPE_U32);
            // Values out of range become 3: 0 and 7 both deliver 3, while 2 stays 2.
            if (valid) n.value.enum_value = (v[0].data.u32 >= 1 && v[0].data.u32 <= 3) ? v[0].data.u32 : 3;
            break;
        case VALUE_TEXT: {
            valid = holds(package, 1, KTP_VALUE_TYPE_STRING);
            if (!valid) break;
            // Written into the notification's own text array, so the notification handed on holds
            // the text itself.
            korvi_copy_text(n.value.text, sizeof n.value.text, v[0].data.text);
            break;
        }
    }
    // Logged under this function's name through TRACKER_KTP_FAILED, whereas the stream path logs
    // under the stream's method name.
    if (!valid) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    // A missing callback returns the error without logging it.
    if (!config.receive_notification) return TRACKER_ERROR_OPERATION_FAILED;
    return config.receive_notification(config.user_data, &n) == 1 ? TRACKER_ERROR_NO_ERROR
                                                                  : TRACKER_ERROR_OPERATION_FAILED;
}
