// Local endpoint listings and address-file content along the discovery path:
// the listing, read in place of the local socket table, goes through the
// engine's korvi_enumerate_local_device_urls_ex and the local browser; the
// address file through the file browser; both end in found_eyetracker and the
// URL sink where the eye tracker cache plugs in.
//
// Besides "no crash" it checks, and aborts when one fails:
// - every URL reaches the sink with its browser's source name;
// - a local URL is "korvi-ktp://KORVI-..." of at most 255 characters whose
//   endpoint name is text of a listing line that holds the listening flags;
// - an address-file URL has at most 999 characters and is text of the file;
// - no browser hands over more URLs than its text has lines, or pieces of a
//   line as long as the browser reads at once (255 and 999 characters).
//
// Input: two bytes of split point (big-endian, taken modulo the rest), then
// the listing and the address file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "enumeration_internal.h"
#include "fuzz_input.h"
#include "eyetracker_discovery.h"
#include "filebrowser.h"
#include "flowcore_browser.h"
#include "korvi.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "unix_socket_table.h"

namespace {

constexpr size_t kLocalSchemeLength = sizeof "korvi-ktp://" - 1;

int listing_fd = -1;
const char* listing = nullptr;
size_t listing_size = 0;
const char* file_text = nullptr;
size_t file_size = 0;
size_t local_urls = 0;
size_t file_urls = 0;

void fail(const char* what) { fuzz_input::fail("discovery path", what); }

bool in_text(const char* text, size_t size, const char* piece) {
    const size_t length = strlen(piece);
    return length == 0 || memmem(text, size, piece, length) != nullptr;
}

void check_local(const char* url) {
    ++local_urls;
    const size_t length = strlen(url);
    if (length > DISCOVERY_URL_MAX) fail("a local URL longer than 255 characters");
    if (strncmp(url, "korvi-ktp://KORVI-", 18) != 0) fail("a local URL without its scheme and prefix");
    if (!in_text(listing, listing_size, url + kLocalSchemeLength)) fail("an endpoint name not in the listing");
    if (!in_text(listing, listing_size, UNIX_SOCKET_TABLE_LISTENING)) fail("an endpoint that is not listening");
}

void check_file(const char* url) {
    ++file_urls;
    if (strlen(url) > FILEBROWSER_LINE_MAX) fail("an address longer than a line piece");
    if (!in_text(file_text, file_size, url)) fail("an address that is not text of the file");
}

void sink(const char* url, const char* source) {
    if (url == nullptr || source == nullptr) fail("a URL or source without text");
    if (strcmp(source, BROWSER_SOURCE_LOCAL) == 0) {
        check_local(url);
    } else if (strcmp(source, BROWSER_SOURCE_FILE) == 0) {
        check_file(url);
    } else {
        fail("an unknown source name");
    }
}

// Lines, each read in pieces of at most `piece` characters.
size_t most_pieces(const char* text, size_t size, size_t piece) {
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i) lines += text[i] == '\n';
    return lines + size / piece;
}

void ignore_log(void*, korvi_log_level_t, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const korvi_custom_log_t log = {nullptr, ignore_log};
    korvi_api_t* api = nullptr;
    if (korvi_api_create(&api, nullptr, &log) != KORVI_ERROR_NO_ERROR) fail("no API context");
    fc_api_context = api;
    listing_fd = memfd_create("listing", MFD_CLOEXEC);
    if (listing_fd < 0) fail("no memory file for the listing");
    static char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", listing_fd);
    unix_socket_table_set_path(path);
    discovery_set_url_sink(sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input::parts_t parts;
    if (!fuzz_input::split(data, size, &parts)) return 0;
    listing = reinterpret_cast<const char*>(parts.first);
    listing_size = parts.first_size;
    file_text = reinterpret_cast<const char*>(parts.second);
    file_size = parts.second_size;
    local_urls = 0;
    file_urls = 0;

    if (ftruncate(listing_fd, 0) != 0 || pwrite(listing_fd, listing, listing_size, 0) != ssize_t(listing_size)) {
        fail("the listing cannot be written");
    }
    browser_t* local = flowcore_browser_create_with_mask(found_eyetracker, DISCOVERY_MASK_LOCAL_SOCKETS);
    if (local == nullptr) fail("no local browser");
    local->poll(local, 0);
    flowcore_browser_destroy(local);
    if (local_urls > most_pieces(listing, listing_size, 255)) fail("more local URLs than listing lines");

    if (file_size > 0) {
        // fmemopen needs writable memory.
        char* copy = static_cast<char*>(malloc(file_size));
        if (copy == nullptr) return 0;
        memcpy(copy, file_text, file_size);
        FILE* stream = fmemopen(copy, file_size, "r");
        browser_t* file = stream != nullptr ? filebrowser_create_from_stream(found_eyetracker, stream) : nullptr;
        if (file != nullptr) {
            file->poll(file, 0);
            filebrowser_destroy(file);
        }
        free(copy);
        if (file_urls > most_pieces(file_text, file_size, FILEBROWSER_LINE_MAX)) fail("more addresses than file lines");
    }
    return 0;
}
