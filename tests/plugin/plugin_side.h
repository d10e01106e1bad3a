#ifndef KORVI_TEST_PLUGIN_SIDE_H
#define KORVI_TEST_PLUGIN_SIDE_H

/* Helpers shared by the plug-in libraries (C only); included before any
 * system header. */

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <string.h>

#include "plugin_abi.h"
#include "plugin_control.h"

#define PLUGIN_EXPORT __attribute__((visibility("default")))

/* The test program's control record, or a record of the library's own when
 * no test drives it. */
static inline plugin_control_t* plugin_find_control(plugin_control_t* fallback) {
    void* symbol = dlsym(RTLD_DEFAULT, "plugin_test_control");
    if (!symbol) return fallback;
    plugin_control_t* (*get)(void);
    memcpy(&get, &symbol, sizeof get);
    return get();
}

static inline void plugin_count(int32_t* counter) { __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST); }

#endif
