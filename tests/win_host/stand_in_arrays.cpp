// The mx* functions of the stand-in host library: arrays and memory, written
// from what the module's host binding asks of them.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "stand_in_host.h"
#include "stand_in_state.h"

using stand_in::array_t;
using stand_in::fault;
using stand_in::from_mx;
using stand_in::host_thread_only;
using stand_in::state;
using stand_in::to_mx;

namespace {

// Bytes per element for each class. Cells and structs store pointers to child arrays rather than
// data, and any class not listed gets 0, so make allocates it no data bytes. Example: a 3-by-2
// int16 array needs 3*2*2 = 12 bytes.
size_t element_size_of(mxClassID id) {
    switch (id) {
        case mxDOUBLE_CLASS:
        case mxINT64_CLASS:
        case mxUINT64_CLASS: return 8;
        case mxSINGLE_CLASS:
        case mxINT32_CLASS:
        case mxUINT32_CLASS: return 4;
        case mxINT16_CLASS:
        case mxUINT16_CLASS: return 2;
        case mxINT8_CLASS:
        case mxUINT8_CLASS: return 1;
        case mxLOGICAL_CLASS: return sizeof(mxLogical);
        case mxCHAR_CLASS: return sizeof(mxChar);
        case mxCELL_CLASS:
        case mxSTRUCT_CLASS: return sizeof(mxArray*);
        default: return 0;
    }
}

// Only the ten real numeric classes count. Logical and char do not, so mxIsNumeric is false for
// them; the numeric creators allow logical by a separate test.
bool numeric(mxClassID id) {
    switch (id) {
        case mxDOUBLE_CLASS:
        case mxSINGLE_CLASS:
        case mxINT8_CLASS:
        case mxUINT8_CLASS:
        case mxINT16_CLASS:
        case mxUINT16_CLASS:
        case mxINT32_CLASS:
        case mxUINT32_CLASS:
        case mxINT64_CLASS:
        case mxUINT64_CLASS: return true;
        default: return false;
    }
}

// Uninitialised data is filled with a pattern, so a column the module forgot
// to fill reads as nonsense rather than as zeros.
array_t* make(mxClassID id, size_t rows, size_t columns, bool initialise) {
    // Every array is entered in state().arrays: that entry is what valid looks for later and what
    // stand_in_live_arrays counts.
    array_t* a = new array_t;
    a->class_id = id;
    a->rows = rows;
    a->columns = columns;
    a->element_size = element_size_of(id);
    // A cell gets one child pointer per element, all null until mxSetCell fills them. A struct
    // gets no storage here, because its element-by-field children can only be sized after
    // mxCreateStructMatrix has pushed the field names.
    if (id == mxCELL_CLASS) {
        a->children.assign(rows * columns, nullptr);
    } else if (id != mxSTRUCT_CLASS) {
        // Example: mxCreateUninitNumericMatrix(2, 3, mxUINT16_CLASS) gives 2*3*2 = 12 bytes, each
        // 0xA5. The other creators pass true and get zeros.
        a->bytes.assign(rows * columns * a->element_size, initialise ? 0 : 0xA5);
    }
    // An array made inside a call is freed by end_call when the call ends, unless an output holds
    // it. One made by the script outside a call lives until stand_in_destroy.
    a->call_owned = state().in_call;
    state().arrays.insert(a);
    return a;
}

// A zero size is raised to one byte, so malloc and calloc still return a pointer that mxFree can
// find in the map. For a zero request the memset then fills nothing.
void* block(size_t size, bool zero) {
    void* p = zero ? calloc(size ? size : 1, 1) : malloc(size ? size : 1);
    if (p == nullptr) {
        fault("out of memory");
        return nullptr;
    }
    if (!zero) memset(p, 0xA5, size);
    // The map value records whether the block was made during a call. end_call frees the blocks
    // marked true, and mxFree erases the entry.
    state().blocks[p] = state().in_call;
    return p;
}

// An array argument that must be a live array of this library.
array_t* valid(const mxArray* array, const char* function) {
    // from_mx is a plain cast, so this lookup is the only check. A pointer already destroyed or
    // never made here counts a fault and yields null, which each caller turns into an empty
    // answer.
    array_t* a = from_mx(array);
    if (a == nullptr || state().arrays.count(a) == 0) {
        fault(std::string(function) + ": not an array of this host");
        return nullptr;
    }
    return a;
}

// Puts value into one child slot of parent, and a null value clears the slot. On a fault the slot
// keeps what it held. The child it replaces stays in state().arrays; if it was made during the
// call and nothing else holds it, end_call frees it.
void adopt(array_t* parent, array_t** slot, mxArray* value, const char* function) {
    array_t* child = nullptr;
    if (value != nullptr) {
        child = valid(value, function);
        if (child == nullptr) return;
        if (child == parent) {
            fault(std::string(function) + ": an array set into itself");
            return;
        }
    }
    *slot = child;
}

}  // namespace

