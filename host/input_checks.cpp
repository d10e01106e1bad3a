#include "input_checks.h"

#include <stdio.h>
#include <string.h>

#include "host_errors.h"

namespace {

// Every numeric input passes here: handlers read numbers through the array's
// data block as one dense real run of its class. A sparse array keeps only its
// nonzero values there (reading rows x columns of them runs past the block),
// and a complex one keeps its imaginary parts apart, which would be dropped.
bool dense_real_numeric(const mxArray* value) {
    return mxIsNumeric(value) && !mxIsSparse(value) && !mxIsComplex(value);
}

enum check_kind_t {
    TRACKER_HANDLE,  // dense real numeric, holding at least one 64-bit word to read
    CHAR_ARRAY,      // a text row
    NUMERIC_VALUE,   // dense real numeric with at least one element (read as a scalar)
    NUMERIC_COUNT,   // dense real numeric with exactly `count` elements
    DOUBLE_CLASS,    // dense real double
    ELEMENT_COUNT,   // rows x columns = `count`
    BYTE_ARRAY,      // dense real uint8, one byte per element, at least one element
    DISPLAY_AREA_STRUCT,
};

struct input_check_t {
    const char* command;  // none: every command with two or more inputs but EyeTrackerGet
    int input;            // 1-based, the command string being input 1
    check_kind_t kind;
    size_t count;
    const char* text;
};

const char* const COORDINATES_NOT_DOUBLE = "Coordinates provided are not of type double.";
const char* const TWO_COORDINATES = "Coordinates must be a vector of doubles with two elements.";
const char* const THREE_COORDINATES = "Coordinates must be a vector of doubles with three elements.";
const char* const LENS_NOT_VALID = "Lens configuration provided is not a valid value.";

// In the order the checks run; the first failing row raises.
const input_check_t input_checks[] = {
    {nullptr, 2, TRACKER_HANDLE, 0, "Eye tracker identifier provided is not a number."},
    {"EyeTrackerGet", 2, CHAR_ARRAY, 0, "The address provided is not a string."},
    {"SetDeviceName", 3, CHAR_ARRAY, 0, "device name provided is not a string."},
    {"SetGazeOutputFrequency", 3, NUMERIC_VALUE, 0, "gaze output frequency provided is not a valid value."},
    {"SetEyeTrackingMode", 3, CHAR_ARRAY, 0, "Mode provided is not a valid value."},
    {"SetHMDLensConfiguration", 3, NUMERIC_COUNT, 3, LENS_NOT_VALID},
    {"SetHMDLensConfiguration", 4, NUMERIC_COUNT, 3, LENS_NOT_VALID},
    {"SetDisplayArea", 3, DISPLAY_AREA_STRUCT, 0, nullptr},
    {"ScreenBasedCalibrationCollectData", 3, DOUBLE_CLASS, 0, COORDINATES_NOT_DOUBLE},
    {"ScreenBasedCalibrationCollectData", 3, ELEMENT_COUNT, 2, TWO_COORDINATES},
    {"ScreenBasedCalibrationDiscardData", 3, DOUBLE_CLASS, 0, COORDINATES_NOT_DOUBLE},
    {"ScreenBasedCalibrationDiscardData", 3, ELEMENT_COUNT, 2, TWO_COORDINATES},
    {"ScreenBasedMonocularCalibrationCollectData", 3, DOUBLE_CLASS, 0, COORDINATES_NOT_DOUBLE},
    {"ScreenBasedMonocularCalibrationCollectData", 3, ELEMENT_COUNT, 2, TWO_COORDINATES},
    {"ScreenBasedMonocularCalibrationCollectData", 4, NUMERIC_VALUE, 0, "Selected eye provided is not numeric."},
    {"ScreenBasedMonocularCalibrationDiscardData", 3, DOUBLE_CLASS, 0, COORDINATES_NOT_DOUBLE},
    {"ScreenBasedMonocularCalibrationDiscardData", 3, ELEMENT_COUNT, 2, TWO_COORDINATES},
    {"ScreenBasedMonocularCalibrationDiscardData", 4, NUMERIC_VALUE, 0, "Selected eye provided is not numeric."},
    {"HMDBasedCalibrationCollectData", 3, DOUBLE_CLASS, 0, COORDINATES_NOT_DOUBLE},
    {"HMDBasedCalibrationCollectData", 3, ELEMENT_COUNT, 3, THREE_COORDINATES},
    {"ApplyCalibrationData", 3, BYTE_ARRAY, 0, "Calibration Data must be a byte array."},
};

bool applies(const input_check_t& check, const api_method_t* method) {
    if (check.command != nullptr) return strcmp(check.command, method->name) == 0;
    return method->input_count >= 2 && strcmp(method->name, "EyeTrackerGet") != 0;
}

// Handlers read the handle as the first 64-bit word of the array's data, so
// the array must hold that many bytes; sparse arrays keep no such block.
bool holds_tracker_handle(const mxArray* value) {
    return dense_real_numeric(value) && mxGetData(value) != nullptr &&
           mxGetNumberOfElements(value) * mxGetElementSize(value) >= sizeof(uint64_t);
}

// Raises the display-area failure, if any, for the struct's first element.
void check_display_area(const char* command, const mxArray* value) {
    if (!mxIsStruct(value)) error_message(command, "wrong_input", "Display area provided is not a valid struct.", 0);
    if (mxGetNumberOfFields(value) != static_cast<int>(display_area_struct_field_count))
        error_message(command, "wrong_input", "Display area struct provided has an incorrect number of fields.", 0);
    for (size_t i = 0; i < display_area_struct_field_count; ++i) {
        const display_area_field_t& row = display_area_struct_fields[i];
        // An empty struct array has no first element to take the field from.
        const mxArray* field = nullptr;
        if (mxGetFieldNumber(value, row.name) >= 0 && mxGetNumberOfElements(value) > 0)
            field = mxGetField(value, 0, row.name);
        if (field == nullptr) error_message(command, "wrong_input", "Display area provided has an invalid field.", 0);
        if (mxGetNumberOfElements(field) != row.element_count)
            error_message(command, "wrong_input", "Display area struct field has invalid dimensions.", 0);
        if (!row.type_test(field))
            error_message(command, "wrong_input", "Display area struct field has invalid data type.", 0);
    }
}

bool passes(const input_check_t& check, const mxArray* value) {
    switch (check.kind) {
        case TRACKER_HANDLE: return holds_tracker_handle(value);
        case CHAR_ARRAY: return text_row(value);
        case NUMERIC_VALUE: return dense_real_numeric(value) && mxGetNumberOfElements(value) >= 1;
        case NUMERIC_COUNT: return dense_real_numeric(value) && mxGetNumberOfElements(value) == check.count;
        case DOUBLE_CLASS: return mxIsDouble(value) && dense_real_numeric(value);
        case ELEMENT_COUNT: return mxGetM(value) * mxGetN(value) == check.count;
        case BYTE_ARRAY:
            return mxIsUint8(value) && dense_real_numeric(value) && mxGetElementSize(value) == 1 &&
                   mxGetNumberOfElements(value) >= 1;
        case DISPLAY_AREA_STRUCT: return true;  // raises its own texts
    }
    return false;
}

}  // namespace

