#include "korvi_nyr_subscriptions.h"

/* The smallest subscription list: no stream module subscribes yet, so there
 * is nothing to add, resubscribe or stop; losing a connection only drops the
 * engine device. */

KorviNyrStatus subscription_add(KorviNyrEyeTracker*, stream_engine_function_t, stream_engine_function_t,
                                stream_free_function_t, int32_t) {
    return KORVI_NYR_STATUS_FATAL_ERROR;
}

KorviNyrStatus subscription_remove(KorviNyrEyeTracker*, stream_engine_function_t) { return KORVI_NYR_STATUS_OK; }

const stream_subscription_hooks_t subscription_hooks = {subscription_add, subscription_remove};

void subscription_subscribe_all(KorviNyrEyeTracker*, korvi_device_t*) {}

void subscription_destroy_context(KorviNyrEyeTracker*, korvi_device_t** device) {
    if (device == nullptr || *device == nullptr) return;
    korvi_device_destroy(*device);
    *device = nullptr;
}

void subscription_destroy(KorviNyrEyeTracker*) {}

KorviNyrStatus subscription_initialize(void) { return KORVI_NYR_STATUS_OK; }
KorviNyrStatus subscription_terminate(void) { return KORVI_NYR_STATUS_OK; }
KorviNyrStatus stream_pump_initialize(void) { return KORVI_NYR_STATUS_OK; }
KorviNyrStatus stream_pump_terminate(void) { return KORVI_NYR_STATUS_OK; }
