// The kept diagnostics packages: one per address, replaced by the next size
// query, taken out once, freed at termination.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "korvi_nyr_diagnostics.h"
#include "korvi_nyr_diagnostics_store_internal.h"

namespace {

// Copies the text into a malloc'd buffer with no terminating zero; the test never frees these
// buffers itself, because the store takes them over, and termination releasing what is still kept
// is what keeps AddressSanitizer quiet.
unsigned char* heap_bytes(const std::string& text) {
    auto* bytes = static_cast<unsigned char*>(malloc(text.size()));
    memcpy(bytes, text.data(), text.size());
    return bytes;
}

// Package bytes carry no terminating zero, so the string is built from the explicit size rather
// than read up to a zero.
std::string text_of(const diagnostics_package_t* package) {
    return std::string(reinterpret_cast<const char*>(package->bytes), package->size);
}

TEST(DiagnosticsStore, KeepsOnePackagePerAddressUntilTakenOrTerminated) {
    ASSERT_EQ(KORVI_NYR_STATUS_OK, diagnostics_initialize());
    diagnostics_store_keep("vam-tcp://127.0.37.60", heap_bytes("first"), 5);
    diagnostics_store_keep("vam-tcp://127.0.37.60", heap_bytes("second"), 6);
    diagnostics_store_keep("vam-tcp://127.0.37.61", heap_bytes("other"), 5);
    EXPECT_EQ(2u, diagnostics_store_count()) << "a second size query replaces the first package";

    // The second keep for this address won: the taken package holds "second" and carries its own
    // copy of the address.
    diagnostics_package_t* taken = diagnostics_store_take("vam-tcp://127.0.37.60");
    ASSERT_NE(nullptr, taken);
    EXPECT_EQ("second", text_of(taken));
    EXPECT_STREQ("vam-tcp://127.0.37.60", taken->address);
    diagnostics_package_free(taken);
    EXPECT_EQ(nullptr, diagnostics_store_take("vam-tcp://127.0.37.60")) << "taken once";
    // The text here is a prefix of the kept addresses, and it still finds nothing.
    EXPECT_EQ(nullptr, diagnostics_store_take("vam-tcp://127.0.37.6")) << "whole addresses only";
    EXPECT_EQ(nullptr, diagnostics_store_take(nullptr));
    EXPECT_EQ(1u, diagnostics_store_count());

    // Termination frees what is still kept (AddressSanitizer reports a leak
    // otherwise); afterwards nothing is kept.
    EXPECT_EQ(KORVI_NYR_STATUS_OK, diagnostics_terminate());
    EXPECT_EQ(0u, diagnostics_store_count());
    // A keep after termination stores nothing: the count stays 0 and a take for that address finds
    // nothing.
    diagnostics_store_keep("vam-tcp://127.0.37.62", heap_bytes("late"), 4);
    EXPECT_EQ(0u, diagnostics_store_count());
    EXPECT_EQ(nullptr, diagnostics_store_take("vam-tcp://127.0.37.62"));
    // A second termination with nothing kept still answers OK.
    EXPECT_EQ(KORVI_NYR_STATUS_OK, diagnostics_terminate());
}

}  // namespace
