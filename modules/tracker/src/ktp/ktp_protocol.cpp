/*
 * Holds the fixed tables behind the protocol numbering, with lookups that search them. Stream
 * indices map to device stream ids both ways, and device notification ids map to notification
 * numbers. An operation id maps to its response schema, the value types the parser decodes in
 * order. Lookups that find nothing give 0, or an empty definition. The static asserts pin the
 * record sizes that decoded lists are copied with.
 */
#include "ktp_protocol.h"

#include <cstring>

/* Consumers copy these records by their sizes; keep them fixed. */
static_assert(sizeof(ktp_stream_type_t) == 136, "stream type record size");
// Stream columns and stream types differ by one uint32 (140 versus 136), from the extra third
// field.
static_assert(sizeof(ktp_stream_column_t) == 140, "stream column record size");
static_assert(sizeof(ktp_extension_t) == 76, "extension record size");
static_assert(sizeof(ktp_keyvalue_t) == 124, "key/value record size");
static_assert(sizeof(ktp_u32_pair_t) == 8, "u32 pair record size");
// Row entries are only bounded, not fixed, since the scalar union holds no text.
static_assert(sizeof(ktp_column_t) <= 32, "stream row entries stay compact");
static_assert(sizeof(((ktp_value_data_t*)nullptr)->config.text) == 512, "configuration key text");

namespace {

/* Device stream id by stream index (index 0 unused). */
const uint32_t kStreamDeviceIds[KTP_STREAM_INDEX_MAX + 1] = {0,    1280, 1281, 1282, 1283, 1284,
                                                             1285, 1290, 6000, 1286, 1287};

// One device notification id and the number the parser reports for it. Number 3 does not appear.
struct NotificationRow {
    uint32_t device_id;
    uint32_t number;
};

const NotificationRow kNotifications[] = {
    {1040, 1},  {1050, 2},  {1240, 4},  {1250, 5},  {1260, 6},  {1270, 7},  {1271, 8},
    {1272, 9},  {1410, 10}, {1450, 11}, {1640, 12}, {3020, 13}, {3030, 14}, {3110, 15},
    {1680, 16}, {3220, 17}, {3180, 18}, {3200, 19}, {3210, 20}, {3330, 21},
};

// T turns a bare schema code into a value type, so rows can list codes such as 21 that the header
// also uses for KEYVALUE_REST.
constexpr ktp_value_type_t T(int code) { return (ktp_value_type_t)code; }

struct SchemaRow {
    uint32_t operation_id;
    uint32_t count;
    uint32_t value_ids[KTP_RESPONSE_MAX_VALUES];
    // Slots past count are zero, the value NONE.
    ktp_value_type_t types[KTP_RESPONSE_MAX_VALUES];
};

/* Operations not listed carry no values. */
const SchemaRow kSchema[] = {
    {1000, 1, {0}, {T(1)}},
    {1032, 1, {52}, {T(1)}},
    {1071, 1, {52}, {T(1)}},
    {1090, 1, {1}, {T(11)}},
    {1100, 1, {2}, {T(13)}},
    {1200, 1, {3}, {T(14)}},
    {1210, 1, {4}, {T(15)}},
    {1310, 1, {32}, {T(18)}},
    {1330, 1, {45}, {T(21)}},
    {1350, 1, {51}, {T(22)}},
    {1400, 8, {6, 6, 6, 6, 6, 6, 6, 6}, {T(10), T(10), T(10), T(10), T(10), T(10), T(10), T(10)}},
    {1420, 4, {7, 8, 9, 10}, {T(7), T(7), T(7), T(7)}},
    {1430, 3, {14, 15, 16}, {T(10), T(10), T(10)}},
    {1450, 3, {14, 15, 16}, {T(10), T(10), T(10)}},
    {1460, 1, {17}, {T(1)}},
    {1480, 2, {19, 20}, {T(10), T(10)}},
    {1485, 1, {21}, {T(1)}},
    {1490, 1, {46}, {T(21)}},
    {1510, 1, {41}, {T(13)}},
    {1610, 1, {23}, {T(5)}},
    {1640, 1, {23}, {T(5)}},
    {1630, 1, {24}, {T(6)}},
    {1650, 1, {47}, {T(23)}},
    {1680, 1, {47}, {T(23)}},
    {1670, 1, {48}, {T(24)}},
    {1700, 1, {25}, {T(7)}},
    {1810, 1, {26}, {T(20)}},
    {1820, 1, {27}, {T(20)}},
    {1920, 1, {40}, {T(1)}},
    {2010, 1, {34}, {T(7)}},
    {2030, 1, {33}, {T(8)}},
    {2110, 5, {35, 36, 37, 38, 39}, {T(1), T(5), T(5), T(10), T(10)}},
    {3060, 1, {42}, {T(8)}},
    {3080, 2, {43, 44}, {T(7), T(13)}},
    {3110, 1, {31}, {T(1)}},
    {3170, 1, {50}, {T(1)}},
    {3180, 1, {50}, {T(1)}},
    {3200, 1, {53}, {T(7)}},
    {3210, 1, {54}, {T(7)}},
    {3220, 1, {49}, {T(1)}},
    {3300, 1, {55}, {T(7)}},
    {3330, 1, {55}, {T(7)}},
    {3320, 1, {56}, {T(8)}},
    {5000, 1, {22}, {T(13)}},
};

}  // namespace

extern "C" {

// Index 0 is inside the table and gives 0, the same as an index above 10. For example, index 8
// gives 6000.
uint32_t ktp_stream_device_id(uint32_t index) { return index <= KTP_STREAM_INDEX_MAX ? kStreamDeviceIds[index] : 0; }

uint32_t ktp_stream_index_from_device_id(uint32_t device_id) {
    // The search starts at 1, so the unused 0 entry never matches and device id 0 also gives 0.
    for (uint32_t i = 1; i <= KTP_STREAM_INDEX_MAX; ++i)
        if (kStreamDeviceIds[i] == device_id) return i;
    return 0;
}

uint32_t ktp_notification_from_device_id(uint32_t device_id) {
    for (const NotificationRow& row : kNotifications)
        if (row.device_id == device_id) return row.number;
    return 0;
}

void ktp_response_definition(uint32_t operation_id, ktp_response_definition_t* definition) {
    if (!definition) return;
    // The definition is zeroed first, so an operation missing from kSchema leaves count 0.
    memset(definition, 0, sizeof *definition);
    for (const SchemaRow& row : kSchema) {
        // The first row with the operation id wins. For example, 2110 gives five values: U32,
        // FLOAT, FLOAT, POINT3D, POINT3D.
        if (row.operation_id != operation_id) continue;
        definition->count = row.count;
        // Whole arrays are copied, including the zero slots past count.
        memcpy(definition->value_ids, row.value_ids, sizeof row.value_ids);
        memcpy(definition->types, row.types, sizeof row.types);
        return;
    }
}

}  // extern "C"