void* mxMalloc(size_t n) {
    host_thread_only("mxMalloc");
    return block(n, false);
}

void* mxCalloc(size_t n, size_t size) {
    host_thread_only("mxCalloc");
    // Checks that n*size fits before multiplying. Example: with a 64-bit size_t, n = 2^62 and size
    // = 8 would wrap to 0; the division test catches it. A size of 0 skips the test and block
    // rounds the request up to one byte.
    if (size != 0 && n > SIZE_MAX / size) {
        fault("mxCalloc: size overflows");
        return nullptr;
    }
    return block(n * size, true);
}

void mxFree(void* p) {
    host_thread_only("mxFree");
    // Null is accepted and ignored, as free does.
    if (p == nullptr) return;
    auto found = state().blocks.find(p);
    // The entry is erased before free, so freeing the same pointer again misses the map and counts
    // a fault instead.
    if (found == state().blocks.end()) {
        fault("mxFree: memory not from mxMalloc or freed twice");
        return;
    }
    state().blocks.erase(found);
    free(p);
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity) {
    host_thread_only("mxCreateDoubleMatrix");
    // A complex request counts a fault but still returns a real array.
    if (complexity != mxREAL) fault("mxCreateDoubleMatrix: complex");
    return to_mx(make(mxDOUBLE_CLASS, static_cast<size_t>(m), static_cast<size_t>(n), true));
}

mxArray* mxCreateDoubleScalar(double value) {
    host_thread_only("mxCreateDoubleScalar");
    array_t* a = make(mxDOUBLE_CLASS, 1, 1, true);
    // make has already zeroed the 8 bytes of the 1-by-1 double; the value's bytes are copied in
    // over them.
    memcpy(a->bytes.data(), &value, sizeof value);
    return to_mx(a);
}

mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID id, mxComplexity complexity) {
    host_thread_only("mxCreateNumericMatrix");
    if (complexity != mxREAL) fault("mxCreateNumericMatrix: complex");
    // A class outside the table still gets an array after the fault, but with element size 0 it
    // has no bytes, so mxGetData returns null for it.
    if (!numeric(id) && id != mxLOGICAL_CLASS) fault("mxCreateNumericMatrix: not a numeric class");
    return to_mx(make(id, static_cast<size_t>(m), static_cast<size_t>(n), true));
}

mxArray* mxCreateUninitNumericMatrix(mwSize m, mwSize n, mxClassID id, mxComplexity complexity) {
    host_thread_only("mxCreateUninitNumericMatrix");
    if (complexity != mxREAL) fault("mxCreateUninitNumericMatrix: complex");
    if (!numeric(id) && id != mxLOGICAL_CLASS) fault("mxCreateUninitNumericMatrix: not a numeric class");
    return to_mx(make(id, static_cast<size_t>(m), static_cast<size_t>(n), false));
}