// Every text input and the command name pass here: handlers read text as one
// C string, so an embedded NUL would end it early and the rows of a matrix
// would be read interleaved. A row (1 x N) or the empty '' (0 x 0) is text.
bool text_row(const mxArray* value) {
    if (!mxIsChar(value) || mxGetNumberOfDimensions(value) != 2) return false;
    const size_t rows = mxGetM(value);
    const size_t columns = mxGetN(value);
    if (rows != 1 && !(rows == 0 && columns == 0)) return false;
    const mxChar* characters = mxGetChars(value);
    for (size_t i = 0; i < columns && characters != nullptr; ++i)
        if (characters[i] == 0) return false;
    return true;
}

// clang-format off
const display_area_field_t display_area_struct_fields[] = {
    {"bottom_left", dense_real_numeric, 3},
    {"top_left", dense_real_numeric, 3},
    {"top_right", dense_real_numeric, 3},
    {"bottom_right", dense_real_numeric, 3},
    {"width", dense_real_numeric, 1},
    {"height", dense_real_numeric, 1},
};
// clang-format on
const size_t display_area_struct_field_count = sizeof display_area_struct_fields / sizeof display_area_struct_fields[0];

bool validity_check_inputs(const mex_arguments_t* arguments, const api_method_t* method) {
    if (arguments->input_count != method->input_count) {
        char text[100];
        snprintf(text, sizeof text, "This method requires %d inputs but %d inputs were provided",
                 static_cast<int>(method->input_count), arguments->input_count);
        error_message(method->name, "no_input", text, 0);
    }
    for (const input_check_t& check : input_checks) {
        if (!applies(check, method) || check.input > arguments->input_count) continue;
        const mxArray* value = arguments->inputs[check.input - 1];
        if (check.kind == DISPLAY_AREA_STRUCT) {
            check_display_area(method->name, value);
            continue;
        }
        if (!passes(check, value)) error_message(method->name, "wrong_input", check.text, 0);
    }
    return true;
}

bool validity_check_outputs(const mex_arguments_t* arguments, const api_method_t* method) {
    if (arguments->output_count != method->output_count) {
        char text[100];
        snprintf(text, sizeof text, "This method requires %d outputs but %d outputs were provided",
                 static_cast<int>(method->output_count), arguments->output_count);
        error_message(method->name, "no_output", text, 0);
    }
    return true;
}
