/*
 * Wraps a parser for tests. SetUp creates it in the fixture's own buffer at the tracker's
 * 8192-byte size, with the log and payload hooks recording into the fixture. TearDown destroys it
 * and checks that every allocated block was released. Tests feed packets through parse_first or
 * parse_all, which keep the bytes in held, and may call create again to rebuild the parser with a
 * different memory size.
 */
#ifndef KORVI_TESTS_KTP_PARSER_FIXTURE_H
#define KORVI_TESTS_KTP_PARSER_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ktp_parser.h"
#include "wire.h"

/* A parser in memory of the size the wire-protocol tracker gives it, with
 * its log lines and payload blocks recorded. */
struct ParserFixture : ::testing::Test {
    static constexpr size_t kTrackerMemory = 8192;

    /* 64 KiB so create can be given sizes above kTrackerMemory; only the first size bytes are
       handed to the parser. */
    alignas(16) uint8_t memory[1 << 16];
    ktp_parser_t* parser = nullptr;
    std::vector<std::string> log;
    int allocations = 0;
    int releases = 0;

    static void on_log(void* user, ktp_parser_log_level_t level, const char* text) {
        /* Only error-level lines are expected; any other level fails the running test. */
        EXPECT_EQ(KTP_PARSER_LOG_LEVEL_ERROR, level);
        ((ParserFixture*)user)->log.push_back(text);
    }
    static void* on_alloc(void* user, size_t size) {
        ++((ParserFixture*)user)->allocations;
        return malloc(size);
    }
    static void on_release(void* user, void* block) {
        ++((ParserFixture*)user)->releases;
        free(block);
    }

    void SetUp() override { create(kTrackerMemory); }
    /* Destroys the parser only if one exists, then requires the allocation and release counts to
       match. */
    void TearDown() override {
        if (parser) ktp_parser_destroy(parser);
        EXPECT_EQ(allocations, releases) << "every payload block is given back";
    }

    void create(size_t size) {
        if (parser) ktp_parser_destroy(parser);
        /* Cleared first so a failing create leaves no dangling pointer for TearDown. */
        parser = nullptr;
        ASSERT_EQ(KTP_PARSER_ERROR_NO_ERROR,
                  ktp_parser_create(&parser, memory, size, on_log, this, on_alloc, on_release, this));
    }

    /* Adds the bytes (kept alive by the fixture) and parses once. */
    ktp_parser_error_t parse_first(const wire::Bytes& bytes, ktp_package_t* package) {
        /* The parser reads from this copy, so it must outlive the parse; the next call replaces
           it, so packages should be drained before new bytes are added. */
        held = bytes;
        EXPECT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_parser_add_data(parser, held.data(), (uint32_t)held.size()));
        return ktp_parser_parse(parser, package);
    }

    /* Parses every package in the bytes; returns the results in order,
     * NEED_MORE_DATA excluded. */
    std::vector<ktp_parser_error_t> parse_all(const wire::Bytes& bytes) {
        held = bytes;
        std::vector<ktp_parser_error_t> out;
        EXPECT_EQ(KTP_PARSER_ERROR_NO_ERROR, ktp_parser_add_data(parser, held.data(), (uint32_t)held.size()));
        for (;;) {
            ktp_package_t p;
            ktp_parser_error_t e = ktp_parser_parse(parser, &p);
            if (e == KTP_PARSER_ERROR_NEED_MORE_DATA) break;
            out.push_back(e);
        }
        return out;
    }

    /* Substring search over every recorded log line. */
    bool logged(const std::string& fragment) const {
        for (const auto& l : log)
            if (l.find(fragment) != std::string::npos) return true;
        return false;
    }

    wire::Bytes held;
};

#endif
