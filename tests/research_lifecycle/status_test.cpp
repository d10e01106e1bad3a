// Status names, the conversions of engine and upgrade results, and the
// argument check every tracker entry point starts with.

#include <gtest/gtest.h>

#include <string>

#include "korvi_nyr_check.h"
#include "korvi_nyr_status.h"

namespace {

// Checks the named codes at the edges of each block, the gaps inside and between blocks (201, 219,
// 411), and negative and extreme values, all of which must read as UNKNOWN.
TEST(StatusNames, EveryTableEdgeAndGap) {
    const struct {
        KorviNyrStatus status;
        const char* name;
    } cases[] = {
        {0, "KORVI_NYR_STATUS_OK"},
        {1, "KORVI_NYR_STATUS_FATAL_ERROR"},
        {16, "KORVI_NYR_STATUS_NOT_INITIALIZED"},
        {17, "KORVI_NYR_STATUS_ALREADY_INITIALIZED"},
        {18, "KORVI_NYR_STATUS_UNKNOWN"},
        {100, "KORVI_NYR_STATUS_UNKNOWN"},
        {199, "KORVI_NYR_STATUS_UNKNOWN"},
        {200, "KORVI_NYR_STATUS_FC_INTERNAL"},
        {201, "KORVI_NYR_STATUS_UNKNOWN"},
        {202, "KORVI_NYR_STATUS_FC_NOT_SUPPORTED"},
        {207, "KORVI_NYR_STATUS_FC_ALREADY_INITIALIZED"},
        {211, "KORVI_NYR_STATUS_FC_CALIBRATION_NOT_STARTED"},
        {218, "KORVI_NYR_STATUS_FC_TOO_MANY_SUBSCRIBERS"},
        {219, "KORVI_NYR_STATUS_UNKNOWN"},
        {399, "KORVI_NYR_STATUS_UNKNOWN"},
        {400, "KORVI_NYR_STATUS_FWUPGRADE_INTERNAL"},
        {405, "KORVI_NYR_STATUS_FWUPGRADE_PACKAGE_DEVICE_MISMATCH"},
        {410, "KORVI_NYR_STATUS_FWUPGRADE_DOWNGRADE_NOT_SUPPORTED"},
        {411, "KORVI_NYR_STATUS_UNKNOWN"},
        {-1, "KORVI_NYR_STATUS_UNKNOWN"},
        {INT32_MIN, "KORVI_NYR_STATUS_UNKNOWN"},
        {INT32_MAX, "KORVI_NYR_STATUS_UNKNOWN"},
    };
    // Streaming the status into the failure message shows which code broke the expectation.
    for (const auto& c : cases) EXPECT_STREQ(convert_status_to_string(c.status), c.name) << c.status;
}

// Checks the known engine results one by one, then codes outside that set, which must still map to
// the internal failure 200 rather than to success.
TEST(StatusConversions, EngineResults) {
    const struct {
        int32_t engine;
        KorviNyrStatus status;
    } cases[] = {
        {0, 0},
        {1, 200},
        {3, 202},
        {4, 203},
        {5, 204},
        {6, 205},
        {7, 206},
        {8, 209},
        {9, 210},
        {13, 214},
        {16, 217},
        {17, 218},
        // Never produced by the engine; must still give a failure.
        {2, 200},
        {18, 200},
        {-1, 200},
        {INT32_MAX, 200},
    };
    // Any failing row prints the engine code that was converted.
    for (const auto& c : cases) EXPECT_EQ(convert_fc_error_code(c.engine), c.status) << c.engine;
    // Every engine code lands on a named status.
    for (int32_t code = 1; code <= 17; ++code) {
        // Code 2 is skipped here because the table above lists it among the codes the engine never
        // produces.
        if (code == 2) continue;
        // Proves that every engine code the engine produces converts to a status that has a name.
        EXPECT_STRNE(convert_status_to_string(convert_fc_error_code(code)), "KORVI_NYR_STATUS_UNKNOWN") << code;
    }
}

// Only 0 maps to success; 1, 2 and 11 map to their own statuses, and 12 or a negative result falls
// back to 400.
TEST(StatusConversions, UpgradeResults) {
    const struct {
        int32_t upgrade;
        KorviNyrStatus status;
    } cases[] = {{0, 0}, {1, 400}, {2, 401}, {11, 410}, {12, 400}, {-3, 400}};
    for (const auto& c : cases) EXPECT_EQ(convert_fwupgrade_error_code(c.upgrade), c.status) << c.upgrade;
}

// Checks the mappings from engine values to tracker states, eye image types and calibration
// validities, and the name of each result, including out-of-range inputs.
TEST(StatusConversions, StatesImageTypesAndValidities) {
    EXPECT_EQ(convert_nyr_state_to_fc_state(0), 4);
    EXPECT_EQ(convert_nyr_state_to_fc_state(1), 5);
    // A state outside 0 and 1 gives -1.
    EXPECT_EQ(convert_nyr_state_to_fc_state(2), -1);

    const struct {
        int32_t engine;
        KorviNyrEyeImageType type;
        const char* name;
    } types[] = {
        {0, 0, "KORVI_NYR_EYE_IMAGE_TYPE_FULL"},
        {1, 1, "KORVI_NYR_EYE_IMAGE_TYPE_CROPPED"},
        {7, 2, "KORVI_NYR_EYE_IMAGE_TYPE_UNKNOWN"},
        {-1, 2, "KORVI_NYR_EYE_IMAGE_TYPE_UNKNOWN"},
    };
    // Each row checks both steps: the engine value to the type, then the type to its name.
    for (const auto& c : types) {
        EXPECT_EQ(convert_fc_eye_image_type(c.engine), c.type) << c.engine;
        EXPECT_STREQ(convert_eye_image_type_to_string(c.type), c.name);
    }
    // A type value no conversion produces must still have the UNKNOWN name.
    EXPECT_STREQ(convert_eye_image_type_to_string(-5), "KORVI_NYR_EYE_IMAGE_TYPE_UNKNOWN");

    const struct {
        int32_t engine;
        KorviNyrCalibrationEyeValidity validity;
        const char* name;
    } validities[] = {
        {0, -1, "KORVI_NYR_CALIBRATION_EYE_VALIDITY_INVALID_AND_NOT_USED"},
        {1, 0, "KORVI_NYR_CALIBRATION_EYE_VALIDITY_VALID_BUT_NOT_USED"},
        {2, 1, "KORVI_NYR_CALIBRATION_EYE_VALIDITY_VALID_AND_USED"},
        {3, 2, "KORVI_NYR_CALIBRATION_EYE_VALIDITY_UNKNOWN"},
        {-1, 2, "KORVI_NYR_CALIBRATION_EYE_VALIDITY_UNKNOWN"},
    };
    // Engine values 0 to 2 shift down by one, so invalid is -1; every other value gives 2, the
    // unknown validity.
    for (const auto& c : validities) {
        EXPECT_EQ(convert_fc_calibration_eye_validity(c.engine), c.validity) << c.engine;
        EXPECT_STREQ(convert_calibration_eye_validity_to_string(c.validity), c.name);
    }
    // -2 lies below the lowest validity, -1, and must still give the UNKNOWN name.
    EXPECT_STREQ(convert_calibration_eye_validity_to_string(-2), "KORVI_NYR_CALIBRATION_EYE_VALIDITY_UNKNOWN");
}

// check_eyetracker takes the tracker, a count, then that many further pointers; any null among
// them, or a null tracker, must give INVALID_PARAMETER.
TEST(CheckEyetracker, EveryPointerIsExamined) {
    int storage = 0;
    // A local int's address gives a non-null tracker pointer; the expectations differ only in
    // which pointers are null.
    auto* tracker = reinterpret_cast<const KorviNyrEyeTracker*>(&storage);
    void* present = &storage;
    void* missing = nullptr;
    // A count of 0 checks the tracker alone.
    EXPECT_EQ(check_eyetracker(tracker, 0), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(check_eyetracker(nullptr, 0), KORVI_NYR_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(check_eyetracker(tracker, 3, present, present, present), KORVI_NYR_STATUS_OK);
    // A null first pointer fails the check.
    EXPECT_EQ(check_eyetracker(tracker, 3, missing, present, present), KORVI_NYR_STATUS_INVALID_PARAMETER);
    // A null last pointer also fails, so the check reads all three counted pointers.
    EXPECT_EQ(check_eyetracker(tracker, 3, present, present, missing), KORVI_NYR_STATUS_INVALID_PARAMETER);
    // A null tracker fails even when every counted pointer is present.
    EXPECT_EQ(check_eyetracker(nullptr, 2, present, present), KORVI_NYR_STATUS_INVALID_PARAMETER);
}

}  // namespace
