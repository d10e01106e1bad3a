#ifndef KORVI_FCSP_SERVICE_PROTOCOL_H
#define KORVI_FCSP_SERVICE_PROTOCOL_H

/* The engine services protocol: frames of a 12-byte header and one message,
 * built, verified and decoded here. The module does no input or output of its
 * own: builders hand finished frames to a send function, and the parser is fed
 * whatever bytes the caller received. One context must not be used by two
 * threads at once. */

#include <stddef.h>
#include <stdint.h>

#include "enum_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frame header: magic "fcsp", payload length N, check word N ^ magic; all
 * three little-endian 32-bit words. */
#define FCSP_FRAME_HEADER_SIZE 12
#define FCSP_FRAME_MAGIC 0x70736366u

/* Largest payload accepted or built. A peer never needs more; a larger length
 * is taken as garbage so that it cannot make the reader wait for (and buffer)
 * gigabytes. */
#define FCSP_MAX_PAYLOAD_SIZE (1024 * 1024)

/* Most device or profile records decoded from, or built into, one message. */
#define FCSP_MAX_RECORD_COUNT 1024
/* Most stream numbers in one list of a stream status notification. */
#define FCSP_MAX_STREAM_COUNT 65536

/* Memory the engine reserves for a context; fcsp_context_size() is at most
 * this. */
#define FCSP_CONTEXT_STORAGE_SIZE 512

/* Room of the texts copied into decoded records, terminator included. */
#define FCSP_TEXT_SIZE 256

#define FCSP_ERROR_LIST(X)                                               \
    X(0, FCSP_ERROR_NO_ERROR)                                            \
    X(1, FCSP_ERROR_NEED_MORE_DATA)                                      \
    X(2, FCSP_ERROR_INVALID_PARAMETER)                                   \
    X(3, FCSP_ERROR_INVALID_DATA)                                        \
    /* Memory for a context, a frame or the builder could not be had. */ \
    X(4, FCSP_ERROR_ALLOCATION_FAILED)

typedef enum fcsp_error_t {
    FCSP_ERROR_LIST(KORVI_ENUM_VALUE)
} fcsp_error_t;

typedef enum fcsp_log_level_t {
    FCSP_LOG_LEVEL_ERROR = 0,
    FCSP_LOG_LEVEL_WARNING = 1,
    FCSP_LOG_LEVEL_INFO = 2,
    FCSP_LOG_LEVEL_DEBUG = 3,
    FCSP_LOG_LEVEL_TRACE = 4
} fcsp_log_level_t;

typedef struct fcsp_custom_alloc_t {
    void* user_data;
    void* (*alloc_func)(void* user_data, size_t size);
    void (*free_func)(void* user_data, void* block);
} fcsp_custom_alloc_t;

typedef struct fcsp_custom_log_t {
    void* user_data;
    void (*log_func)(void* user_data, fcsp_log_level_t level, const char* text);
} fcsp_custom_log_t;

typedef struct fcsp_context_t fcsp_context_t;

/* Kinds of decoded messages. The second head pose generation folds onto the
 * first's kinds; the statistics messages take kinds 45 and 46. */
