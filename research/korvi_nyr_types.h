/*
 * Holds the layer-wide status codes, the version layout shared with the engine, log sources, and
 * the eye image and calibration validity enumerations. Each enumerated set is written once as an
 * X-macro list, so the same rows can be expanded again with other macros wherever a table of names
 * or texts must stay in step with the constants. Each list is turned into constants by expanding
 * it with KORVI_ENUM_VALUE inside an anonymous enum, while the matching typedef stays a
 * fixed-width integer. The extern "C" block and KORVI_NYR_API give every entry point C linkage and
 * an exported, unmangled name on each platform.
 */
#ifndef KORVI_NYR_TYPES_H
#define KORVI_NYR_TYPES_H

/* Types shared by the whole research interface (korvi_nyr_*): statuses,
 * versions, log sources and the small enumerations the conversions produce. */

#include <stddef.h>
#include <stdint.h>

#include "enum_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every korvi_nyr_* function. A plain integer rather than an enum so
 * that any value (an unknown one included) can be carried and named safely.
 * Each row's text is the sentence a host shows for the status; NULL where
 * there is none (a host shows such a status as an unknown code). */
typedef int32_t KorviNyrStatus;

// The rows are longer than the formatter's line.
// clang-format off
#define KORVI_NYR_STATUS_LIST(X)                                                                                          \
    X(0, KORVI_NYR_STATUS_OK, NULL)                                                                                       \
    X(1, KORVI_NYR_STATUS_FATAL_ERROR, "An unspecified internal error occurred.")                                         \
    X(2, KORVI_NYR_STATUS_INITIALIZE_FAILED, "API has not been initialized.")                                             \
    X(3, KORVI_NYR_STATUS_TERMINATE_FAILED, "API was not able to be terminated.")                                         \
    X(4, KORVI_NYR_STATUS_LOCALBROWSER_CREATE_FAILED, "An internal error occured while browsing for devices.")            \
    X(5, KORVI_NYR_STATUS_LOCALBROWSER_POLL_FAILED, "An internal error occured while browsing for devices.")              \
    X(6, KORVI_NYR_STATUS_ZEROCONFBROWSER_CREATE_FAILED, "An internal error occured while browsing for network devices.") \
    X(7, KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED, "An internal error occured while browsing for network devices.")   \
    X(8, KORVI_NYR_STATUS_FILEBROWSER_CREATE_FAILED, "An internal error occured while browsing for devices.")             \
    X(9, KORVI_NYR_STATUS_FILEBROWSER_POLL_FAILED, "An internal error occured while browsing for devices.")               \
    X(10, KORVI_NYR_STATUS_INVALID_PARAMETER, "An invalid parameter has been sent to the API.")                           \
    X(11, KORVI_NYR_STATUS_INVALID_OPERATION, "The operation failed.")                                                    \
    X(12, KORVI_NYR_STATUS_UNINITIALIZED, "API has not been initialized.")                                                \
    X(13, KORVI_NYR_STATUS_OUT_OF_BOUNDS, "The value is out of bounds")                                                   \
    X(14, KORVI_NYR_STATUS_DISPLAY_AREA_NOT_VALID, "The current display area is not valid")                               \
    X(15, KORVI_NYR_STATUS_BUFFER_TOO_SMALL, "The buffer is too small.")                                                  \
    X(16, KORVI_NYR_STATUS_NOT_INITIALIZED, "API has not been initialized.")                                              \
    X(17, KORVI_NYR_STATUS_ALREADY_INITIALIZED, "API has already been initialized.")                                      \
    X(200, KORVI_NYR_STATUS_FC_INTERNAL, "An unspecified internal error occurred.")                                       \
    X(202, KORVI_NYR_STATUS_FC_NOT_SUPPORTED, "The feature is not supported by the eye tracker.")                         \
    X(203, KORVI_NYR_STATUS_FC_NOT_AVAILABLE, "No device is available.")                                                  \
    X(204, KORVI_NYR_STATUS_FC_CONNECTION_FAILED, "The connection to the eye tracker failed.")                            \
    X(205, KORVI_NYR_STATUS_FC_TIMED_OUT, "A time out occurred on the eye tracker")                                       \
    X(206, KORVI_NYR_STATUS_FC_ALLOCATION_FAILED, "Memory could not be allocated.")                                       \
    X(207, KORVI_NYR_STATUS_FC_ALREADY_INITIALIZED, "API has already been initialized.")                                  \
    X(208, KORVI_NYR_STATUS_FC_NOT_INITIALIZED, "API has not been initialized.")                                          \
    X(209, KORVI_NYR_STATUS_FC_INVALID_PARAMETER, "Invalid parameter received.")                                          \
    X(210, KORVI_NYR_STATUS_FC_CALIBRATION_ALREADY_STARTED, "The calibration has already been started.")                  \
    X(211, KORVI_NYR_STATUS_FC_CALIBRATION_NOT_STARTED, "Calibration has not been started.")                              \
    X(212, KORVI_NYR_STATUS_FC_ALREADY_SUBSCRIBED, "Eye tracker internal error. Already subscribed.")                     \
    X(213, KORVI_NYR_STATUS_FC_NOT_SUBSCRIBED, "Eye tracker internal error. Not subscribed.")                             \
    X(214, KORVI_NYR_STATUS_FC_OPERATION_FAILED, "The operation failed.")                                                 \
    X(215, KORVI_NYR_STATUS_FC_CONFLICTING_API_INSTANCES, "Conflicting api instances.")                                   \
    X(216, KORVI_NYR_STATUS_FC_CALIBRATION_BUSY, "Calibration busy.")                                                     \
    X(217, KORVI_NYR_STATUS_FC_CALLBACK_IN_PROGRESS, "Callback in progress.")                                             \
    X(218, KORVI_NYR_STATUS_FC_TOO_MANY_SUBSCRIBERS, "Too many users subscribed to a stream..")                           \
    X(400, KORVI_NYR_STATUS_FWUPGRADE_INTERNAL, NULL)                                                                     \
    X(401, KORVI_NYR_STATUS_FWUPGRADE_NOT_SUPPORTED, NULL)                                                                \
    X(402, KORVI_NYR_STATUS_FWUPGRADE_UNKNOWN_FIRMWARE_VERSION, NULL)                                                     \
    X(403, KORVI_NYR_STATUS_FWUPGRADE_CONNECTION_FAILED, NULL)                                                            \
    X(404, KORVI_NYR_STATUS_FWUPGRADE_INVALID_PARAMETER, NULL)                                                            \
    X(405, KORVI_NYR_STATUS_FWUPGRADE_PACKAGE_DEVICE_MISMATCH, NULL)                                                      \
    X(406, KORVI_NYR_STATUS_FWUPGRADE_PARSE_RESPONSE, NULL)                                                               \
    X(407, KORVI_NYR_STATUS_FWUPGRADE_OPERATION_FAILED, NULL)                                                             \
    X(408, KORVI_NYR_STATUS_FWUPGRADE_ALLOCATION_FAILED, NULL)                                                            \
    X(409, KORVI_NYR_STATUS_FWUPGRADE_FIRMWARE_NO_RESPONSE, NULL)                                                         \
    X(410, KORVI_NYR_STATUS_FWUPGRADE_DOWNGRADE_NOT_SUPPORTED, NULL)
