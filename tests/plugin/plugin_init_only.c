/* A plug-in library that exports custom_initialize and nothing else: it
 * could never be stopped. */
#include "plugin_side.h"

static plugin_control_t fallback;

PLUGIN_EXPORT int custom_initialize(plug_block_t* block) {
    (void)block;
    plugin_control_t* control = plugin_find_control(&fallback);
    plugin_count(&control->initialize_calls);
    return control->initialize_result;
}
