#ifndef KORVI_KTP_REQUESTS_H
#define KORVI_KTP_REQUESTS_H

/* One builder per device operation. Each writes one complete request
 * packet (kind "Q") into the caller's buffer and returns its length
 * (24 + payload length), or 0 when the buffer is too small, a field does
 * not fit, or a text, blob or array pointer is missing. Builders whose
 * operation answers with values also fill the caller's schema record when
 * one is given. A failing builder may leave the buffer partly written. */

#include <stdint.h>

#include "ktp_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The list tag of the empty list that ends a display area. */
#define KTP_EMPTY_LIST_TAG 12345u

/* Builders without arguments: name, operation id. */
#define KTP_REQUESTS_WITHOUT_FIELDS(X)                 \
    X(ktp_calibration_start, 1010)                     \
    X(ktp_calibration_stop, 1020)                      \
    X(ktp_calibration_clear, 1060)                     \
    X(ktp_calibration_calculate_and_set, 1070)         \
    X(ktp_calibration_calculate_and_set_per_eye, 1071) \
    X(ktp_power_save_activate, 3000)                   \
    X(ktp_power_save_deactivate, 3010)                 \
    X(ktp_remote_wake_activate, 3040)                  \
    X(ktp_remote_wake_deactivate, 3050)

/* Builders without arguments that hand out their operation's schema. */
#define KTP_QUERIES_WITHOUT_FIELDS(X)                 \
    X(ktp_calibration_get_data, 1100)                 \
    X(ktp_xds_enumerate_stream_types, 1200)           \
    X(ktp_config_get_properties, 1330)                \
    X(ktp_get_capabilities, 1350)                     \
    X(ktp_info_get_head_movement_box, 1400)           \
    X(ktp_info_get_unit_information, 1420)            \
    X(ktp_xconfig_get, 1430)                          \
    X(ktp_info_xconfig_get_writable, 1460)            \
    X(ktp_lens_configuration_get, 1480)               \
    X(ktp_info_lens_configuration_get_writable, 1485) \
    X(ktp_info_get_status, 1490)                      \
    X(ktp_framerate_get, 1610)                        \
    X(ktp_framerate_enumerate, 1630)                  \
    X(ktp_frequencies_get, 1650)                      \
    X(ktp_frequencies_enumerate, 1670)                \
    X(ktp_name_get, 1700)                             \
    X(ktp_extension_enumerate_available, 1810)        \
    X(ktp_extension_enumerate_enabled, 1820)          \
    X(ktp_lowblinkmode_get, 1920)                     \
    X(ktp_diode_config_get, 2010)                     \
    X(ktp_diode_config_enumerate, 2030)               \
    X(ktp_geometry_mounting_get, 2110)                \
    X(ktp_persistent_file_list, 3060)                 \
    X(ktp_combined_gaze_factor_get, 3170)             \
    X(ktp_face_type_get, 3300)                        \
    X(ktp_face_type_enumerate, 3320)

/* Builders with one u32 argument: name, operation id. */
#define KTP_REQUESTS_WITH_U32(X)               \
    X(ktp_calibration_start_enabled_eye, 1011) \
    X(ktp_extension_enable, 1800)              \
    X(ktp_lowblinkmode_set, 1930)              \
    X(ktp_set_tracker_pause_state, 3100)       \
    X(ktp_combined_gaze_factor_set, 3160)

/* Builders with one text argument: name, operation id. */
#define KTP_REQUESTS_WITH_TEXT(X) \
    X(ktp_name_set, 1710)         \
    X(ktp_diode_config_set, 2020) \
    X(ktp_face_type_set, 3310)

/* The same, handing out the schema. */
#define KTP_QUERIES_WITH_TEXT(X)      \
    X(ktp_config_get_key, 1310)       \
    X(ktp_persistent_file_read, 3080) \
    X(ktp_persistent_file_erase, 3090)

#define KTP_DECLARE_PLAIN(name, op) uint32_t name(uint32_t transaction_id, void* buffer, uint32_t size);
#define KTP_DECLARE_QUERY(name, op) \
    uint32_t name(uint32_t transaction_id, void* buffer, uint32_t size, ktp_response_definition_t* schema);
#define KTP_DECLARE_U32(name, op) uint32_t name(uint32_t transaction_id, uint32_t value, void* buffer, uint32_t size);
#define KTP_DECLARE_TEXT(name, op) \
    uint32_t name(uint32_t transaction_id, const char* text, void* buffer, uint32_t size);
#define KTP_DECLARE_TEXT_QUERY(name, op)                                                  \
    uint32_t name(uint32_t transaction_id, const char* text, void* buffer, uint32_t size, \
                  ktp_response_definition_t* schema);