// clang-format on

enum {
    // The enum is anonymous, so its constants are plain integers compared against a
    // KorviNyrStatus. Numbers fall into three ranges, 0 to 17, 200 to 218 and 400 to 410, grouped
    // by prefix. Numbers between them, such as 201, have no constant. Adding a status means adding
    // a row to the list, which updates the constant and any other expansion of the list together.
    KORVI_NYR_STATUS_LIST(KORVI_ENUM_VALUE)
};

/* Also the layout of the engine's korvi_version_t. */
typedef struct KorviNyrSDKVersion {
    // Field order and the int32_t width must stay as they are, since the record has to keep the
    // layout of korvi_version_t; reordering or widening a field would break that match.
    int32_t major;
    int32_t minor;
    int32_t revision;
    int32_t build;
} KorviNyrSDKVersion;

/* Where a log line came from. */
typedef int32_t KorviNyrLogSource;
// KorviNyrLogSource is a plain int32_t, so only these three values are named and the logging
// callback passes the number through unchanged; a new source needs its own fixed value here.
enum {
    KORVI_NYR_LOG_SOURCE_FLOW_CORE = 0,
    KORVI_NYR_LOG_SOURCE_SDK = 1,
    KORVI_NYR_LOG_SOURCE_FIRMWARE_UPGRADE = 2
};

