#ifndef KORVI_CONVERSIONS_H
#define KORVI_CONVERSIONS_H

/* Fixed tables between the codes of the device link and the services client
 * and the engine's own. Values outside a table map to its fallback. */

#include <stdint.h>

#include "korvi_error.h"
#include "korvi_stream_types.h"
#include "services_error.h"
#include "tracker_enums.h"

korvi_error_t korvi_error_from_tracker_error(tracker_error_t error);
korvi_error_t korvi_error_from_service_error(services_error_t error);

/* 1 when the tracker reported the field (tracker value 1), else 0. */
int32_t korvi_field_presence_from_tracker_field_presence(uint32_t presence);
/* 1 for the tracker's active state 1, else 0. */
int32_t korvi_state_bool_from_tracker_active_state(uint32_t state);

korvi_stream_id_t korvi_stream_id_from_tracker_stream_id(tracker_stream_id_t id);
/* The engine's head pose stream (10) has no tracker stream: it gives 0. */
tracker_stream_id_t tracker_stream_id_from_korvi_stream_id(korvi_stream_id_t id);

/* The notification conversions take the raw u32 of the tracker's record, so
 * that any value the device produced can be passed in. */
korvi_notification_type_t korvi_notification_type_from_tracker_notification_type(uint32_t type);
korvi_notification_value_type_t korvi_notification_value_type_from_tracker_notification_value_type(uint32_t value_type);

#endif
