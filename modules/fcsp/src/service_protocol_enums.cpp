// Conversions of the enumerations carried as int32 fields.

#include "service_protocol.h"

namespace {

struct enum_rule {
    int32_t low;
    int32_t high;
    int32_t decode_fallback;
    int32_t encode_fallback;
};

// One row per fcsp_enum_kind_t, in its order.
const enum_rule rules[] = {
    {0, 7, 1, 1},   // operation error
    {1, 14, 0, 0},  // stream
    {0, 2, 0, 0},   // user presence status
    {0, 7, 7, 7},   // device readiness
    {0, 7, 3, 3},   // configuration tool
    {0, 2, 2, 1},   // kind of device list change
    {0, 2, 0, 0},   // profile fields
    {1, 3, 0, 0},   // device type
};

const enum_rule* rule_for(fcsp_enum_kind_t kind) {
    unsigned index = (unsigned)kind;
    return index < sizeof rules / sizeof rules[0] ? &rules[index] : nullptr;
}

}  // namespace

int32_t fcsp_enum_decode(fcsp_enum_kind_t kind, int32_t wire_value) {
    const enum_rule* rule = rule_for(kind);
    if (!rule) return wire_value;
    return wire_value >= rule->low && wire_value <= rule->high ? wire_value : rule->decode_fallback;
}

int32_t fcsp_enum_encode(fcsp_enum_kind_t kind, int32_t value) {
    const enum_rule* rule = rule_for(kind);
    if (!rule) return value;
    return value >= rule->low && value <= rule->high ? value : rule->encode_fallback;
}