typedef enum fcsp_message_kind_t {
    FCSP_KIND_NONE = 0,
    FCSP_KIND_INVALID_OPERATION = 1,
    FCSP_KIND_REQUEST_INITIALIZE = 2,
    FCSP_KIND_RESPONSE_INITIALIZE = 3,
    FCSP_KIND_REQUEST_HEADPOSE_START = 4,
    FCSP_KIND_RESPONSE_HEADPOSE_START = 5,
    FCSP_KIND_REQUEST_HEADPOSE_STOP = 6,
    FCSP_KIND_RESPONSE_HEADPOSE_STOP = 7,
    FCSP_KIND_SUBSCRIPTION_HEADPOSE = 8,
    FCSP_KIND_REQUEST_GET_DISPLAY_INFO = 9,
    FCSP_KIND_RESPONSE_GET_DISPLAY_INFO = 10,
    FCSP_KIND_REQUEST_GAZE_POINT_START = 11,
    FCSP_KIND_RESPONSE_GAZE_POINT_START = 12,
    FCSP_KIND_REQUEST_GAZE_POINT_STOP = 13,
    FCSP_KIND_RESPONSE_GAZE_POINT_STOP = 14,
    FCSP_KIND_SUBSCRIPTION_GAZE_POINT = 15,
    FCSP_KIND_REQUEST_LIST_DEVICES = 16,
    FCSP_KIND_RESPONSE_LIST_DEVICES = 17,
    FCSP_KIND_REQUEST_LAUNCH_CONFIG_TOOL = 18,
    FCSP_KIND_RESPONSE_LAUNCH_CONFIG_TOOL = 19,
    FCSP_KIND_REQUEST_LIST_PROFILES = 20,
    FCSP_KIND_RESPONSE_LIST_PROFILES = 21,
    FCSP_KIND_REQUEST_GET_CURRENT_PROFILE = 22,
    FCSP_KIND_RESPONSE_GET_CURRENT_PROFILE = 23,
    FCSP_KIND_REQUEST_SET_CURRENT_PROFILE = 24,
    FCSP_KIND_RESPONSE_SET_CURRENT_PROFILE = 25,
    FCSP_KIND_REQUEST_NOTIFY_STREAM_STATUS = 26,
    FCSP_KIND_RESPONSE_NOTIFY_STREAM_STATUS = 27,
    FCSP_KIND_REQUEST_WEARABLE_START = 28,
    FCSP_KIND_RESPONSE_WEARABLE_START = 29,
    FCSP_KIND_REQUEST_WEARABLE_STOP = 30,
    FCSP_KIND_RESPONSE_WEARABLE_STOP = 31,
    FCSP_KIND_SUBSCRIPTION_WEARABLE = 32,
    FCSP_KIND_REQUEST_DEVICE_LIST_CHANGES_START = 33,
    FCSP_KIND_RESPONSE_DEVICE_LIST_CHANGES_START = 34,
    FCSP_KIND_REQUEST_DEVICE_LIST_CHANGES_STOP = 35,
    FCSP_KIND_RESPONSE_DEVICE_LIST_CHANGES_STOP = 36,
    FCSP_KIND_SUBSCRIPTION_DEVICE_LIST_CHANGE = 37,
    FCSP_KIND_REQUEST_SET_FW_UPGRADE_ALLOWED = 38,
    FCSP_KIND_RESPONSE_SET_FW_UPGRADE_ALLOWED = 39,
    FCSP_KIND_REQUEST_USER_PRESENCE_START = 40,
    FCSP_KIND_RESPONSE_USER_PRESENCE_START = 41,
    FCSP_KIND_REQUEST_USER_PRESENCE_STOP = 42,
    FCSP_KIND_RESPONSE_USER_PRESENCE_STOP = 43,
    FCSP_KIND_SUBSCRIPTION_USER_PRESENCE = 44,
    FCSP_KIND_REQUEST_SEND_STATISTICS = 45,
    FCSP_KIND_RESPONSE_SEND_STATISTICS = 46
} fcsp_message_kind_t;

/* Operation error carried by responses: 0 success, 1 to 7 failures. */
typedef enum fcsp_operation_error_t {
    FCSP_OPERATION_ERROR_SUCCESS = 0,
    FCSP_OPERATION_ERROR_UNKNOWN = 1,
    FCSP_OPERATION_ERROR_NOT_SUPPORTED = 2,
    FCSP_OPERATION_ERROR_CONNECTION_FAILED = 3,
    FCSP_OPERATION_ERROR_ALREADY_SUBSCRIBED = 4,
    FCSP_OPERATION_ERROR_NOT_SUBSCRIBED = 5,
    FCSP_OPERATION_ERROR_UNSUPPORTED = 6,
    FCSP_OPERATION_ERROR_OPERATION_FAILED = 7
} fcsp_operation_error_t;

/* Stream numbers of a stream status notification. */
typedef enum fcsp_stream_t {
    FCSP_STREAM_NONE = 0,
    FCSP_STREAM_GAZE_POINT = 1,
    FCSP_STREAM_GAZE_ORIGIN = 2,
    FCSP_STREAM_EYE_POSITION_NORMALIZED = 3,
    FCSP_STREAM_GAZE_DATA = 4,
    FCSP_STREAM_FOVEATED_GAZE_POINT = 5,
    FCSP_STREAM_GAZE_RAW = 6,
    FCSP_STREAM_USER_PRESENCE = 7,
    FCSP_STREAM_IMAGE = 8,
    FCSP_STREAM_CLEAN_IR_IMAGE = 9,
    FCSP_STREAM_WEARABLE_DATA = 10,
    FCSP_STREAM_DIAGNOSTICS_IMAGE = 11,
    FCSP_STREAM_DIGITAL_SYNCPORT = 12,
    FCSP_STREAM_HEAD_POSE = 13,
    FCSP_STREAM_RESERVED_14 = 14
} fcsp_stream_t;

