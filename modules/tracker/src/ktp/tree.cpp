/*
 * Encodes and decodes tree nodes on top of the field codec: a prolog word carrying a node type and
 * a child count, followed by that many fields. Fixed-shape nodes are checked against a precomputed
 * whole prolog word, and variable ones by type only. Each decoder works on a copy of the buffer
 * and writes back both the buffer and its output only when the whole node decoded, so a failure
 * leaves the caller's read position and result untouched. Skipping and configuration-key decoding
 * recurse through nested prologs, with a depth counter capped at TREE_MAX_DEPTH.
 */
#include "tree.h"

namespace {

// Whole prolog words of the fixed-shape nodes. Each child count equals the number of fields the
// matching encoder writes: the stream-column node writes first, name, description, second and
// third, hence 5.
const uint32_t kPrologU32Pair = FIELD_PROLOG_WORD(TREE_NODE_U32_PAIR, 2);
const uint32_t kPrologPoint2d = FIELD_PROLOG_WORD(TREE_NODE_POINT2D, 2);
const uint32_t kPrologPoint3d = FIELD_PROLOG_WORD(TREE_NODE_POINT3D, 3);
const uint32_t kPrologPoint3dF = FIELD_PROLOG_WORD(TREE_NODE_POINT3D_F, 3);
const uint32_t kPrologSttype = FIELD_PROLOG_WORD(TREE_NODE_XDS_STTYPE, 4);
const uint32_t kPrologStcol = FIELD_PROLOG_WORD(TREE_NODE_XDS_STCOL, 5);
const uint32_t kPrologExtension = FIELD_PROLOG_WORD(TREE_NODE_EXTENSION, 4);
const uint32_t kPrologKeyValue = FIELD_PROLOG_WORD(TREE_NODE_KEYVALUEPAIR, 2);
const uint32_t kPrologColumn = FIELD_PROLOG_WORD(TREE_NODE_XDS_COLUMN, 2);

/* Fixed-size nodes: the whole prolog word must match. */
int expect_prolog(sbuff_t* c, uint32_t expected) {
    uint32_t word;
    return (field_decode_prolog(c, &word) || word != expected) ? -1 : 0;
}

/* Variable nodes: the type must match; the count comes from bits 16-27. */
int expect_node(sbuff_t* c, uint16_t type, uint32_t* count) {
    uint32_t word;
    if (field_decode_prolog(c, &word) || FIELD_PROLOG_TYPE(word) != type) return -1;
    *count = FIELD_PROLOG_COUNT(word);
    return 0;
}

// The text pointer refers into the buffer's payload, so it is usable only while that data stays
// alive and unchanged.
int decode_text(sbuff_t* c, const char** out) {
    char* text;
    if (field_decode_string(c, &text)) return -1;
    *out = text;
    return 0;
}

// Declared ahead because skip_field and skip_children call each other for nested prologs.
int skip_field(sbuff_t* b, int depth);

// Depth counts the prolog levels already entered. A word read at the top level is checked at depth
// 1, and a chain of more than TREE_MAX_DEPTH nested prologs fails instead of recursing further.
int skip_children(sbuff_t* b, uint32_t word, int depth) {
    if (depth > TREE_MAX_DEPTH) return -1;
    uint32_t count = FIELD_PROLOG_COUNT(word);
    for (uint32_t i = 0; i < count; ++i)
        if (skip_field(b, depth)) return -1;
    return 0;
}

int skip_field(sbuff_t* b, int depth) {
    uint8_t tag;
    uint32_t length;
    // Each field starts with a one-byte tag and a u32 length. Any tag but the prolog tag is
    // skipped as opaque bytes: length 8 moves the read position 5 + 8 bytes past the field start,
    // and a truncated field fails in sbuff_skip.
    if (sbuff_read_u8(b, &tag) || sbuff_read_u32(b, &length)) return -1;
    if (tag != FIELD_TAG_PROLOG) return sbuff_skip(b, length);
    uint32_t word;
    // A prolog field's payload is exactly its 4-byte word, so any other length is treated as
    // malformed.
    if (length != 4 || sbuff_read_u32(b, &word)) return -1;
    return skip_children(b, word, depth + 1);
}

int decode_confkey(sbuff_t* b, tree_confkey_t* key, int depth) {
    if (depth > TREE_MAX_DEPTH) return -1;
    // Works on a copy so that the caller's buffer and *key change only when the whole key, nested
    // keys included, has decoded.
    sbuff_t c = *b;
    uint32_t count;
    tree_confkey_t k{};
    k.value_kind = TREE_CONFKEY_NONE;
    // A key needs at least four children: the name and three numbers. Any children after those
    // hold either one value or nested keys.
    if (expect_node(&c, TREE_NODE_CONFKEY, &count) || count < 4) return -1;
    if (decode_text(&c, &k.name)) return -1;
    for (uint32_t& n : k.numbers)
        if (field_decode_u32(&c, &n)) return -1;
    if (count > 4) {
        field_peek_t peek;
        if (field_peek_next(&c, &peek)) return -1;
        int r;
        // The tag of the next field decides how the children after the numbers are read. A tag
        // outside these five cases rejects the key.
        switch (peek.tag) {
            case FIELD_TAG_S32:
                k.value_kind = TREE_CONFKEY_S32;
                r = field_decode_s32(&c, &k.value.s32);
                break;
            case FIELD_TAG_U32:
                k.value_kind = TREE_CONFKEY_U32;
                r = field_decode_u32(&c, &k.value.u32);
                break;
            case FIELD_TAG_FIXED22X42:
                k.value_kind = TREE_CONFKEY_FIXED22X42;
                r = field_decode_fixed22x42(&c, &k.value.f64);
                break;
            case FIELD_TAG_STRING:
                k.value_kind = TREE_CONFKEY_TEXT;
                r = decode_text(&c, &k.value.text);
                break;
            case FIELD_TAG_PROLOG:
                if (peek.node_type != TREE_NODE_CONFKEY) return -1;
                /* Nested keys are consumed; anything else among them is skipped. */
                r = 0;
                // When the first extra child is a nested key, all count - 4 remaining children are
                // consumed, so a prolog count of 7 gives 3 of them. Keys are decoded one level
                // deeper and discarded, other fields are skipped, and the first failure ends the
                // loop.
                for (uint32_t i = 0; i < count - 4 && r == 0; ++i) {
                    field_peek_t next;
                    if (field_peek_next(&c, &next)) return -1;
                    if (next.tag == FIELD_TAG_PROLOG && next.node_type == TREE_NODE_CONFKEY) {
                        tree_confkey_t nested;
                        r = decode_confkey(&c, &nested, depth + 1);
                    } else {
                        r = skip_field(&c, depth + 1);
                    }
                }
                break;
            default: return -1;
        }
        // A failed value or nested child rejects the whole key; up to here only the locals k and c
        // have changed.
        if (r) return -1;
    }
    *key = k;
    *b = c;
    return 0;
}

}  // namespace