mxArray* mxCreateString(const char* text) {
    host_thread_only("mxCreateString");
    if (text == nullptr) {
        fault("mxCreateString: NULL");
        text = "";
    }
    size_t length = strlen(text);
    // Empty text becomes a 0-by-0 char array, and any other text becomes 1 by length.
    array_t* a = make(mxCHAR_CLASS, length ? 1 : 0, length, true);
    memcpy(a->bytes.data(), text, length);
    return to_mx(a);
}

mxArray* mxCreateCellMatrix(mwSize m, mwSize n) {
    host_thread_only("mxCreateCellMatrix");
    return to_mx(make(mxCELL_CLASS, static_cast<size_t>(m), static_cast<size_t>(n), true));
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int field_count, const char** names) {
    host_thread_only("mxCreateStructMatrix");
    array_t* a = make(mxSTRUCT_CLASS, static_cast<size_t>(m), static_cast<size_t>(n), true);
    for (int i = 0; i < field_count; ++i) {
        // A null name is stored as an empty string. A repeated name counts a fault but is still
        // added, so a lookup by name finds the first one.
        std::string name = names[i] != nullptr ? names[i] : "";
        for (const std::string& other : a->fields)
            if (other == name) fault("mxCreateStructMatrix: field named twice: " + name);
        a->fields.push_back(name);
    }
    // Children are laid out element-major: field f of element e sits at e*field_count + f.
    // Example: in a 2-by-1 struct with fields a and b, element 1's b is at 1*2 + 1 = 3.
    a->children.assign(a->rows * a->columns * a->fields.size(), nullptr);
    return to_mx(a);
}

mxClassID mxGetClassID(const mxArray* array) {
    host_thread_only("mxGetClassID");
    array_t* a = valid(array, "mxGetClassID");
    return a ? a->class_id : mxUNKNOWN_CLASS;
}

void* mxGetData(const mxArray* array) {
    host_thread_only("mxGetData");
    array_t* a = valid(array, "mxGetData");
    // An array with no bytes (empty, a cell or a struct) gives null rather than a pointer into an
    // empty vector.
    if (a == nullptr || a->bytes.empty()) return nullptr;
    return a->bytes.data();
}

double* mxGetPr(const mxArray* array) {
    host_thread_only("mxGetPr");
    array_t* a = valid(array, "mxGetPr");
    if (a == nullptr) return nullptr;
    // After the fault, the data of a non-double array is still returned as double*.
    if (a->class_id != mxDOUBLE_CLASS) fault("mxGetPr: not a double array");
    return a->bytes.empty() ? nullptr : reinterpret_cast<double*>(a->bytes.data());
}

size_t mxGetElementSize(const mxArray* array) {
    host_thread_only("mxGetElementSize");
    array_t* a = valid(array, "mxGetElementSize");
    return a ? a->element_size : 0;
}

size_t mxGetM(const mxArray* array) {
    host_thread_only("mxGetM");
    array_t* a = valid(array, "mxGetM");
    return a ? a->rows : 0;
}

size_t mxGetN(const mxArray* array) {
    host_thread_only("mxGetN");
    array_t* a = valid(array, "mxGetN");
    return a ? a->columns : 0;
}

size_t mxGetNumberOfElements(const mxArray* array) {
    host_thread_only("mxGetNumberOfElements");
    array_t* a = valid(array, "mxGetNumberOfElements");
    return a ? a->rows * a->columns : 0;
}

int mxGetNumberOfFields(const mxArray* array) {
    host_thread_only("mxGetNumberOfFields");
    array_t* a = valid(array, "mxGetNumberOfFields");
    return a ? static_cast<int>(a->fields.size()) : 0;
}

int mxGetFieldNumber(const mxArray* array, const char* name) {
    host_thread_only("mxGetFieldNumber");
    array_t* a = valid(array, "mxGetFieldNumber");
    if (a == nullptr || name == nullptr) return -1;
    // Fields are matched in order, so a repeated name gives the index of its first occurrence. -1
    // means no such field, a null name or an invalid array.
    for (size_t i = 0; i < a->fields.size(); ++i)
        if (a->fields[i] == name) return static_cast<int>(i);
    return -1;
}

