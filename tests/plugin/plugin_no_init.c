/* A plug-in library without custom_initialize. */
#include "plugin_side.h"

static plugin_control_t fallback;

/* Exports custom_terminate and custom_gaze_start but no custom_initialize, so the tracker refuses
   to start it and calls neither. */
PLUGIN_EXPORT int custom_terminate(plug_block_t* block) {
    (void)block;
    plugin_count(&plugin_find_control(&fallback)->terminate_calls);
    return PLUG_OK;
}

PLUGIN_EXPORT int custom_gaze_start(plug_block_t* block) {
    (void)block;
    return PLUG_OK;
}