/* The enumerations carried as int32 fields; each has a range of known values
 * and a fallback for anything else, one for decoding and one for building. */
typedef enum fcsp_enum_kind_t {
    FCSP_ENUM_OPERATION_ERROR = 0,
    FCSP_ENUM_STREAM = 1,
    FCSP_ENUM_USER_PRESENCE_STATUS = 2,
    FCSP_ENUM_DEVICE_READINESS = 3,
    FCSP_ENUM_CONFIG_TOOL = 4,
    FCSP_ENUM_DEVICE_LIST_CHANGE = 5,
    FCSP_ENUM_PROFILE_FIELD = 6,
    FCSP_ENUM_DEVICE_TYPE = 7
} fcsp_enum_kind_t;

/* Capability flags of an initialise response, in the order of the decoded
 * record (wire flags 1, 2, 4, 5, 3, 6 to 13). Flags 4 to 7 are built but never
 * decoded. */
typedef struct fcsp_capabilities_t {
    int32_t head_pose;    /* flag 1 */
    int32_t display_info; /* flag 2 */
    int32_t cap_4;
    int32_t cap_5;
    int32_t stream_status; /* flag 3 */
    int32_t cap_6;
    int32_t cap_7;
    int32_t device_listing;      /* flag 8 */
    int32_t device_list_changes; /* flag 9 */
    int32_t fw_upgrade;          /* flag 10 */
    int32_t cap_11;
    int32_t cap_12;
    int32_t statistics; /* flag 13 */
} fcsp_capabilities_t;

typedef struct fcsp_head_pose_t {
    int64_t timestamp_us;
    float position[3];
    float rotation[3];
    int32_t position_validity;    /* 1 valid */
    int32_t rotation_validity[3]; /* 1 valid */
} fcsp_head_pose_t;

typedef struct fcsp_gaze_point_t {
    int32_t valid;
    int64_t timestamp_us;
    float x;
    float y;
} fcsp_gaze_point_t;

typedef struct fcsp_wearable_t {
    int64_t timestamp_us;
    int32_t first_valid;
    float first[3];
    int32_t second_valid;
    float second[3];
} fcsp_wearable_t;

typedef struct fcsp_rectangle_t {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} fcsp_rectangle_t;

typedef struct fcsp_display_info_t {
    char name[64];
    int32_t value_1;
    int32_t value_2;
    int32_t flag; /* 1 true */
    fcsp_rectangle_t area;
} fcsp_display_info_t;

typedef struct fcsp_device_info_t {
    char text_0[256];
    char text_1[128];
    char text_2[64];
    char text_3[64];
    char text_4[128];
    char text_5[120];
    int32_t device_type; /* 1 to 3, 0 none */
    fcsp_display_info_t display;
    int32_t readiness; /* 0 to 7 */
} fcsp_device_info_t;

typedef struct fcsp_profile_t {
    char name[64];
    int32_t field_1;
    int32_t field_2;
} fcsp_profile_t;

typedef struct fcsp_initialize_request_t {
    const char* client_name; /* lies in the received buffer; NULL when absent */
    int32_t client_id;
} fcsp_initialize_request_t;

typedef struct fcsp_initialize_response_t {
    int32_t operation_error;
    fcsp_capabilities_t capabilities;
} fcsp_initialize_response_t;

typedef struct fcsp_display_info_response_t {
    int32_t operation_error;
    const char* display_id; /* lies in the received buffer; NULL when absent */
    int32_t value_1;
    int32_t value_2;
} fcsp_display_info_response_t;

typedef struct fcsp_list_devices_response_t {
    int32_t operation_error;
    fcsp_device_info_t* devices;
    int32_t count;
} fcsp_list_devices_response_t;

typedef struct fcsp_list_profiles_response_t {
    int32_t operation_error;
    fcsp_profile_t* profiles;
    int32_t count;
} fcsp_list_profiles_response_t;

typedef struct fcsp_profile_message_t {
    int32_t operation_error; /* responses only */
    fcsp_profile_t* profile; /* never NULL in a decoded message */
} fcsp_profile_message_t;

