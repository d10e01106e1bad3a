#include "flowcore_browser.h"

#include <stdlib.h>

#include "korvi_enumeration.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_status.h"

namespace {

void hand_local_url(const char* url, void* user_data) {
    browser_t* self = static_cast<browser_t*>(user_data);
    if (self->url_callback != nullptr) self->url_callback(url, BROWSER_SOURCE_LOCAL);
}

KorviNyrStatus flowcore_browser_poll(browser_t* browser, int32_t /*budget_ms*/) {
    if (browser == nullptr) return KORVI_NYR_STATUS_INVALID_PARAMETER;
    return convert_fc_error_code(korvi_enumerate_local_device_urls(fc_api_context, hand_local_url, browser));
}

}  // namespace

browser_t* flowcore_browser_create(browser_url_callback_t callback) {
    browser_t* self = static_cast<browser_t*>(calloc(1, sizeof(browser_t)));
    if (self == nullptr) return nullptr;
    self->poll = flowcore_browser_poll;
    self->url_callback = callback;
    return self;
}

void flowcore_browser_destroy(browser_t* browser) { free(browser); }
