#ifndef KORVI_KTP_TREE_H
#define KORVI_KTP_TREE_H

/* Nodes: a prolog field announcing a node type and a child count, followed
 * by the children. Encoders write the prolog and the children and return
 * the OR of the children's results (-1 if any failed); decoders check the
 * prolog and decode the children in order, returning 0 or -1. */

#include <stdint.h>

#include "fields.h"
#include "sbuff.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TREE_NODE_LIST = 256,
    TREE_NODE_XDS_ROW = 3000,
    TREE_NODE_XDS_COLUMN = 3001,
    TREE_NODE_XDS_STCOL = 5000,
    TREE_NODE_XDS_STTYPE = 5001,
    TREE_NODE_CONFKEY = 6000,
    TREE_NODE_POINT2D = 8000,
    TREE_NODE_POINT3D = 8001,
    TREE_NODE_POINT3D_F = 8002,
    TREE_NODE_EXTENSION = 9000,
    TREE_NODE_KEYVALUEPAIR = 10000,
    TREE_NODE_U32_PAIR = 11000
};

/* A list's child count (elements + 1) has 12 bits. */
#define TREE_LIST_MAX_ELEMENTS 4094u
/* Nested nodes deeper than this are treated as malformed input. */
#define TREE_MAX_DEPTH 32

typedef struct tree_point2d_t {
    double x, y;
} tree_point2d_t;
typedef struct tree_point3d_t {
    double x, y, z;
} tree_point3d_t;
typedef struct tree_point3d_f_t {
    float x, y, z;
} tree_point3d_f_t;
typedef struct tree_u32_pair_t {
    uint32_t first, second;
} tree_u32_pair_t;

/* Decoded texts point into the payload (zero-terminated in place). */
typedef struct tree_xds_sttype_t {
    uint32_t stream_id;
    uint32_t number;
    const char* name;
    const char* description;
} tree_xds_sttype_t;

typedef struct tree_xds_stcol_t {
    uint32_t first;
    uint32_t second;
    uint32_t third;
    const char* name;
    const char* description;
} tree_xds_stcol_t;

typedef struct tree_extension_t {
    uint32_t first;
    uint32_t second;
    uint32_t third;
    const char* name;
} tree_extension_t;

typedef struct tree_keyvaluepair_t {
    uint32_t key;
    const char* text;
} tree_keyvaluepair_t;

typedef enum tree_confkey_kind_t {
    TREE_CONFKEY_NONE = 0,
    TREE_CONFKEY_U32 = 1,
    TREE_CONFKEY_S32 = 2,
    TREE_CONFKEY_FIXED22X42 = 3,
    TREE_CONFKEY_TEXT = 4
} tree_confkey_kind_t;

typedef struct tree_confkey_t {
    const char* name;
    uint32_t numbers[3];
    uint32_t value_kind; /* tree_confkey_kind_t */
    union {
        uint32_t u32;
        int32_t s32;
        double f64;
        const char* text;
    } value;
} tree_confkey_t;

int tree_encode_list(sbuff_t* buffer, uint32_t count, uint32_t list_tag);
int tree_encode_u32_pair(sbuff_t* buffer, const tree_u32_pair_t* pair);
int tree_encode_point2d(sbuff_t* buffer, const tree_point2d_t* point);
int tree_encode_point3d(sbuff_t* buffer, const tree_point3d_t* point);
int tree_encode_point3d_f(sbuff_t* buffer, const tree_point3d_f_t* point);
int tree_encode_xds_sttype(sbuff_t* buffer, const tree_xds_sttype_t* type);
int tree_encode_xds_stcol(sbuff_t* buffer, const tree_xds_stcol_t* column);
int tree_encode_extension(sbuff_t* buffer, const tree_extension_t* extension);
int tree_encode_keyvaluepair(sbuff_t* buffer, const tree_keyvaluepair_t* pair);
int tree_encode_xds_row(sbuff_t* buffer, uint32_t column_count);
/* Writes the prolog and the id; the caller writes the value afterwards. */
int tree_encode_xds_column(sbuff_t* buffer, uint32_t column_id);
int tree_encode_confkey(sbuff_t* buffer, const tree_confkey_t* key);

/* Reports child count - 1 and the list tag; child count 0 fails. */
int tree_decode_list(sbuff_t* buffer, uint32_t* count, uint32_t* list_tag);
int tree_decode_u32_pair(sbuff_t* buffer, tree_u32_pair_t* pair);
int tree_decode_point2d(sbuff_t* buffer, tree_point2d_t* point);
int tree_decode_point3d(sbuff_t* buffer, tree_point3d_t* point);
int tree_decode_point3d_f(sbuff_t* buffer, tree_point3d_f_t* point);
int tree_decode_xds_sttype(sbuff_t* buffer, tree_xds_sttype_t* type);
int tree_decode_xds_stcol(sbuff_t* buffer, tree_xds_stcol_t* column);
int tree_decode_extension(sbuff_t* buffer, tree_extension_t* extension);
int tree_decode_keyvaluepair(sbuff_t* buffer, tree_keyvaluepair_t* pair);
int tree_decode_xds_row(sbuff_t* buffer, uint32_t* column_count);
int tree_decode_xds_column(sbuff_t* buffer, uint32_t* column_id);
/* Nested configuration keys are consumed (not returned); the value kind
 * then stays TREE_CONFKEY_NONE. */
int tree_decode_confkey(sbuff_t* buffer, tree_confkey_t* key);

/* Consume the next field whole; a node with all its children. */
int tree_skip_next(sbuff_t* buffer);
/* Consume the children a prolog (already read) announces. */
int tree_node_skip_next(sbuff_t* buffer, uint32_t prolog_word);

#ifdef __cplusplus
}
#endif

#endif
