// A loadable module with the avahi body of the DNS-SD browser in it, as the
// host module has: zeroconf_unload_test loads it, makes and destroys a
// browser through it and unloads it again.

#include "eyetracker_browser.h"

namespace {

void ignore_url(const char*, const char*) {}

}  // namespace

// 1 when a browser was made (and destroyed), 0 when none could be made.
extern "C" __attribute__((visibility("default"))) int zeroconf_unload_module_make_and_destroy(void) {
    browser_t* browser = zeroconfbrowser_create(ignore_url);
    if (browser == nullptr) return 0;
    zeroconfbrowser_destroy(browser);
    return 1;
}