extern "C" {

int tree_encode_list(sbuff_t* b, uint32_t count, uint32_t list_tag) {
    if (count > TREE_LIST_MAX_ELEMENTS) return -1;
    // The list's child count is its elements plus the tag field, so 3 elements give a prolog count
    // of 4. Because | does not short-circuit, every write is attempted and the result is -1 if any
    // failed, as in the encoders below.
    return field_encode_prolog(b, FIELD_PROLOG_WORD(TREE_NODE_LIST, count + 1)) | field_encode_u32(b, list_tag);
}

int tree_encode_u32_pair(sbuff_t* b, const tree_u32_pair_t* p) {
    if (!p) return -1;
    return field_encode_prolog(b, kPrologU32Pair) | field_encode_u32(b, p->first) | field_encode_u32(b, p->second);
}

int tree_encode_point2d(sbuff_t* b, const tree_point2d_t* p) {
    if (!p) return -1;
    return field_encode_prolog(b, kPrologPoint2d) | field_encode_fixed22x42(b, p->x) | field_encode_fixed22x42(b, p->y);
}

int tree_encode_point3d(sbuff_t* b, const tree_point3d_t* p) {
    if (!p) return -1;
    return field_encode_prolog(b, kPrologPoint3d) | field_encode_fixed22x42(b, p->x) |
           field_encode_fixed22x42(b, p->y) | field_encode_fixed22x42(b, p->z);
}

int tree_encode_point3d_f(sbuff_t* b, const tree_point3d_f_t* p) {
    if (!p) return -1;
    return field_encode_prolog(b, kPrologPoint3dF) | field_encode_fixed16x16(b, p->x) |
           field_encode_fixed16x16(b, p->y) | field_encode_fixed16x16(b, p->z);
}

int tree_encode_xds_sttype(sbuff_t* b, const tree_xds_sttype_t* t) {
    if (!t) return -1;
    // Wire order differs from the struct's member order: stream_id, name, description, then
    // number.
    return field_encode_prolog(b, kPrologSttype) | field_encode_u32(b, t->stream_id) | field_encode_string(b, t->name) |
           field_encode_string(b, t->description) | field_encode_u32(b, t->number);
}

int tree_encode_xds_stcol(sbuff_t* b, const tree_xds_stcol_t* s) {
    if (!s) return -1;
    return field_encode_prolog(b, kPrologStcol) | field_encode_u32(b, s->first) | field_encode_string(b, s->name) |
           field_encode_string(b, s->description) | field_encode_u32(b, s->second) | field_encode_u32(b, s->third);
}

int tree_encode_extension(sbuff_t* b, const tree_extension_t* e) {
    if (!e) return -1;
    return field_encode_prolog(b, kPrologExtension) | field_encode_u32(b, e->first) | field_encode_u32(b, e->second) |
           field_encode_string(b, e->name) | field_encode_u32(b, e->third);
}

int tree_encode_keyvaluepair(sbuff_t* b, const tree_keyvaluepair_t* p) {
    if (!p) return -1;
    return field_encode_prolog(b, kPrologKeyValue) | field_encode_u32(b, p->key) | field_encode_string(b, p->text);
}

int tree_encode_xds_row(sbuff_t* b, uint32_t column_count) {
    // Unlike a list, a row's prolog count is the column count itself, with no tag child. Nothing
    // follows the prolog here, so the announced columns are the caller's to write.
    if (column_count > FIELD_PROLOG_MAX_CHILDREN) return -1;
    return field_encode_prolog(b, FIELD_PROLOG_WORD(TREE_NODE_XDS_ROW, column_count));
}

int tree_encode_xds_column(sbuff_t* b, uint32_t column_id) {
    // The prolog announces two children but only the id is written, so the node is complete only
    // after the caller appends the value.
    return field_encode_prolog(b, kPrologColumn) | field_encode_u32(b, column_id);
}

int tree_encode_confkey(sbuff_t* b, const tree_confkey_t* k) {
    if (!k) return -1;
    // Four children cover the name and the three numbers, and a fifth is added when a value
    // follows. This encoder never writes nested keys.
    uint32_t count = k->value_kind == TREE_CONFKEY_NONE ? 4 : 5;
    int r = field_encode_prolog(b, FIELD_PROLOG_WORD(TREE_NODE_CONFKEY, count)) | field_encode_string(b, k->name) |
            field_encode_u32(b, k->numbers[0]) | field_encode_u32(b, k->numbers[1]) |
            field_encode_u32(b, k->numbers[2]);
    switch (k->value_kind) {
        case TREE_CONFKEY_NONE: return r;
        case TREE_CONFKEY_U32: return r | field_encode_u32(b, k->value.u32);
        case TREE_CONFKEY_S32: return r | field_encode_s32(b, k->value.s32);
        case TREE_CONFKEY_FIXED22X42: return r | field_encode_fixed22x42(b, k->value.f64);
        case TREE_CONFKEY_TEXT: return r | field_encode_string(b, k->value.text);
        // An unknown kind returns -1 after the prolog, name and numbers have already been written.
        default: return -1;
    }
}

int tree_decode_list(sbuff_t* b, uint32_t* count, uint32_t* list_tag) {
    if (!b || !count || !list_tag) return -1;
    sbuff_t c = *b;
    uint32_t children, tag;
    if (expect_node(&c, TREE_NODE_LIST, &children)) return -1;
    // A list always carries its tag child, so a child count of 0 is malformed. *count is still set
    // to 0 before failing, while *list_tag and *b stay as they were.
    if (children == 0) {
        *count = 0;
        return -1;
    }
    if (field_decode_u32(&c, &tag)) return -1;
    *count = children - 1;
    *list_tag = tag;
    *b = c;
    return 0;
}

int tree_decode_u32_pair(sbuff_t* b, tree_u32_pair_t* p) {
    if (!b || !p) return -1;
    sbuff_t c = *b;
    tree_u32_pair_t v;
    // The whole prolog word must match, so a pair node announcing any count other than 2 is
    // rejected rather than partly read.
    if (expect_prolog(&c, kPrologU32Pair) || field_decode_u32(&c, &v.first) || field_decode_u32(&c, &v.second))
        return -1;
    *p = v;
    *b = c;
    return 0;
}

int tree_decode_point2d(sbuff_t* b, tree_point2d_t* p) {
    if (!b || !p) return -1;
    sbuff_t c = *b;
    tree_point2d_t v;
    if (expect_prolog(&c, kPrologPoint2d) || field_decode_fixed22x42(&c, &v.x) || field_decode_fixed22x42(&c, &v.y))
        return -1;
    *p = v;
    *b = c;
    return 0;
}

int tree_decode_point3d(sbuff_t* b, tree_point3d_t* p) {
    if (!b || !p) return -1;
    sbuff_t c = *b;
    tree_point3d_t v;
    if (expect_prolog(&c, kPrologPoint3d) || field_decode_fixed22x42(&c, &v.x) || field_decode_fixed22x42(&c, &v.y) ||
        field_decode_fixed22x42(&c, &v.z))
        return -1;
    *p = v;
    *b = c;
    return 0;
}

int tree_decode_point3d_f(sbuff_t* b, tree_point3d_f_t* p) {
    if (!b || !p) return -1;
    sbuff_t c = *b;
    tree_point3d_f_t v;
    if (expect_prolog(&c, kPrologPoint3dF) || field_decode_fixed16x16(&c, &v.x) || field_decode_fixed16x16(&c, &v.y) ||
        field_decode_fixed16x16(&c, &v.z))
        return -1;
    *p = v;
    *b = c;
    return 0;
}

int tree_decode_xds_sttype(sbuff_t* b, tree_xds_sttype_t* t) {
    if (!b || !t) return -1;
    sbuff_t c = *b;
    tree_xds_sttype_t v;
    if (expect_prolog(&c, kPrologSttype) || field_decode_u32(&c, &v.stream_id) || decode_text(&c, &v.name) ||
        decode_text(&c, &v.description) || field_decode_u32(&c, &v.number))
        return -1;
    *t = v;
    *b = c;
    return 0;
}

int tree_decode_xds_stcol(sbuff_t* b, tree_xds_stcol_t* s) {
    if (!b || !s) return -1;
    sbuff_t c = *b;
    tree_xds_stcol_t v;
    if (expect_prolog(&c, kPrologStcol) || field_decode_u32(&c, &v.first) || decode_text(&c, &v.name) ||
        decode_text(&c, &v.description) || field_decode_u32(&c, &v.second) || field_decode_u32(&c, &v.third))
        return -1;
    *s = v;
    *b = c;
    return 0;
}

int tree_decode_extension(sbuff_t* b, tree_extension_t* e) {
    if (!b || !e) return -1;
    sbuff_t c = *b;
    tree_extension_t v;
    if (expect_prolog(&c, kPrologExtension) || field_decode_u32(&c, &v.first) || field_decode_u32(&c, &v.second) ||
        decode_text(&c, &v.name) || field_decode_u32(&c, &v.third))
        return -1;
    *e = v;
    *b = c;
    return 0;
}

int tree_decode_keyvaluepair(sbuff_t* b, tree_keyvaluepair_t* p) {
    if (!b || !p) return -1;
    sbuff_t c = *b;
    tree_keyvaluepair_t v;
    if (expect_prolog(&c, kPrologKeyValue) || field_decode_u32(&c, &v.key) || decode_text(&c, &v.text)) return -1;
    *p = v;
    *b = c;
    return 0;
}

int tree_decode_xds_row(sbuff_t* b, uint32_t* column_count) {
    if (!b || !column_count) return -1;
    sbuff_t c = *b;
    uint32_t count;
    // Only the row prolog is consumed. The announced columns remain at the read position for the
    // caller, which can read each with tree_decode_xds_column.
    if (expect_node(&c, TREE_NODE_XDS_ROW, &count)) return -1;
    *column_count = count;
    *b = c;
    return 0;
}

int tree_decode_xds_column(sbuff_t* b, uint32_t* column_id) {
    if (!b || !column_id) return -1;
    sbuff_t c = *b;
    uint32_t id;
    // Reads only the id; the column's second child, its value, is left at the read position.
    if (expect_prolog(&c, kPrologColumn) || field_decode_u32(&c, &id)) return -1;
    *column_id = id;
    *b = c;
    return 0;
}

int tree_decode_confkey(sbuff_t* b, tree_confkey_t* key) {
    if (!b || !key) return -1;
    // Top-level keys start at depth 0 and each nested key adds one, so keys nested deeper than
    // TREE_MAX_DEPTH are rejected.
    return decode_confkey(b, key, 0);
}

int tree_skip_next(sbuff_t* b) {
    if (!b) return -1;
    sbuff_t c = *b;
    // Skips one field of any kind starting at depth 0. A failure partway through leaves *b at the
    // start of that field.
    if (skip_field(&c, 0)) return -1;
    *b = c;
    return 0;
}

int tree_node_skip_next(sbuff_t* b, uint32_t prolog_word) {
    if (!b) return -1;
    sbuff_t c = *b;
    // The caller has already consumed the prolog, so its children are skipped as being one level
    // deep.
    if (skip_children(&c, prolog_word, 1)) return -1;
    *b = c;
    return 0;
}

}  // extern "C"
