#ifndef KORVI_SERVICES_RECORDS_H
#define KORVI_SERVICES_RECORDS_H

/* Records the engine services client hands to the engine; the display
 * information and the device listing reach the interface unchanged. */

#include <stdint.h>

/* Display information from the engine service (filled on Windows only). */
typedef struct korvi_display_info_t {
    char name[64];
    int32_t value_1;
    int32_t value_2;
} korvi_display_info_t;

/* One device of a device listing: the six texts of the service's record and
 * its readiness (0 to 7). */
typedef struct korvi_enumerated_device_t {
    char text_0[256];
    char text_1[128];
    char text_2[64];
    char text_3[64];
    char text_4[128];
    char text_5[120];
    int32_t readiness;
} korvi_enumerated_device_t;

/* One head pose sample; same layout as the engine device's head pose entry. */
typedef struct head_pose_data_t {
    int64_t timestamp_us;
    int32_t position_validity; /* 1 valid, 0 not */
    float position[3];
    int32_t rotation_validity[3];
    float rotation[3];
} head_pose_data_t;

/* One change of the service's device list. */
typedef struct engine_device_list_change_t {
    int64_t value;
    char address[256];
    int32_t change;    /* 0, 1 or 2 */
    int32_t readiness; /* 0 to 7 */
} engine_device_list_change_t;

#endif