mxArray* mxGetField(const mxArray* array, mwIndex index, const char* name) {
    host_thread_only("mxGetField");
    array_t* a = valid(array, "mxGetField");
    if (a == nullptr || a->class_id != mxSTRUCT_CLASS || name == nullptr) return nullptr;
    // The element index is checked against rows*columns; the field is then found by a linear
    // search by name.
    if (index < 0 || static_cast<size_t>(index) >= a->rows * a->columns) {
        fault("mxGetField: element out of range");
        return nullptr;
    }
    for (size_t i = 0; i < a->fields.size(); ++i)
        if (a->fields[i] == name) return to_mx(a->children[static_cast<size_t>(index) * a->fields.size() + i]);
    return nullptr;
}

void mxSetFieldByNumber(mxArray* array, mwIndex index, int field, mxArray* value) {
    host_thread_only("mxSetFieldByNumber");
    array_t* a = valid(array, "mxSetFieldByNumber");
    if (a == nullptr) return;
    // The field number is checked against fields.size(), the same stride mxCreateStructMatrix used
    // to size children.
    if (a->class_id != mxSTRUCT_CLASS || index < 0 || static_cast<size_t>(index) >= a->rows * a->columns || field < 0 ||
        static_cast<size_t>(field) >= a->fields.size()) {
        fault("mxSetFieldByNumber: not a struct or out of range");
        return;
    }
    adopt(a, &a->children[static_cast<size_t>(index) * a->fields.size() + static_cast<size_t>(field)], value,
          "mxSetFieldByNumber");
}

void mxSetCell(mxArray* array, mwIndex index, mxArray* value) {
    host_thread_only("mxSetCell");
    array_t* a = valid(array, "mxSetCell");
    if (a == nullptr) return;
    // For a cell, children.size() equals rows*columns, set by make.
    if (a->class_id != mxCELL_CLASS || index < 0 || static_cast<size_t>(index) >= a->children.size()) {
        fault("mxSetCell: not a cell or out of range");
        return;
    }
    adopt(a, &a->children[static_cast<size_t>(index)], value, "mxSetCell");
}

double mxGetScalar(const mxArray* array) {
    host_thread_only("mxGetScalar");
    array_t* a = valid(array, "mxGetScalar");
    // Only the first element is read. Empty arrays, cells, structs and unknown classes give 0.0.
    if (a == nullptr || a->bytes.empty()) return 0.0;
    const unsigned char* p = a->bytes.data();
    switch (a->class_id) {
// Each case copies the first element's bytes into a local of the class's C type and converts it to
// double. 64-bit integers above 2^53 lose precision in that conversion.
#define KORVI_STAND_IN_SCALAR(id, type) \
    case id: {                          \
        type v;                         \
        memcpy(&v, p, sizeof v);        \
        return static_cast<double>(v);  \
    }
        KORVI_STAND_IN_SCALAR(mxDOUBLE_CLASS, double)
        KORVI_STAND_IN_SCALAR(mxSINGLE_CLASS, float)
        KORVI_STAND_IN_SCALAR(mxINT8_CLASS, int8_t)
        KORVI_STAND_IN_SCALAR(mxUINT8_CLASS, uint8_t)
        KORVI_STAND_IN_SCALAR(mxINT16_CLASS, int16_t)
        KORVI_STAND_IN_SCALAR(mxUINT16_CLASS, uint16_t)
        KORVI_STAND_IN_SCALAR(mxINT32_CLASS, int32_t)
        KORVI_STAND_IN_SCALAR(mxUINT32_CLASS, uint32_t)
        KORVI_STAND_IN_SCALAR(mxINT64_CLASS, int64_t)
        KORVI_STAND_IN_SCALAR(mxUINT64_CLASS, uint64_t)
        KORVI_STAND_IN_SCALAR(mxLOGICAL_CLASS, mxLogical)
        KORVI_STAND_IN_SCALAR(mxCHAR_CLASS, mxChar)
#undef KORVI_STAND_IN_SCALAR
        default: return 0.0;
    }
}

