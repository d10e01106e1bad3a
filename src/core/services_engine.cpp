// The services client inside the engine: allocation through the API context
// and log lines into the engine log through its module sinks.

#include "api_context.h"
#include "module_log.h"
#include "services_client.h"

namespace {

void* alloc_through_api(void* api, size_t size) { return internal_api_alloc(static_cast<korvi_api_t*>(api), size); }

void free_through_api(void* api, void* block) { internal_api_free(static_cast<korvi_api_t*>(api), block); }

void log_through_api(void* api, int32_t level, const char* text) {
    internal_api_log(static_cast<korvi_api_t*>(api), (korvi_log_level_t)level, text);
}

}  // namespace

services_error_t services_init(korvi_api_t* api, services_context_t* context, const char* url) {
    services_sinks_t sinks;
    sinks.user_data = api;
    sinks.alloc = alloc_through_api;
    sinks.free = free_through_api;
    sinks.log = log_through_api;
    sinks.fcsp_log = internal_fcsp_log;
    sinks.transport_log = internal_transport_log;
    services_error_t error = services_init_with_sinks(context, &sinks, url);
    if (context) context->api = api;
    return error;
}