KTP_REQUESTS_WITHOUT_FIELDS(KTP_DECLARE_PLAIN)
KTP_QUERIES_WITHOUT_FIELDS(KTP_DECLARE_QUERY)
KTP_REQUESTS_WITH_U32(KTP_DECLARE_U32)
KTP_REQUESTS_WITH_TEXT(KTP_DECLARE_TEXT)
KTP_QUERIES_WITH_TEXT(KTP_DECLARE_TEXT_QUERY)

/* 1000: the offered protocol versions as a u32 vector. */
uint32_t ktp_upgrade_channel_protocol(uint32_t transaction_id, const uint32_t* versions, uint32_t count, void* buffer,
                                      uint32_t size, ktp_response_definition_t* schema);

/* Calibration points: x, y (and z) as plain fixed 22.42 fields, then the
 * eye selection (1 left, 2 right, 3 both). */
uint32_t ktp_calibration_add_point(uint32_t transaction_id, float x, float y, uint32_t eye, void* buffer,
                                   uint32_t size);
uint32_t ktp_calibration_add_point_3d(uint32_t transaction_id, float x, float y, float z, uint32_t eye, void* buffer,
                                      uint32_t size);
uint32_t ktp_calibration_add_point_per_eye(uint32_t transaction_id, float x, float y, uint32_t eye, void* buffer,
                                           uint32_t size);
uint32_t ktp_calibration_remove_point(uint32_t transaction_id, float x, float y, uint32_t eye, void* buffer,
                                      uint32_t size);
uint32_t ktp_calibration_remove_point_3d(uint32_t transaction_id, float x, float y, float z, uint32_t eye, void* buffer,
                                         uint32_t size);

/* 1110: the calibration data as a blob. */
uint32_t ktp_calibration_set_data(uint32_t transaction_id, const void* data, uint32_t data_size, void* buffer,
                                  uint32_t size);

/* Streams by the wire protocol's stream index (ktp_stream_index_t); an
 * index outside 1 to 10 is written as device stream id 0. */
uint32_t ktp_xds_enumerate_stream_type_columns(uint32_t transaction_id, uint32_t stream_index, void* buffer,
                                               uint32_t size, ktp_response_definition_t* schema);
uint32_t ktp_xds_subscribe(uint32_t transaction_id, uint32_t stream_index, const uint32_t* column_ids,
                           uint32_t column_count, void* buffer, uint32_t size);
uint32_t ktp_xds_unsubscribe(uint32_t transaction_id, uint32_t stream_index, void* buffer, uint32_t size);

/* 1440: three corners as 3-D points, then an empty list. */
uint32_t ktp_xconfig_set(uint32_t transaction_id, const ktp_point3d_t* top_left, const ktp_point3d_t* top_right,
                         const ktp_point3d_t* bottom_left, void* buffer, uint32_t size);
/* 1470: left then right lens position. */
uint32_t ktp_lens_configuration_set(uint32_t transaction_id, const ktp_point3d_t* left, const ktp_point3d_t* right,
                                    void* buffer, uint32_t size);

uint32_t ktp_diagnostics_dump_images(uint32_t transaction_id, uint32_t first, uint32_t second, void* buffer,
                                     uint32_t size);
uint32_t ktp_diagnostics_get_diag(uint32_t transaction_id, uint32_t value, void* buffer, uint32_t size,
                                  ktp_response_definition_t* schema);

/* 1620: the gaze output frequency as fixed 16.16. */
uint32_t ktp_framerate_set(uint32_t transaction_id, float frequency, void* buffer, uint32_t size);
/* 1660: a u32 pair holding the second argument first and the first
 * argument second, the order in which the frequencies are read back. */
uint32_t ktp_frequencies_set(uint32_t transaction_id, uint32_t first, uint32_t second, void* buffer, uint32_t size);

uint32_t ktp_persistent_file_write(uint32_t transaction_id, const char* name, const void* data, uint32_t data_size,
                                   void* buffer, uint32_t size, ktp_response_definition_t* schema);

/* 5000: the command bytes as a blob. */
uint32_t ktp_custom_command(uint32_t transaction_id, const void* data, uint32_t data_size, void* buffer, uint32_t size,
                            ktp_response_definition_t* schema);

/* Whether a value fits the fixed-point field its builder writes (1 or 0):
 * 3-D point and calibration point coordinates are fixed 22.42 (below 2^21 in
 * size), a frame rate fixed 16.16 (below 2^15). A builder handed one that
 * does not fit fails: callers refuse such a value first, as the caller's
 * fault rather than the link's. */
int ktp_fits_fixed22x42(double value);
int ktp_fits_fixed16x16(double value);

#ifdef __cplusplus
}
#endif

#endif
