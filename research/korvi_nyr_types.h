#ifndef KORVI_NYR_TYPES_H
#define KORVI_NYR_TYPES_H

/* Types shared by the whole research interface (korvi_nyr_*): statuses,
 * versions, log sources and the small enumerations the conversions produce. */

#include <stdint.h>

#include "enum_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every korvi_nyr_* function. A plain integer rather than an enum so
 * that any value (an unknown one included) can be carried and named safely. */
typedef int32_t KorviNyrStatus;

#define KORVI_NYR_STATUS_LIST(X)                                \
    X(0, KORVI_NYR_STATUS_OK)                                   \
    X(1, KORVI_NYR_STATUS_FATAL_ERROR)                          \
    X(2, KORVI_NYR_STATUS_INITIALIZE_FAILED)                    \
    X(3, KORVI_NYR_STATUS_TERMINATE_FAILED)                     \
    X(4, KORVI_NYR_STATUS_LOCALBROWSER_CREATE_FAILED)           \
    X(5, KORVI_NYR_STATUS_LOCALBROWSER_POLL_FAILED)             \
    X(6, KORVI_NYR_STATUS_ZEROCONFBROWSER_CREATE_FAILED)        \
    X(7, KORVI_NYR_STATUS_ZEROCONFBROWSER_POLL_FAILED)          \
    X(8, KORVI_NYR_STATUS_FILEBROWSER_CREATE_FAILED)            \
    X(9, KORVI_NYR_STATUS_FILEBROWSER_POLL_FAILED)              \
    X(10, KORVI_NYR_STATUS_INVALID_PARAMETER)                   \
    X(11, KORVI_NYR_STATUS_INVALID_OPERATION)                   \
    X(12, KORVI_NYR_STATUS_UNINITIALIZED)                       \
    X(13, KORVI_NYR_STATUS_OUT_OF_BOUNDS)                       \
    X(14, KORVI_NYR_STATUS_DISPLAY_AREA_NOT_VALID)              \
    X(15, KORVI_NYR_STATUS_BUFFER_TOO_SMALL)                    \
    X(16, KORVI_NYR_STATUS_NOT_INITIALIZED)                     \
    X(17, KORVI_NYR_STATUS_ALREADY_INITIALIZED)                 \
    X(200, KORVI_NYR_STATUS_FC_INTERNAL)                        \
    X(202, KORVI_NYR_STATUS_FC_NOT_SUPPORTED)                   \
    X(203, KORVI_NYR_STATUS_FC_NOT_AVAILABLE)                   \
    X(204, KORVI_NYR_STATUS_FC_CONNECTION_FAILED)               \
    X(205, KORVI_NYR_STATUS_FC_TIMED_OUT)                       \
    X(206, KORVI_NYR_STATUS_FC_ALLOCATION_FAILED)               \
    X(207, KORVI_NYR_STATUS_FC_ALREADY_INITIALIZED)             \
    X(208, KORVI_NYR_STATUS_FC_NOT_INITIALIZED)                 \
    X(209, KORVI_NYR_STATUS_FC_INVALID_PARAMETER)               \
    X(210, KORVI_NYR_STATUS_FC_CALIBRATION_ALREADY_STARTED)     \
    X(211, KORVI_NYR_STATUS_FC_CALIBRATION_NOT_STARTED)         \
    X(212, KORVI_NYR_STATUS_FC_ALREADY_SUBSCRIBED)              \
    X(213, KORVI_NYR_STATUS_FC_NOT_SUBSCRIBED)                  \
    X(214, KORVI_NYR_STATUS_FC_OPERATION_FAILED)                \
    X(215, KORVI_NYR_STATUS_FC_CONFLICTING_API_INSTANCES)       \
    X(216, KORVI_NYR_STATUS_FC_CALIBRATION_BUSY)                \
    X(217, KORVI_NYR_STATUS_FC_CALLBACK_IN_PROGRESS)            \
    X(218, KORVI_NYR_STATUS_FC_TOO_MANY_SUBSCRIBERS)            \
    X(400, KORVI_NYR_STATUS_FWUPGRADE_INTERNAL)                 \
    X(401, KORVI_NYR_STATUS_FWUPGRADE_NOT_SUPPORTED)            \
    X(402, KORVI_NYR_STATUS_FWUPGRADE_UNKNOWN_FIRMWARE_VERSION) \
    X(403, KORVI_NYR_STATUS_FWUPGRADE_CONNECTION_FAILED)        \
    X(404, KORVI_NYR_STATUS_FWUPGRADE_INVALID_PARAMETER)        \
    X(405, KORVI_NYR_STATUS_FWUPGRADE_PACKAGE_DEVICE_MISMATCH)  \
    X(406, KORVI_NYR_STATUS_FWUPGRADE_PARSE_RESPONSE)           \
    X(407, KORVI_NYR_STATUS_FWUPGRADE_OPERATION_FAILED)         \
    X(408, KORVI_NYR_STATUS_FWUPGRADE_ALLOCATION_FAILED)        \
    X(409, KORVI_NYR_STATUS_FWUPGRADE_FIRMWARE_NO_RESPONSE)     \
    X(410, KORVI_NYR_STATUS_FWUPGRADE_DOWNGRADE_NOT_SUPPORTED)

enum {
    KORVI_NYR_STATUS_LIST(KORVI_ENUM_VALUE)
};

/* Also the layout of the engine's korvi_version_t. */
typedef struct KorviNyrSDKVersion {
    int32_t major;
    int32_t minor;
    int32_t revision;
    int32_t build;
} KorviNyrSDKVersion;

/* Where a log line came from. */
typedef int32_t KorviNyrLogSource;
enum {
    KORVI_NYR_LOG_SOURCE_FLOW_CORE = 0,
    KORVI_NYR_LOG_SOURCE_SDK = 1,
    KORVI_NYR_LOG_SOURCE_FIRMWARE_UPGRADE = 2
};

/* The one registered logger: called on the layer-wide task thread; the text
 * is valid during the call only. */
typedef void (*KorviNyrLoggingCallback)(int64_t system_time_stamp, KorviNyrLogSource source, int32_t level,
                                        const char* message);

typedef int32_t KorviNyrEyeImageType;
enum {
    KORVI_NYR_EYE_IMAGE_TYPE_FULL = 0,
    KORVI_NYR_EYE_IMAGE_TYPE_CROPPED = 1,
    KORVI_NYR_EYE_IMAGE_TYPE_UNKNOWN = 2
};

typedef int32_t KorviNyrCalibrationEyeValidity;
enum {
    KORVI_NYR_CALIBRATION_EYE_VALIDITY_INVALID_AND_NOT_USED = -1,
    KORVI_NYR_CALIBRATION_EYE_VALIDITY_VALID_BUT_NOT_USED = 0,
    KORVI_NYR_CALIBRATION_EYE_VALIDITY_VALID_AND_USED = 1,
    KORVI_NYR_CALIBRATION_EYE_VALIDITY_UNKNOWN = 2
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
#define KORVI_NYR_API KORVI_NYR_EXTERN_C __declspec(dllexport)
#else
#define KORVI_NYR_API KORVI_NYR_EXTERN_C __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
}
#endif

#endif
