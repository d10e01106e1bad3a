#ifndef KORVI_TRACKER_CUSTOM_H
#define KORVI_TRACKER_CUSTOM_H

/* The plug-in tracker, the class tracker_create builds for "korvi-custom://"
 * URLs.
 *
 * FACTORY HOOK: this is a placeholder that refuses every operation with
 * TRACKER_ERROR_NOT_SUPPORTED until the plug-in tracker replaces it. The
 * factory relies only on what stays: a default-constructible class named
 * tracker_custom_t derived from tracker_t, declared in this header, that fits
 * in TRACKER_MEMORY_SIZE bytes. */

#include "tracker.h"

class tracker_custom_t : public tracker_t {
public:
    tracker_custom_t() {}
    ~tracker_custom_t() override {}

    tracker_error_t initialize(const tracker_config_t* config, const tracker_custom_alloc_t* alloc,
                               const tracker_custom_log_t* log, tracker_on_connected_t on_connected,
                               void* user_data) override;
    tracker_error_t terminate() override;
    TRACKER_OPERATIONS(TRACKER_OVERRIDE_OPERATION)
};

#endif