/* The one registered logger: called on the layer-wide task thread; the text
 * is valid during the call only. */
typedef void (*KorviNyrLoggingCallback)(int64_t system_time_stamp, KorviNyrLogSource source, int32_t level,
                                        const char* message);

// Kept as int32_t rather than an enum type, so a conversion can store any value in it, while the
// list below names the known ones.
typedef int32_t KorviNyrEyeImageType;
// UNKNOWN takes 2, after the two real image kinds, so a value that is neither full nor cropped has
// a named constant.
#define KORVI_NYR_EYE_IMAGE_TYPE_LIST(X)   \
    X(0, KORVI_NYR_EYE_IMAGE_TYPE_FULL)    \
    X(1, KORVI_NYR_EYE_IMAGE_TYPE_CROPPED) \
    X(2, KORVI_NYR_EYE_IMAGE_TYPE_UNKNOWN)
// Expanded like the status list, giving one plain integer constant per row.
enum {
    KORVI_NYR_EYE_IMAGE_TYPE_LIST(KORVI_ENUM_VALUE)
};

// A signed int32_t is needed here because the first row is negative.
typedef int32_t KorviNyrCalibrationEyeValidity;
// The values run from -1 to 2: -1 and 0 both mark the eye as not used, and only 1 marks it used.
// UNKNOWN is 2, so a test for "used" has to compare with 1 exactly rather than test for a positive
// value.
#define KORVI_NYR_CALIBRATION_EYE_VALIDITY_LIST(X)                 \
    X(-1, KORVI_NYR_CALIBRATION_EYE_VALIDITY_INVALID_AND_NOT_USED) \
    X(0, KORVI_NYR_CALIBRATION_EYE_VALIDITY_VALID_BUT_NOT_USED)    \
    X(1, KORVI_NYR_CALIBRATION_EYE_VALIDITY_VALID_AND_USED)        \
    X(2, KORVI_NYR_CALIBRATION_EYE_VALIDITY_UNKNOWN)
// Expanded like the others; the -1 row still yields a constant, since the enum's values are only
// required to fit in int.
enum {
    // Expanding the validity list here keeps the constants in the same order and with the same
    // values as any other expansion of it.
    KORVI_NYR_CALIBRATION_EYE_VALIDITY_LIST(KORVI_ENUM_VALUE)
};

/* One eye tracker object of the research layer (defined with the tracker
 * cache); callers hold it by pointer only. */
typedef struct KorviNyrEyeTracker KorviNyrEyeTracker;

/* Entry points of the research interface carry plain names and are exported
 * from the Windows builds. */
#ifdef __cplusplus
#define KORVI_NYR_EXTERN_C extern "C"
#else
#define KORVI_NYR_EXTERN_C
#endif
#if defined(_WIN32)
// On Windows the entry points are exported with __declspec(dllexport); KORVI_NYR_EXTERN_C in front
// keeps C++ units from mangling their names.
#define KORVI_NYR_API KORVI_NYR_EXTERN_C __declspec(dllexport)
#else
// Elsewhere default visibility keeps each entry point public even when the rest of the library is
// compiled with hidden visibility by default.
#define KORVI_NYR_API KORVI_NYR_EXTERN_C __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
}
#endif

#endif
