#ifndef KORVI_MODULE_LOG_H
#define KORVI_MODULE_LOG_H

/* Log sinks handed to the modules below the engine. Each takes the API
 * context as its user data and remaps the module's level: 0 to 3 become 3,
 * 4 stays 4, anything else becomes 0. */

#include <stdint.h>

#include "enumeration.h"
#include "korvi_api.h"
#include "service_protocol.h"
#include "tracker_enums.h"
#include "transport.h"

korvi_log_level_t korvi_log_level_from_module_level(int32_t module_level);

void internal_tracker_log(void* api, tracker_log_level_t level, const char* text);
void internal_transport_log(void* api, transport_log_level_t level, const char* text);
void internal_fcsp_log(void* api, fcsp_log_level_t level, const char* text);
void discovery_log(void* api, discovery_log_level_t level, const char* text);

#endif