int mxGetString(const mxArray* array, char* buffer, mwSize size) {
    host_thread_only("mxGetString");
    array_t* a = valid(array, "mxGetString");
    // Returns 0 only when the whole text fitted. It returns 1 for a null or zero-size buffer, a
    // non-char array, or text cut short.
    if (buffer == nullptr || size <= 0) return 1;
    if (a == nullptr || a->class_id != mxCHAR_CLASS) {
        buffer[0] = '\0';
        return 1;
    }
    size_t length = a->bytes.size();
    // One byte is kept for the terminator. Example: 10 bytes of text into a 5-byte buffer leaves
    // room 4, copies 4, writes '\0' at index 4 and returns 1 because 4 != 10.
    size_t room = static_cast<size_t>(size) - 1;
    size_t copied = length < room ? length : room;
    memcpy(buffer, a->bytes.data(), copied);
    buffer[copied] = '\0';
    return copied == length ? 0 : 1;
}

char* mxArrayToString(const mxArray* array) {
    host_thread_only("mxArrayToString");
    array_t* a = valid(array, "mxArrayToString");
    if (a == nullptr || a->class_id != mxCHAR_CLASS) return nullptr;
    // The zeroed block is one byte longer than the text, so it arrives already terminated. If made
    // during a call, it is freed when the call ends unless mxFree frees it first.
    char* text = static_cast<char*>(block(a->bytes.size() + 1, true));
    if (text == nullptr) return nullptr;
    if (!a->bytes.empty()) memcpy(text, a->bytes.data(), a->bytes.size());
    return text;
}

// Arrays here are two-dimensional: the module makes and reads no others.
mwSize mxGetNumberOfDimensions(const mxArray* array) {
    host_thread_only("mxGetNumberOfDimensions");
    // An invalid array reports 0 dimensions.
    return valid(array, "mxGetNumberOfDimensions") != nullptr ? 2 : 0;
}

mxChar* mxGetChars(const mxArray* array) {
    host_thread_only("mxGetChars");
    array_t* a = valid(array, "mxGetChars");
    // An empty char array gives null.
    if (a == nullptr || a->class_id != mxCHAR_CLASS || a->bytes.empty()) return nullptr;
    return reinterpret_cast<mxChar*>(a->bytes.data());
}

// Each predicate checks the thread and the array first, so an invalid array gives false after
// counting a fault.
#define KORVI_STAND_IN_IS(name, test)     \
    bool name(const mxArray* array) {     \
        host_thread_only(#name);          \
        array_t* a = valid(array, #name); \
        return a != nullptr && (test);    \
    }
KORVI_STAND_IN_IS(mxIsChar, a->class_id == mxCHAR_CLASS)
// The stand-in makes no complex arrays.
KORVI_STAND_IN_IS(mxIsComplex, false)
KORVI_STAND_IN_IS(mxIsDouble, a->class_id == mxDOUBLE_CLASS)
KORVI_STAND_IN_IS(mxIsNumeric, numeric(a->class_id))
KORVI_STAND_IN_IS(mxIsSparse, false)
KORVI_STAND_IN_IS(mxIsStruct, a->class_id == mxSTRUCT_CLASS)
KORVI_STAND_IN_IS(mxIsUint8, a->class_id == mxUINT8_CLASS)
#undef KORVI_STAND_IN_IS

STAND_IN_API size_t stand_in_live_arrays(void) { return state().arrays.size(); }
// Counts blocks neither passed to mxFree nor freed by end_call, including those the script
// allocated outside a call.
STAND_IN_API size_t stand_in_live_blocks(void) { return state().blocks.size(); }