typedef struct fcsp_stream_status_t {
    int32_t* started;
    int32_t started_count;
    int32_t* stopped;
    int32_t stopped_count;
} fcsp_stream_status_t;

typedef struct fcsp_device_list_change_t {
    int64_t value;
    char address[FCSP_TEXT_SIZE];
    int32_t change;    /* 0 to 2 */
    int32_t readiness; /* 0 to 7 */
} fcsp_device_list_change_t;

typedef struct fcsp_user_presence_t {
    int64_t timestamp_us;
    int32_t status;
} fcsp_user_presence_t;

typedef struct fcsp_statistics_t {
    char text_1[FCSP_TEXT_SIZE];
    char text_2[FCSP_TEXT_SIZE];
} fcsp_statistics_t;

/* One decoded message. Pointers and arrays are valid only during the handler
 * call that receives the record. */
typedef struct fcsp_message_t {
    int32_t transaction_id;
    int32_t kind; /* fcsp_message_kind_t */
    union {
        int32_t operation_error;                        /* kinds that carry only an operation error */
        fcsp_initialize_request_t initialize_request;   /* 2 */
        fcsp_initialize_response_t initialize_response; /* 3 */
        fcsp_head_pose_t head_pose;                     /* 8 */
        fcsp_display_info_response_t display_info;      /* 10 */
        fcsp_gaze_point_t gaze_point;                   /* 15 */
        fcsp_list_devices_response_t list_devices;      /* 17 */
        int32_t config_tool;                            /* 18 */
        fcsp_list_profiles_response_t list_profiles;    /* 21 */
        fcsp_profile_message_t current_profile;         /* 23, 24 */
        fcsp_stream_status_t stream_status;             /* 26 */
        fcsp_wearable_t wearable;                       /* 32 */
        fcsp_device_list_change_t device_list_change;   /* 37 */
        int32_t allowed;                                /* 38 */
        fcsp_user_presence_t user_presence;             /* 44 */
        fcsp_statistics_t statistics;                   /* 45 */
    } payload;
    fcsp_profile_t profile_storage; /* what current_profile.profile points at */
} fcsp_message_t;

/* Receives each finished frame; the frame is valid only during the call. */
typedef void (*fcsp_send_func_t)(const void* frame, size_t size, void* user_data);
/* Receives each decoded message; valid only during the call. */
typedef void (*fcsp_message_handler_t)(const fcsp_message_t* message, void* user_data);

/* Bytes a context needs in the caller's memory. */
size_t fcsp_context_size(void);
fcsp_error_t fcsp_context_create(fcsp_context_t** context, void* memory, size_t size, const fcsp_custom_alloc_t* alloc,
                                 const fcsp_custom_log_t* log);
fcsp_error_t fcsp_context_destroy(fcsp_context_t* context);

/* Appends the bytes and hands every complete frame to the handler, in order.
 * 0: every byte consumed; FCSP_ERROR_NEED_MORE_DATA: a frame is incomplete and
 * stays buffered; FCSP_ERROR_INVALID_DATA: the stream is unusable from here on
 * (everything buffered is dropped) and the connection should be renewed. */
fcsp_error_t fcsp_parse_message(fcsp_context_t* context, const void* data, size_t size, fcsp_message_handler_t handler,
                                void* user_data);
/* Decodes one verified payload and calls the handler once. */
fcsp_error_t fcsp_flatbuffer_parse(fcsp_context_t* context, const void* payload, size_t size,
                                   fcsp_message_handler_t handler, void* user_data);

const char* string_from_fcsp_error(fcsp_error_t error);
/* Known values pass; anything else becomes the enumeration's fallback. */
int32_t fcsp_enum_decode(fcsp_enum_kind_t kind, int32_t wire_value);
int32_t fcsp_enum_encode(fcsp_enum_kind_t kind, int32_t value);

/* Builders: each builds one message with the transaction id (0 leaves it
 * out), frames it and calls send once. On any failure nothing is sent. */
#define FCSP_BUILDER_TAIL fcsp_send_func_t send, void *send_user_data

