// Each code enum is one list of rows; its name function must answer each
// row's own name, and a number outside the list (a gap included) must not
// borrow a neighbour's.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "device_error.h"
#include "enumeration.h"
#include "error_names.h"
#include "korvi_nyr_status.h"
#include "ktp_parser_error.h"
#include "service_protocol.h"
#include "services_error.h"
#include "tracker.h"
#include "transport_log.h"

namespace {

struct row_t {
    long long value;
    std::string name;
};

#define KORVI_TEST_ROW(value, name, ...) {value, #name},

template <typename Name>
void expect_rows_named(const std::vector<row_t>& rows, Name name_of, long long gap_probe_limit) {
    std::set<long long> values;
    for (const row_t& row : rows) {
        EXPECT_TRUE(values.insert(row.value).second) << "number used twice: " << row.value;
        EXPECT_EQ(name_of(row.value), row.name);
    }
    // Numbers between and just past the rows name no row.
    std::set<std::string> names;
    for (const row_t& row : rows) names.insert(row.name);
    for (long long v = 0; v <= gap_probe_limit; ++v) {
        if (values.count(v)) continue;
        EXPECT_EQ(names.count(name_of(v)), 0u) << "number " << v << " took a row's name";
    }
}

TEST(ErrorNames, EveryRowIsNamedAndNumbersOutsideTheListAreNot) {
    expect_rows_named(
        {TRACKER_ERROR_LIST(KORVI_TEST_ROW)},
        [](long long v) { return std::string(tracker_string_from_error(tracker_error_t(v))); }, 20);
    expect_rows_named(
        {TRANSPORT_ERROR_LIST(KORVI_TEST_ROW)},
        [](long long v) { return std::string(transport_string_from_error(transport_error_t(v))); }, 7);
    expect_rows_named(
        {KTP_PARSER_ERROR_LIST(KORVI_TEST_ROW)},
        [](long long v) { return std::string(ktp_parser_string_from_error(ktp_parser_error_t(v))); }, 30);
    expect_rows_named(
        {SERVICES_ERROR_LIST(KORVI_TEST_ROW)},
        [](long long v) { return std::string(string_from_services_error(services_error_t(v))); }, 15);
    expect_rows_named(
        {FCSP_ERROR_LIST(KORVI_TEST_ROW)},
        [](long long v) { return std::string(string_from_fcsp_error(fcsp_error_t(v))); }, 7);
    expect_rows_named(
        {KORVI_ERROR_LIST(KORVI_TEST_ROW)},
        [](long long v) { return std::string(string_from_korvi_error(korvi_error_t(v))); }, 31);
    expect_rows_named(
        {DISCOVERY_ERROR_LIST(KORVI_TEST_ROW)},
        [](long long v) { return std::string(string_from_discovery_error(discovery_error_t(v))); }, 1);
    expect_rows_named(
        {KORVI_NYR_STATUS_LIST(KORVI_TEST_ROW)},
        [](long long v) { return std::string(convert_status_to_string(KorviNyrStatus(v))); }, 420);
    expect_rows_named(
        {DEVICE_ERROR_LIST(KORVI_TEST_ROW)},
        [](long long v) { return std::string(string_from_device_error(device_error_t(v))); }, 12);
    expect_rows_named(
        {KORVI_NYR_EYE_IMAGE_TYPE_LIST(KORVI_TEST_ROW)},
        [](long long v) { return std::string(convert_eye_image_type_to_string(KorviNyrEyeImageType(v))); }, 2);
    expect_rows_named(
        {KORVI_NYR_CALIBRATION_EYE_VALIDITY_LIST(KORVI_TEST_ROW)},
        [](long long v) {
            return std::string(convert_calibration_eye_validity_to_string(KorviNyrCalibrationEyeValidity(v)));
        },
        2);
}

// A code no row names is written "<words> (0x<hex>)<end>"; each name function
// keeps its own per-thread text, so one log line naming unknown codes of
// several lists shows each of them.
TEST(ErrorNames, UnknownCodesKeepTheirListsWordsAndTheirOwnText) {
    const struct {
        const char* list;
        const char* text;
        const char* expected;
    } rows[] = {
        {"device", string_from_device_error(device_error_t(42)), "Undefined device error (0x2a)."},
        {"services", string_from_services_error(services_error_t(43)), "Undefined services error (0x2b)."},
        {"tracker", tracker_string_from_error(tracker_error_t(44)), "Undefined tracker error (0x2c)."},
        {"discovery", string_from_discovery_error(discovery_error_t(45)), "Undefined korvi error (0x2d)."},
        {"engine name", string_from_korvi_error(korvi_error_t(46)), "Undefined korvi error (0x2e)."},
        {"engine message", korvi_error_message(korvi_error_t(47)), "Undefined error (0x2f). Please contact support."},
    };
    // Read only once every text was made: a text shared between functions
    // would show the last code in every row.
    for (const auto& row : rows) EXPECT_STREQ(row.text, row.expected) << row.list;
    // The code's bits as unsigned, a negative one included.
    EXPECT_STREQ(string_from_device_error(device_error_t(-1)), "Undefined device error (0xffffffff).");
}

TEST(ErrorNames, GapsInTheNumberingSurvive) {
    EXPECT_STREQ(string_from_korvi_error(korvi_error_t(2)), "Undefined korvi error (0x2).");
    EXPECT_STREQ(korvi_error_message(korvi_error_t(2)), "Undefined error (0x2). Please contact support.");
    EXPECT_STREQ(convert_status_to_string(201), "KORVI_NYR_STATUS_UNKNOWN");
    EXPECT_STREQ(convert_status_to_string(KORVI_NYR_STATUS_FC_INTERNAL), "KORVI_NYR_STATUS_FC_INTERNAL");
    EXPECT_STREQ(convert_status_to_string(KORVI_NYR_STATUS_FC_NOT_SUPPORTED), "KORVI_NYR_STATUS_FC_NOT_SUPPORTED");
    EXPECT_EQ(KORVI_NYR_STATUS_FC_NOT_SUPPORTED, 202);
}

}  // namespace
