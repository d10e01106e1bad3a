#ifndef KORVI_TRACKER_H
#define KORVI_TRACKER_H

/* The tracker: the device link's object for one eye tracker connection.
 * tracker_create picks the class from the URL's scheme and builds it in
 * memory the caller owns; the plain tracker_* functions forward to the
 * class's operations; tracker_destroy ends it. The plain functions check
 * nothing and take no lock: locking, argument checks and logging belong to
 * the classes. */

#include <stddef.h>
#include <stdint.h>

#include "tracker_config.h"
#include "tracker_enums.h"
#include "tracker_operations.h"
#include "tracker_records.h"

/* The memory the engine hands to tracker_create; every class fits in it. */
#define TRACKER_MEMORY_SIZE 65536
/* The memory handed to tracker_create must be aligned this well. */
#define TRACKER_MEMORY_ALIGNMENT 16

/* The abstract tracker: no data members, one virtual operation per row of
 * TRACKER_OPERATIONS after the lifecycle operations. */
class tracker_t {
public:
    tracker_t() {}
    virtual ~tracker_t() {}
    tracker_t(const tracker_t&) = delete;
    tracker_t& operator=(const tracker_t&) = delete;

    /* Adopts the configuration and records and connects; the on-connected
     * function runs once a connection stands. */
    virtual tracker_error_t initialize(const tracker_config_t* config, const tracker_custom_alloc_t* alloc,
                                       const tracker_custom_log_t* log, tracker_on_connected_t on_connected,
                                       void* user_data) = 0;
    virtual tracker_error_t terminate() = 0;

#define TRACKER_DECLARE_OPERATION(operation, function, parameters, arguments) \
    virtual tracker_error_t operation parameters = 0;
    TRACKER_OPERATIONS(TRACKER_DECLARE_OPERATION)
#undef TRACKER_DECLARE_OPERATION
};

/* Builds the class the URL's scheme selects ("korvi-ktp://" and "vam-tcp://":
 * the wire-protocol tracker; "korvi-custom://": the plug-in tracker) inside
 * `memory` and initialises it, which connects. On success *out receives the
 * tracker; on failure the object is left destroyed and *out untouched. The
 * memory must stay valid and untouched until tracker_destroy. */
tracker_error_t tracker_create(tracker_t** out, const tracker_config_t* config, const tracker_custom_alloc_t* alloc,
                               const tracker_custom_log_t* log, void* memory, size_t memory_size,
                               tracker_on_connected_t on_connected, void* user_data);

/* Terminates (disconnects) and destroys the tracker; the memory is the
 * caller's to release. NULL gives TRACKER_ERROR_INTERNAL. */
tracker_error_t tracker_destroy(tracker_t* tracker);

/* The error's name; any other value is formatted as
 * "Undefined tracker error (0x%x)." into a buffer of the calling thread that
 * the next such call overwrites. */
const char* tracker_string_from_error(tracker_error_t error);

/* Whether the lens configuration's coordinates fit the numbers the device
 * link carries (the wire protocol's fixed 22.42, below 2^21 in size). The
 * wire-protocol tracker refuses one that does not as an invalid parameter
 * before sending; the engine asks first, since it reports a device's own
 * refusal of the lenses differently. */
bool tracker_lens_configuration_fits(const tracker_lens_configuration_t* lens);

#define TRACKER_DECLARE_FORWARDER(operation, function, parameters, arguments) \
    tracker_error_t function TRACKER_WITH_SELF parameters;
TRACKER_OPERATIONS(TRACKER_DECLARE_FORWARDER)
#undef TRACKER_DECLARE_FORWARDER

#endif
