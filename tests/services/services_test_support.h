/*
 * Gives each services test a simulated service, started in SetUp and stopped in TearDown, and a
 * fresh client context whose memory, log and receiver callbacks all point back at this fixture.
 * init connects the client through sinks(), while connect first sets the capability flags the
 * service will report and requires that init succeeds. pump drives subscription processing with a
 * chosen receiver set until the test's condition holds. The log callbacks can run on other
 * threads, so they and the line queries share log_mutex. TearDown terminates the client before it
 * stops the service.
 */
#ifndef KORVI_TESTS_SERVICES_TEST_SUPPORT_H
#define KORVI_TESTS_SERVICES_TEST_SUPPORT_H

// A services client with sinks of the test's own, and a simulated service.

#include "services_client.h"
#include "sim_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct services_fixture : ::testing::Test {
    sim_service sim;
    std::unique_ptr<services_context_t> owned{new services_context_t()};
    // Alias of owned, so helpers and tests can pass the raw pointer directly; owned still frees
    // the context after TearDown has terminated it.
    services_context_t* context = owned.get();
    std::mutex log_mutex;
    std::vector<std::string> lines;  // the client's own lines
    // levels[i] is the level of lines[i]; both are pushed under one lock so the two vectors stay
    // index-paired.
    std::vector<int32_t> levels;
    std::vector<std::string> other_lines;  // protocol and transport lines
    std::vector<head_pose_data_t> poses;
    std::vector<engine_device_list_change_t> changes;

    // Unlike the engine test's sink, these ignore the user pointer and do no counting.
    static void* alloc(void*, size_t size) { return std::malloc(size); }
    static void release(void*, void* block) { std::free(block); }
    static void log(void* user, int32_t level, const char* text) {
        services_fixture* self = static_cast<services_fixture*>(user);
        std::lock_guard<std::mutex> lock(self->log_mutex);
        self->lines.push_back(text);
        self->levels.push_back(level);
    }
    static void protocol_log(void* user, fcsp_log_level_t, const char* text) {
        services_fixture* self = static_cast<services_fixture*>(user);
        std::lock_guard<std::mutex> lock(self->log_mutex);
        self->other_lines.push_back(text);
    }
    static void transport_log(void* user, transport_log_level_t, const char* text) {
        services_fixture* self = static_cast<services_fixture*>(user);
        std::lock_guard<std::mutex> lock(self->log_mutex);
        self->other_lines.push_back(text);
    }
    static void take_pose(void* user, const head_pose_data_t* sample) {
        static_cast<services_fixture*>(user)->poses.push_back(*sample);
    }
    static void take_change(void* user, const engine_device_list_change_t* change) {
        static_cast<services_fixture*>(user)->changes.push_back(*change);
    }

    // Field order has to follow services_sinks_t: user pointer, allocator pair, then the client,
    // protocol and transport log hooks.
    services_sinks_t sinks() { return {this, alloc, release, log, protocol_log, transport_log}; }
    // device_receivers fills only the first user/callback pair and engine_receivers only the
    // second, leaving the other pair null.
    services_receivers_t device_receivers() { return {this, take_pose, nullptr, nullptr}; }
    services_receivers_t engine_receivers() { return {nullptr, nullptr, this, take_change}; }

    // A failed start, for example when the endpoint cannot be bound, stops the test before any
    // client is created.
    void SetUp() override { ASSERT_TRUE(sim.start()) << "the endpoint is free in this network namespace"; }
    void TearDown() override {
        services_term(context);
        sim.stop();
    }

    services_error_t init() {
        services_sinks_t s = sinks();
        return services_init_with_sinks(context, &s, "korvi-ktp://test-device");
    }
    void connect(const std::vector<int>& flags) {
        sim.set_capabilities(flags);
        ASSERT_EQ(SERVICES_ERROR_NO_ERROR, init());
    }

    // Counts client lines that contain needle, one per line even if it occurs several times;
    // other_lines is not searched.
    size_t count_lines(const char* needle) {
        std::lock_guard<std::mutex> lock(log_mutex);
        size_t n = 0;
        for (const std::string& line : lines) n += line.find(needle) != std::string::npos;
        return n;
    }
    size_t line_count() {
        std::lock_guard<std::mutex> lock(log_mutex);
        return lines.size();
    }

    // Processes subscriptions until the predicate holds or time runs out.
    template <typename Done>
    bool pump(const services_receivers_t& receivers, Done done, int timeout_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            bool timed_out = false;
            // timed_out is not inspected, so processing runs after every wait and done() is tested
            // after every round. The deadline is only checked at the top of the loop, so a round
            // that starts just before it can run past timeout_ms.
            services_wait_for_subscriptions(context, 20000, &timed_out);
            EXPECT_EQ(SERVICES_ERROR_NO_ERROR, services_process_subscriptions(context, &receivers));
            if (done()) return true;
        }
        return false;
    }

    // Elapsed time as fractional seconds, for assertions on how long an operation took.
    static double seconds_since(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

#endif