fcsp_error_t fcsp_signal_invalid_operation(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                           FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_request_initialize(fcsp_context_t* c, int32_t transaction_id, const char* client_name,
                                     int32_t client_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_initialize(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                      const fcsp_capabilities_t* capabilities, FCSP_BUILDER_TAIL);

fcsp_error_t fcsp_request_headpose_start(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_headpose_start(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                          FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_request_headpose_stop(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_headpose_stop(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                         FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_subscription_headpose(fcsp_context_t* c, int32_t transaction_id, const fcsp_head_pose_t* pose,
                                        FCSP_BUILDER_TAIL);

fcsp_error_t fcsp_request_get_display_info(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
/* display_id may be NULL (left out). */
fcsp_error_t fcsp_response_get_display_info(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                            const char* display_id, int32_t value_1, int32_t value_2,
                                            FCSP_BUILDER_TAIL);

fcsp_error_t fcsp_request_gaze_point_start(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_gaze_point_start(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                            FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_request_gaze_point_stop(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_gaze_point_stop(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                           FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_subscription_gaze_point(fcsp_context_t* c, int32_t transaction_id, int32_t valid,
                                          int64_t timestamp_us, float x, float y, FCSP_BUILDER_TAIL);

fcsp_error_t fcsp_request_list_devices(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
/* devices may be NULL with count 0 (the list is left out). */
fcsp_error_t fcsp_response_list_devices(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                        const fcsp_device_info_t* devices, int32_t count, FCSP_BUILDER_TAIL);

fcsp_error_t fcsp_request_launch_config_tool(fcsp_context_t* c, int32_t transaction_id, int32_t tool,
                                             FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_launch_config_tool(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                              FCSP_BUILDER_TAIL);

fcsp_error_t fcsp_request_list_profiles(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
/* profiles may be NULL with count 0 (the list is left out). */
fcsp_error_t fcsp_response_list_profiles(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                         const fcsp_profile_t* profiles, int32_t count, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_request_get_current_profile(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_get_current_profile(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                               const fcsp_profile_t* profile, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_request_set_current_profile(fcsp_context_t* c, int32_t transaction_id, const fcsp_profile_t* profile,
                                              FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_set_current_profile(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                               FCSP_BUILDER_TAIL);

/* Either list may be NULL with count 0. */
fcsp_error_t fcsp_request_notify_stream_status(fcsp_context_t* c, int32_t transaction_id, const int32_t* started,
                                               int32_t started_count, const int32_t* stopped, int32_t stopped_count,
                                               FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_notify_stream_status(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);

fcsp_error_t fcsp_request_wearable_start(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_wearable_start(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                          FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_request_wearable_stop(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_wearable_stop(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                         FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_subscription_wearable(fcsp_context_t* c, int32_t transaction_id, const fcsp_wearable_t* data,
                                        FCSP_BUILDER_TAIL);

fcsp_error_t fcsp_request_device_list_changes_start(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_device_list_changes_start(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                                     FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_request_device_list_changes_stop(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_device_list_changes_stop(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                                    FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_subscription_device_list_change(fcsp_context_t* c, int32_t transaction_id, int64_t value,
                                                  const char* address, int32_t change, int32_t readiness,
                                                  FCSP_BUILDER_TAIL);

fcsp_error_t fcsp_request_set_fw_upgrade_allowed(fcsp_context_t* c, int32_t transaction_id, int32_t allowed,
                                                 FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_set_fw_upgrade_allowed(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                                  FCSP_BUILDER_TAIL);

fcsp_error_t fcsp_request_user_presence_start(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_user_presence_start(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                               FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_request_user_presence_stop(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_user_presence_stop(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                              FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_subscription_user_presence(fcsp_context_t* c, int32_t transaction_id, int64_t timestamp_us,
                                             int32_t status, FCSP_BUILDER_TAIL);

fcsp_error_t fcsp_request_head_pose_v2_start(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_head_pose_v2_start(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                              FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_request_head_pose_v2_stop(fcsp_context_t* c, int32_t transaction_id, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_head_pose_v2_stop(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                             FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_subscription_head_pose_v2(fcsp_context_t* c, int32_t transaction_id, const fcsp_head_pose_t* pose,
                                            FCSP_BUILDER_TAIL);

fcsp_error_t fcsp_request_send_statistics(fcsp_context_t* c, int32_t transaction_id, const char* text_1,
                                          const char* text_2, FCSP_BUILDER_TAIL);
fcsp_error_t fcsp_response_send_statistics(fcsp_context_t* c, int32_t transaction_id, int32_t operation_error,
                                           FCSP_BUILDER_TAIL);

#ifdef __cplusplus
}
#endif

#endif
