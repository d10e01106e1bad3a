/*
 * Wraps the engine's enumeration of local endpoints as a browser. Each poll asks the engine for
 * URLs of the endpoint kinds in the record's mask. hand_local_url then passes each URL to the
 * record's callback with the local source name.
 */
#include "flowcore_browser.h"

#include <stdlib.h>

#include "korvi_enumeration.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_status.h"

namespace {

struct flowcore_browser_t {
    browser_t base;  // first: the discovery thread polls any browser as a browser_t
    // The set of endpoint kinds passed to every enumeration; it is fixed when the browser is
    // created.
    uint32_t mask;
};

void hand_local_url(const char* url, void* user_data) {
    // user_data is the browser record that poll hands to the enumeration.
    browser_t* self = static_cast<browser_t*>(user_data);
    if (self->url_callback != nullptr) self->url_callback(url, BROWSER_SOURCE_LOCAL);
}

KorviNyrStatus flowcore_browser_poll(browser_t* browser, int32_t /*budget_ms*/) {
    if (browser == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    const flowcore_browser_t* self = reinterpret_cast<const flowcore_browser_t*>(browser);
    // The engine's error code becomes a research status; the budget plays no part in the call.
    return convert_fc_error_code(
        korvi_enumerate_local_device_urls_ex(fc_api_context, hand_local_url, browser, self->mask));
}

}  // namespace

browser_t* flowcore_browser_create_with_mask(browser_url_callback_t callback, uint32_t mask) {
    flowcore_browser_t* self = static_cast<flowcore_browser_t*>(calloc(1, sizeof(flowcore_browser_t)));
    if (self == nullptr) return nullptr;
    self->base.poll = flowcore_browser_poll;
    self->base.url_callback = callback;
    self->mask = mask;
    return &self->base;
}

browser_t* flowcore_browser_create(browser_url_callback_t callback) {
    return flowcore_browser_create_with_mask(callback, KORVI_ENUMERATION_MASK_DEFAULT);
}

// The record owns nothing besides itself, so freeing it is all that is needed.
void flowcore_browser_destroy(browser_t* browser) { free(reinterpret_cast<flowcore_browser_t*>(browser)); }
