#ifndef KORVI_KTP_PROTOCOL_H
#define KORVI_KTP_PROTOCOL_H

/* The device wire protocol's numbering and decoded records: package kinds,
 * stream indices, value types, the records the parser stores and the
 * response schema. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ktp_package_kind_t {
    KTP_PACKAGE_KIND_NONE = 0,
    KTP_PACKAGE_KIND_REQUEST = 1,     /* "Q" */
    KTP_PACKAGE_KIND_RESPONSE = 2,    /* "R" */
    KTP_PACKAGE_KIND_STREAM = 3,      /* "S" */
    KTP_PACKAGE_KIND_L = 4,           /* "L" */
    KTP_PACKAGE_KIND_C = 5,           /* "C" */
    KTP_PACKAGE_KIND_NOTIFICATION = 6 /* "N" */
} ktp_package_kind_t;

/* The wire protocol's own stream numbering (request builders take it too). */
typedef enum ktp_stream_index_t {
    KTP_STREAM_NONE = 0,
    KTP_STREAM_GAZE = 1,              /* device stream 1280 */
    KTP_STREAM_EYE_IMAGE = 2,         /* 1281 */
    KTP_STREAM_CLEAN_IR = 3,          /* 1282 */
    KTP_STREAM_1283 = 4,              /* 1283, only named in stream-type lists */
    KTP_STREAM_USER_PRESENCE = 5,     /* 1284 */
    KTP_STREAM_WEARABLE = 6,          /* 1285 */
    KTP_STREAM_1290 = 7,              /* 1290, only named in stream-type lists */
    KTP_STREAM_CUSTOM_BINARY = 8,     /* 6000 */
    KTP_STREAM_DIAGNOSTICS_IMAGE = 9, /* 1286 */
    KTP_STREAM_DIGITAL_SYNCPORT = 10  /* 1287 */
} ktp_stream_index_t;

#define KTP_STREAM_INDEX_MAX 10u

/* Device stream id of a stream index; 0 for any index outside 1 to 10. */
uint32_t ktp_stream_device_id(uint32_t stream_index);
/* Stream index of a device stream id; 0 for an id outside the table. */
uint32_t ktp_stream_index_from_device_id(uint32_t device_stream_id);
/* The parser's notification number of a device notification id; 0 for
 * ids the protocol does not name. */
uint32_t ktp_notification_from_device_id(uint32_t device_notification_id);

/* Value types. The response schema uses the same codes to say what to
 * decode; 9, 16 and 17 mean "configuration key" there and are stored as 18. */
typedef enum ktp_value_type_t {
    KTP_VALUE_TYPE_NONE = 0,
    KTP_VALUE_TYPE_U32 = 1,
    KTP_VALUE_TYPE_S32 = 2,
    KTP_VALUE_TYPE_U64 = 3,
    KTP_VALUE_TYPE_S64 = 4,
    KTP_VALUE_TYPE_FLOAT = 5,        /* fixed 16.16 on the wire */
    KTP_VALUE_TYPE_FLOAT_VECTOR = 6, /* fixed 16.16 vector, at most 10 kept */
    KTP_VALUE_TYPE_STRING = 7,
    KTP_VALUE_TYPE_STRING_VECTOR = 8, /* at most 10 */
    KTP_VALUE_TYPE_POINT2D = 9,       /* stored in stream columns only */
    KTP_VALUE_TYPE_POINT3D = 10,
    KTP_VALUE_TYPE_POINT2D_LIST = 11, /* refused in responses */
    KTP_VALUE_TYPE_POINT3D_LIST = 12, /* refused in responses */
    KTP_VALUE_TYPE_BLOB = 13,
    KTP_VALUE_TYPE_STREAM_TYPE_LIST = 14,
    KTP_VALUE_TYPE_STREAM_COLUMN_LIST = 15,
    KTP_VALUE_TYPE_ROW = 16,
    KTP_VALUE_TYPE_CONFIG_KEY_SCHEMA = 17, /* schema only */
    KTP_VALUE_TYPE_CONFIG_KEY = 18,
    KTP_VALUE_TYPE_EXTENSION_LIST = 20,
    KTP_VALUE_TYPE_KEYVALUE_REST = 21, /* key/value pairs up to the end of the payload */
    KTP_VALUE_TYPE_KEYVALUE_LIST = 22,
    KTP_VALUE_TYPE_U32_PAIR = 23,
    KTP_VALUE_TYPE_U32_PAIR_LIST = 24,
    KTP_VALUE_TYPE_FORCE_32BIT = 0x7FFFFFFF
} ktp_value_type_t;

#define KTP_VALUE_TEXT_SIZE 512u
#define KTP_VECTOR_MAX_ELEMENTS 10u
#define KTP_LIST_TEXT_SIZE 64u
#define KTP_KEYVALUE_TEXT_SIZE 120u

