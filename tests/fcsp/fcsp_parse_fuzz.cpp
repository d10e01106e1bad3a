// Feeds arbitrary bytes to the frame parser in chunks whose sizes the input
// chooses, so reassembly, verification and decoding all see hostile data.

#include "service_protocol.h"

#include <cstring>

namespace {

// Walks every string and array that the decoded message exposes for the listed kinds, adding
// string lengths, list values and the kind into the size_t behind user. Counts or pointers that
// reach past valid memory are therefore read here. Other kinds add only their kind.
void touch(const fcsp_message_t* m, void* user) {
    size_t& sum = *static_cast<size_t*>(user);
    sum += (size_t)m->kind;
    switch (m->kind) {
        case FCSP_KIND_REQUEST_INITIALIZE:
            if (m->payload.initialize_request.client_name)
                sum += std::strlen(m->payload.initialize_request.client_name);
            break;
        case FCSP_KIND_RESPONSE_GET_DISPLAY_INFO:
            if (m->payload.display_info.display_id) sum += std::strlen(m->payload.display_info.display_id);
            break;
        case FCSP_KIND_RESPONSE_LIST_DEVICES:
            for (int32_t i = 0; i < m->payload.list_devices.count; ++i)
                sum += std::strlen(m->payload.list_devices.devices[i].text_5) +
                       std::strlen(m->payload.list_devices.devices[i].display.name);
            break;
        case FCSP_KIND_RESPONSE_LIST_PROFILES:
            for (int32_t i = 0; i < m->payload.list_profiles.count; ++i)
                sum += std::strlen(m->payload.list_profiles.profiles[i].name);
            break;
        case FCSP_KIND_RESPONSE_GET_CURRENT_PROFILE:
        case FCSP_KIND_REQUEST_SET_CURRENT_PROFILE: sum += std::strlen(m->payload.current_profile.profile->name); break;
        case FCSP_KIND_REQUEST_NOTIFY_STREAM_STATUS:
            for (int32_t i = 0; i < m->payload.stream_status.started_count; ++i)
                sum += (size_t)m->payload.stream_status.started[i];
            for (int32_t i = 0; i < m->payload.stream_status.stopped_count; ++i)
                sum += (size_t)m->payload.stream_status.stopped[i];
            break;
        case FCSP_KIND_SUBSCRIPTION_DEVICE_LIST_CHANGE:
            sum += std::strlen(m->payload.device_list_change.address);
            break;
        case FCSP_KIND_REQUEST_SEND_STATISTICS:
            sum += std::strlen(m->payload.statistics.text_1) + std::strlen(m->payload.statistics.text_2);
            break;
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so each input reuses it; the context is created in it at the start of every call and
    // destroyed at the end, with no allocator and no log sink.
    alignas(16) static unsigned char memory[FCSP_CONTEXT_STORAGE_SIZE];
    fcsp_context_t* context = nullptr;
    if (fcsp_context_create(&context, memory, sizeof memory, nullptr, nullptr) != FCSP_ERROR_NO_ERROR) return 0;
    size_t sum = 0;
    // The first byte chooses the chunk size: 0 feeds everything at once.
    size_t chunk = size > 0 ? data[0] : 0;
    const uint8_t* rest = size > 0 ? data + 1 : data;
    size_t left = size > 0 ? size - 1 : 0;
    // Example: a first byte of 3 with 7 bytes after it feeds chunks of 3, 3 and 1 bytes; a first
    // byte of 0 feeds all 7 at once. With nothing left, the loop never runs.
    if (chunk == 0) chunk = left ? left : 1;
    while (left > 0) {
        size_t n = left < chunk ? left : chunk;
        // Errors are ignored, so later chunks still reach the parser, which carries a frame split
        // across chunks from one call to the next.
        fcsp_parse_message(context, rest, n, touch, &sum);
        rest += n;
        left -= n;
    }
    fcsp_context_destroy(context);
    // The return depends on sum, so the reads done in touch have a result that the program uses.
    return sum == 0xdeadbeef ? 1 : 0;
}
