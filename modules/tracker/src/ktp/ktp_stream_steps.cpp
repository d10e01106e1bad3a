/* Stream packets: one row node of column nodes. Each stream step knows
 * which column ids it decodes and how; every other column is skipped whole
 * and keeps an entry of value type 0. */
#include <cstring>

#include "ktp_parser_internal.h"

namespace {

// Each kind names how one column value is decoded; the trailing comments give the value type
// number stored in the entry.
enum class Column {
    Skip,
    S64,       /* -> 4 */
    S32,       /* -> 2 */
    U32,       /* -> 1 */
    Float,     /* fixed 16.16 -> 5 */
    Point2d,   /* node 8000 -> 9 */
    Point3d,   /* node 8001 -> 10 */
    Point3dF,  /* node 8002 -> 10 */
    Blob,      /* -> 13 */
    MarkS32One /* value skipped, stored as s32 1 */
};

// search_kind returns the first rule whose inclusive id range holds the column id; an id that no
// rule covers is skipped.
struct ColumnRule {
    uint32_t first, last; /* column ids, inclusive */
    Column kind;
};

// stream_index is what parse_subscription matches against; name labels every error the step logs.
struct StreamStep {
    uint32_t stream_index;
    const char* name;
    const ColumnRule* rules;
    size_t rule_count;
};

#define KTP_RULES(name, ...) const ColumnRule name[] = {__VA_ARGS__}

KTP_RULES(kGaze, {1, 1, Column::S64}, {2, 4, Column::Point3d}, {8, 10, Column::Point3d}, {23, 24, Column::Point3d},
          {100, 100, Column::Point3d}, {102, 102, Column::Point3d}, {104, 104, Column::Point3d},
          {106, 106, Column::Point3d}, {5, 5, Column::Point2d}, {11, 11, Column::Point2d}, {28, 28, Column::Point2d},
          {6, 6, Column::Float}, {12, 12, Column::Float}, {7, 7, Column::U32}, {13, 14, Column::U32},
          {17, 17, Column::U32}, {20, 22, Column::U32}, {27, 27, Column::U32}, {103, 103, Column::U32},
          {107, 107, Column::U32});
KTP_RULES(kImage, {1, 1, Column::S64}, {2, 4, Column::U32}, {5, 5, Column::Blob});
KTP_RULES(kCleanIr, {1, 1, Column::S64}, {2, 4, Column::U32}, {5, 5, Column::Blob}, {6, 6, Column::MarkS32One});
KTP_RULES(kPresence, {1, 1, Column::S64}, {2, 2, Column::S32});
KTP_RULES(kWearable, {1, 1, Column::S64}, {2, 2, Column::Point3dF}, {4, 4, Column::Point3dF}, {8, 8, Column::Point3dF},
          {10, 10, Column::Point3dF}, {6, 7, Column::Float}, {12, 13, Column::Float}, {16, 17, Column::Point2d},
          {3, 3, Column::U32}, {5, 5, Column::U32}, {9, 9, Column::U32}, {11, 11, Column::U32}, {14, 15, Column::U32});
KTP_RULES(kDiagnosticsImage, {1, 1, Column::S64}, {2, 6, Column::U32}, {7, 7, Column::Blob});
KTP_RULES(kDigitalSyncport, {1, 1, Column::S64}, {2, 3, Column::U32});
KTP_RULES(kCustomBinary, {1, 1, Column::Blob});

// The rule count comes from the array's size, so a rule added to a KTP_RULES list is counted
// automatically.
#define KTP_STEP(index, name, rules) \
    { index, name, rules, sizeof rules / sizeof rules[0] }

// A step's position in this array also selects its row in the ColumnKinds table, so the two must
// stay in step.
const StreamStep kSteps[] = {
    KTP_STEP(KTP_STREAM_GAZE, "parse_gazedata", kGaze),
    KTP_STEP(KTP_STREAM_EYE_IMAGE, "parse_image", kImage),
    KTP_STEP(KTP_STREAM_CLEAN_IR, "parse_clean_ir", kCleanIr),
    KTP_STEP(KTP_STREAM_USER_PRESENCE, "parse_presence", kPresence),
    KTP_STEP(KTP_STREAM_WEARABLE, "parse_wearable", kWearable),
    KTP_STEP(KTP_STREAM_DIAGNOSTICS_IMAGE, "parse_diagnostics_image", kDiagnosticsImage),
    KTP_STEP(KTP_STREAM_DIGITAL_SYNCPORT, "parse_digital_syncport_data", kDigitalSyncport),
    KTP_STEP(KTP_STREAM_CUSTOM_BINARY, "parse_custom_binary", kCustomBinary),
};

constexpr size_t kStepCount = sizeof kSteps / sizeof kSteps[0];

// A linear scan over the rules. For example, id 30 in kGaze matches no range and yields Skip.
Column search_kind(const StreamStep& step, uint32_t column_id) {
    for (size_t i = 0; i < step.rule_count; ++i)
        if (column_id >= step.rules[i].first && column_id <= step.rules[i].last) return step.rules[i].kind;
    return Column::Skip;
}

/* Each step's rules as a table by column id, for the ids rows carry: a
 * sample has a score of columns, and searching the rules for each one cost
 * more than decoding it. Higher ids are searched. */
constexpr uint32_t kLookedUpColumns = 128;

// Precomputes, for every step, the kind of each column id from 0 to 127 by calling search_kind, so
// rows are decoded without searching the rules per column.
struct ColumnKinds {
    Column kinds[kStepCount][kLookedUpColumns];
    ColumnKinds() {
        for (size_t s = 0; s < kStepCount; ++s)
            for (uint32_t id = 0; id < kLookedUpColumns; ++id) kinds[s][id] = search_kind(kSteps[s], id);
    }
};

// Ids below 128 use the table; higher ids, such as 200, fall back to the rule search, which yields
// Skip for every list here.
Column column_kind(const Column* looked_up, const StreamStep& step, uint32_t column_id) {
    return column_id < kLookedUpColumns ? looked_up[column_id] : search_kind(step, column_id);
}

/* Decodes one column value; 0 or -1. */
int decode_column(etp_ipq_t* q, Column kind, ktp_column_value_t* v) {
    ktp_scalar_t& d = v->data;
    switch (kind) {
        // Skip leaves `type` unset, so the entry keeps the 0 it was cleared to.
        case Column::Skip: return etp_ipq_skip_next(q);
        case Column::S64: v->type = KTP_VALUE_TYPE_S64; return etp_ipq_read_s64(q, &d.s64);
        case Column::S32: v->type = KTP_VALUE_TYPE_S32; return etp_ipq_read_s32(q, &d.s32);
        case Column::U32: v->type = KTP_VALUE_TYPE_U32; return etp_ipq_read_u32(q, &d.u32);
        case Column::Float: v->type = KTP_VALUE_TYPE_FLOAT; return etp_ipq_read_f16x16(q, &d.f32);
        case Column::Point2d: {
            tree_point2d_t p;
            if (etp_ipq_read_point2d(q, &p)) return -1;
            v->type = KTP_VALUE_TYPE_POINT2D;
            // The point is read as doubles and narrowed to float.
            d.point2d = ktp_point2d_t{(float)p.x, (float)p.y};
            return 0;
        }
        case Column::Point3d: {
            tree_point3d_t p;
            if (etp_ipq_read_point3d(q, &p)) return -1;
            v->type = KTP_VALUE_TYPE_POINT3D;
            d.point3d = ktp_point3d_t{(float)p.x, (float)p.y, (float)p.z};
            return 0;
        }
        case Column::Point3dF: {
            tree_point3d_f_t p;
            if (etp_ipq_read_point3d_f(q, &p)) return -1;
            v->type = KTP_VALUE_TYPE_POINT3D;
            // Points already stored as floats are copied directly, but they take the same value
            // type as Point3d.
            d.point3d = ktp_point3d_t{p.x, p.y, p.z};
            return 0;
        }
        case Column::Blob: {
            const uint8_t* data;
            uint32_t n;
            if (etp_ipq_read_blob(q, &data, &n)) return -1;
            v->type = KTP_VALUE_TYPE_BLOB;
            d.blob.size = n;
            // Only the pointer and size from etp_ipq_read_blob are stored; no bytes are copied
            // here.
            d.blob.data = data;
            return 0;
        }
        case Column::MarkS32One:
            if (etp_ipq_skip_next(q)) return -1;
            v->type = KTP_VALUE_TYPE_S32;
            d.s32 = 1;
            return 0;
    }
    // Reached only for a value outside the enum.
    return -1;
}

ktp_parser_error_t run_step(ktp_parser_t* parser, ktp_package_t* package, const StreamStep& step,
                            ktp_internal::ValueArena* arena) {
    etp_ipq_t* q = &parser->queue;
    package->stream = step.stream_index;
    uint32_t count;
    // The row header gives the number of columns that follow.
    if (etp_ipq_read_xds_row(q, &count)) return KTP_LOGGED(parser, KTP_PARSER_ERROR_UNKNOWN, step.name);

    auto* row = (ktp_value_t*)arena->take(sizeof(ktp_value_t), alignof(ktp_value_t));
    // The count is widened to 64 bits, so the byte size cannot wrap around in 32-bit arithmetic.
    auto* columns = (ktp_column_t*)arena->take((uint64_t)count * sizeof(ktp_column_t), alignof(ktp_column_t));
    if (!row || !columns) return KTP_LOGGED(parser, KTP_PARSER_ERROR_BUFFER_TOO_SMALL, step.name);
    // Zeroing gives skipped columns value type 0. It also keeps entries defined if decoding stops
    // partway.
    memset(row, 0, sizeof *row);
    memset(columns, 0, (size_t)count * sizeof(ktp_column_t));
    // The package points at the row before any column is decoded, so after an error it still
    // refers to the partly filled row.
    row->type = KTP_VALUE_TYPE_ROW;
    row->data.row.count = count;
    row->data.row.columns = columns;
    package->values = row;
    package->value_count = 1;

    // Built once, on first use, then shared by every later call.
    static const ColumnKinds tables;
    // The step's position in kSteps picks its row of the table.
    const Column* looked_up = tables.kinds[&step - kSteps];

    // Each column is read as an id, then a value. The first failure ends the row with an unknown
    // error; the columns already decoded are kept.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id;
        if (etp_ipq_read_xds_column(q, &id)) return KTP_LOGGED(parser, KTP_PARSER_ERROR_UNKNOWN, step.name);
        columns[i].column_id = id;
        if (decode_column(q, column_kind(looked_up, step, id), &columns[i].value))
            return KTP_LOGGED(parser, KTP_PARSER_ERROR_UNKNOWN, step.name);
    }
    return KTP_PARSER_ERROR_NO_ERROR;
}

}  // namespace

namespace ktp_internal {

ktp_parser_error_t parse_subscription(ktp_parser_t* parser, ktp_package_t* package, uint32_t device_stream_id,
                                      ValueArena* arena) {
    // Index 0 marks a device stream id with no wire index.
    uint32_t index = ktp_stream_index_from_device_id(device_stream_id);
    if (index == 0) return KTP_LOGGED(parser, KTP_PARSER_ERROR_UNKNOWN, "parse_subscription");
    // The first step with a matching stream index decodes the row.
    for (const StreamStep& step : kSteps)
        if (step.stream_index == index) return run_step(parser, package, step, arena);
    /* Streams the protocol only names in stream-type lists: no columns
     * are decoded for them. */
    package->stream = index;
    // The values are left as they were; only the stream is set.
    return KTP_PARSER_ERROR_NO_ERROR;
}

}  // namespace ktp_internal