typedef struct ktp_point2d_t {
    float x, y;
} ktp_point2d_t;
typedef struct ktp_point3d_t {
    float x, y, z;
} ktp_point3d_t;
typedef struct ktp_u32_pair_t {
    uint32_t first, second;
} ktp_u32_pair_t;
/* Points into the packet payload. */
typedef struct ktp_blob_t {
    uint64_t size;
    const uint8_t* data;
} ktp_blob_t;

/* List records, copied into the parser's value area; texts are cut to
 * their width minus one and zero-terminated. */
typedef struct ktp_stream_type_t {
    uint32_t stream; /* stream index; 0 for a device stream id outside the table */
    uint32_t number;
    char name[KTP_LIST_TEXT_SIZE];
    char description[KTP_LIST_TEXT_SIZE];
} ktp_stream_type_t;

typedef struct ktp_stream_column_t {
    uint32_t first;
    uint32_t second;
    uint32_t third;
    char name[KTP_LIST_TEXT_SIZE];
    char description[KTP_LIST_TEXT_SIZE];
} ktp_stream_column_t;

typedef struct ktp_extension_t {
    uint32_t first;
    uint32_t second;
    char name[KTP_LIST_TEXT_SIZE];
    uint32_t third;
} ktp_extension_t;

typedef struct ktp_keyvalue_t {
    uint32_t key;
    char text[KTP_KEYVALUE_TEXT_SIZE];
} ktp_keyvalue_t;

/* What a stream column holds: no text, so a row entry stays small. */
typedef union ktp_scalar_t {
    uint32_t u32;
    int32_t s32;
    uint64_t u64;
    int64_t s64;
    float f32;
    ktp_point2d_t point2d;
    ktp_point3d_t point3d;
    ktp_blob_t blob;
    ktp_u32_pair_t pair;
} ktp_scalar_t;

typedef struct ktp_column_value_t {
    uint32_t type; /* ktp_value_type_t; 0 for a skipped column */
    ktp_scalar_t data;
} ktp_column_value_t;

/* One column of a stream row. */
typedef struct ktp_column_t {
    uint32_t column_id;
    ktp_column_value_t value;
} ktp_column_t;

/* What a response or notification value holds. The scalar members share
 * their names and layout with ktp_scalar_t. */
typedef union ktp_value_data_t {
    uint32_t u32;
    int32_t s32;
    uint64_t u64;
    int64_t s64;
    float f32;
    ktp_point2d_t point2d;
    ktp_point3d_t point3d;
    ktp_blob_t blob;
    ktp_u32_pair_t pair;
    const char* text; /* 7: inside the payload */
    struct {
        uint32_t count;
        float* values;
    } floats; /* 6 */
    struct {
        uint32_t count;
        const char** texts;
    } texts; /* 8 */
    struct {
        uint32_t count;
        ktp_column_t* columns;
    } row; /* 16 */
    struct {
        uint32_t count;
        ktp_stream_type_t* items;
    } stream_types; /* 14 */
    struct {
        uint32_t count;
        ktp_stream_column_t* items;
    } stream_columns; /* 15 */
    struct {
        uint32_t count;
        ktp_extension_t* items;
    } extensions; /* 20 */
    struct {
        uint32_t count;
        ktp_keyvalue_t* items;
    } keyvalues; /* 21, 22 */
    struct {
        uint32_t count;
        ktp_u32_pair_t* items;
    } pairs; /* 24 */
    struct {
        uint32_t count;
        void* items;
    } list; /* any counted value, untyped */
    union { /* 18 */
        uint32_t u32;
        int32_t s32;
        double f64;
        char text[KTP_VALUE_TEXT_SIZE];
    } config;
    uint8_t raw[KTP_VALUE_TEXT_SIZE];
} ktp_value_data_t;

typedef struct ktp_value_t {
    uint32_t type; /* ktp_value_type_t */
    ktp_value_data_t data;
} ktp_value_t;

/* One parsed packet. Everything it points to stays valid until the next
 * ktp_parser_parse or ktp_parser_destroy on the same parser. */
typedef struct ktp_package_t {
    uint32_t transaction_id;
    int32_t kind;          /* ktp_package_kind_t */
    uint32_t stream;       /* stream index for stream data, else 0 */
    uint32_t notification; /* notification number; set for notifications only */
    int32_t value_count;
    ktp_value_t* values;
} ktp_package_t;

#define KTP_RESPONSE_MAX_VALUES 8u

/* The values a response of one operation carries. */
typedef struct ktp_response_definition_t {
    uint32_t count;
    uint32_t value_ids[KTP_RESPONSE_MAX_VALUES]; /* carried along, not used in decoding */
    ktp_value_type_t types[KTP_RESPONSE_MAX_VALUES];
} ktp_response_definition_t;

/* Fills the schema of an operation; count 0 for operations without values. */
void ktp_response_definition(uint32_t operation_id, ktp_response_definition_t* definition);

#ifdef __cplusplus
}
#endif

#endif
