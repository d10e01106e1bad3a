/*
 * Gives tests a gtest fixture whose SetUp creates a protocol context in the fixture's own aligned
 * storage, with a counting allocator and a log sink that stores each line, and whose TearDown
 * destroys the context and checks that allocations and frees match. Tests pass bytes to feed; each
 * decoded message is copied into messages and, if set, handed to on_message. capture_frame is a
 * sink to give builders together with the fixture pointer; it stores each frame, and last_frame
 * and last_payload read the newest one.
 */
#ifndef KORVI_TESTS_FCSP_TEST_SUPPORT_H
#define KORVI_TESTS_FCSP_TEST_SUPPORT_H

// A protocol context with a counting (and optionally failing) allocator, a
// captured log and captured frames and messages.

#include "service_protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct counting_alloc {
    int allocations = 0;
    int frees = 0;
    int fail_after = -1;  // fail every allocation after this many, -1 never
    size_t largest = 0;

    static void* alloc(void* user, size_t size) {
        counting_alloc* self = static_cast<counting_alloc*>(user);
        // A refused allocation is not counted, so allocations and frees stay comparable. Example:
        // fail_after 2 lets the first two allocations succeed and returns nullptr for the third
        // and every later one; fail_after 0 refuses all of them.
        if (self->fail_after >= 0 && self->allocations >= self->fail_after) return nullptr;
        ++self->allocations;
        if (size > self->largest) self->largest = size;
        return std::malloc(size);
    }
    static void release(void* user, void* block) {
        ++static_cast<counting_alloc*>(user)->frees;
        std::free(block);
    }
};

struct fcsp_fixture : ::testing::Test {
    alignas(16) unsigned char memory[FCSP_CONTEXT_STORAGE_SIZE];
    fcsp_context_t* context = nullptr;
    counting_alloc counts;
    std::vector<std::string> log_lines;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<fcsp_message_t> messages;
    std::function<void(const fcsp_message_t&)> on_message;

    static void log(void* user, fcsp_log_level_t, const char* text) {
        static_cast<fcsp_fixture*>(user)->log_lines.push_back(text);
    }
    static void capture_frame(const void* frame, size_t size, void* user) {
        const uint8_t* bytes = static_cast<const uint8_t*>(frame);
        static_cast<fcsp_fixture*>(user)->frames.emplace_back(bytes, bytes + size);
    }
    static void capture_message(const fcsp_message_t* message, void* user) {
        fcsp_fixture* self = static_cast<fcsp_fixture*>(user);
        // The struct is copied by value, so pointer members in the copy point at the same data as
        // the parser's message.
        self->messages.push_back(*message);
        if (self->on_message) self->on_message(*message);
    }

    void SetUp() override {
        fcsp_custom_alloc_t alloc{&counts, counting_alloc::alloc, counting_alloc::release};
        fcsp_custom_log_t sink{this, log};
        // ASSERT in SetUp ends the test at once when the context cannot be created.
        ASSERT_EQ(FCSP_ERROR_NO_ERROR, fcsp_context_create(&context, memory, sizeof memory, &alloc, &sink));
    }
    void TearDown() override {
        EXPECT_EQ(FCSP_ERROR_NO_ERROR, fcsp_context_destroy(context));
        // Checked after destroy, so blocks the context frees on destruction are counted.
        EXPECT_EQ(counts.allocations, counts.frees) << "every block given back";
    }

    fcsp_error_t feed(const std::vector<uint8_t>& bytes) {
        return fcsp_parse_message(context, bytes.data(), bytes.size(), capture_message, this);
    }
    fcsp_error_t feed(const uint8_t* bytes, size_t size) {
        return fcsp_parse_message(context, bytes, size, capture_message, this);
    }
    // The one frame the last builder sent.
    std::vector<uint8_t> last_frame() const { return frames.empty() ? std::vector<uint8_t>() : frames.back(); }
    std::vector<uint8_t> last_payload() const {
        std::vector<uint8_t> f = last_frame();
        // The first 12 bytes are the frame header; a frame of 12 bytes or fewer gives an empty
        // payload.
        return f.size() > 12 ? std::vector<uint8_t>(f.begin() + 12, f.end()) : std::vector<uint8_t>();
    }
};

#endif
