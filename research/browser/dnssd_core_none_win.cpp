// The multicast DNS core of a Windows build made without one
// (KORVI_DNSSD_CORE_DIR empty, cmake/KorviDnssdCore.cmake): it starts, says
// in the layer's log that DNS-SD finds nothing here, and answers no question.
// Its wait takes the time asked, so the browser's polls do not spin.
#include <windows.h>

#include <stdint.h>

#include "dnssd_core_win.h"
#include "korvi_nyr_logging_internal.h"

// What a question or a resolution hands back: nothing is held for either.
struct dnssd_core_question_t {
    char unused;
};
struct dnssd_core_resolution_t {
    char unused;
};

namespace {

dnssd_core_question_t no_question;
dnssd_core_resolution_t no_resolution;

}  // namespace

extern "C" {

// There are no core lines to hook.
void dnssd_core_set_log_hook(dnssd_core_log_hook_t) {}

// Once per start, that is once each time discovery starts. The discovery
// thread only queues the line; the layer's task thread hands it on.
dnssd_core_error_t dnssd_core_init(uint32_t) {
    log_message(1, "This build has no multicast DNS core, so DNS-SD finds no eye tracker.");
    return 0;
}

void dnssd_core_drain(void) {}

void dnssd_core_exit(void) {}

dnssd_core_error_t dnssd_core_interfaces_setup(void) { return 0; }

dnssd_core_error_t dnssd_core_interfaces_update(void) { return 0; }

void dnssd_core_interfaces_teardown(void) {}

void dnssd_core_run(void) {}

dnssd_core_error_t dnssd_core_wait(uint32_t max_ms) {
    Sleep(max_ms);
    return 0;
}

dnssd_core_error_t dnssd_core_browse_start(const char*, const char*, dnssd_core_browse_callback_t, void*,
                                           dnssd_core_question_t** question) {
    *question = &no_question;
    return 0;
}

void dnssd_core_browse_stop(dnssd_core_question_t*) {}

dnssd_core_error_t dnssd_core_resolve_start(const char*, uint32_t, dnssd_core_resolve_callback_t, void*,
                                            dnssd_core_resolution_t** resolution) {
    *resolution = &no_resolution;
    return 0;
}

void dnssd_core_resolve_stop(dnssd_core_resolution_t*) {}

}  // extern "C"
