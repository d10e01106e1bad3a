#include "eyetracker_browser.h"

// The order matters only for the order in which the queries go out.
const char* const zeroconf_service_types[ZEROCONF_SERVICE_TYPE_COUNT] = {
    "_korvi-transfer-protocol._tcp",
    "_vamserver._tcp",
    "_korvi-transfer._tcp",
};
