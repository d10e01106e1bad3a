/* The smallest usable plug-in library: it can be started and stopped and
 * offers no operation. */
#include "plugin_side.h"

static plugin_control_t fallback;

PLUGIN_EXPORT int custom_initialize(plug_block_t* block) {
    (void)block;
    plugin_control_t* control = plugin_find_control(&fallback);
    plugin_count(&control->initialize_calls);
    return control->initialize_result;
}

PLUGIN_EXPORT int custom_terminate(plug_block_t* block) {
    (void)block;
    plugin_control_t* control = plugin_find_control(&fallback);
    plugin_count(&control->terminate_calls);
    return control->terminate_result;
}
