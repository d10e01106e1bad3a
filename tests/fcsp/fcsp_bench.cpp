// Steady traffic of the services protocol: building, framing and parsing
// messages with buffers that are kept from message to message.

#include "service_protocol.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

// Owns one context placed in aligned storage of FCSP_CONTEXT_STORAGE_SIZE bytes, created without a
// custom allocator or log record and destroyed together with the holder.
struct context_holder {
    alignas(16) unsigned char memory[FCSP_CONTEXT_STORAGE_SIZE];
    fcsp_context_t* context = nullptr;
    context_holder() { fcsp_context_create(&context, memory, sizeof memory, nullptr, nullptr); }
    ~context_holder() { fcsp_context_destroy(context); }
};

// Send callback that copies each built frame into the vector given as user data; assign keeps the
// vector's capacity, so frames no larger than an earlier one need no new memory.
void keep(const void* frame, size_t size, void* user) {
    auto* out = static_cast<std::vector<unsigned char>*>(user);
    const unsigned char* p = static_cast<const unsigned char*>(frame);
    out->assign(p, p + size);
}

// Parse callback that adds one to the size_t given as user data for each decoded message.
void count(const fcsp_message_t*, void* user) { ++*static_cast<size_t*>(user); }

// One context builds and a second parses, so build and parse state never mix; each round moves the
// time stamp by 16,667 us and position x by 0.5 so every frame carries new values.
void BM_HeadPoseBuildAndParse(benchmark::State& state) {
    context_holder builder, parser;
    std::vector<unsigned char> frame;
    frame.reserve(256);
    fcsp_head_pose_t pose{};
    pose.position_validity = 1;
    pose.rotation_validity[0] = pose.rotation_validity[1] = pose.rotation_validity[2] = 1;
    size_t messages = 0;
    for (auto _ : state) {
        pose.timestamp_us += 16667;
        pose.position[0] += 0.5f;
        fcsp_subscription_head_pose_v2(builder.context, 0, &pose, keep, &frame);
        fcsp_parse_message(parser.context, frame.data(), frame.size(), count, &messages);
    }
    // Items are the messages decoded, one per round when every frame parses.
    state.SetItemsProcessed((int64_t)messages);
}
BENCHMARK(BM_HeadPoseBuildAndParse);

// The list holds state.range(0) records, each with its own text_0, so the frame grows with the
// argument.
void BM_DeviceListBuildAndParse(benchmark::State& state) {
    context_holder builder, parser;
    std::vector<fcsp_device_info_t> devices((size_t)state.range(0));
    for (size_t i = 0; i < devices.size(); ++i)
        std::snprintf(devices[i].text_0, sizeof devices[i].text_0, "korvi-ktp://KORVI-%zu", i);
    std::vector<unsigned char> frame;
    size_t messages = 0;
    for (auto _ : state) {
        fcsp_response_list_devices(builder.context, 1, 0, devices.data(), (int32_t)devices.size(), keep, &frame);
        fcsp_parse_message(parser.context, frame.data(), frame.size(), count, &messages);
    }
    state.SetItemsProcessed((int64_t)messages);
}
// Runs with 1, 16 and 256 device records.
BENCHMARK(BM_DeviceListBuildAndParse)->Arg(1)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
