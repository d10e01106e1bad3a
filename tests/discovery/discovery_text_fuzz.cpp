// Fuzz target for the two readers of outside text in discovery: the local
// socket table (/proc/net/unix layout) and the address file. Neither may
// hand out a URL longer than it promises: 255 characters for the socket
// table, one 999-character piece for the address file.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "enumeration_internal.h"
#include "filebrowser.h"
#include "unix_socket_table.h"

namespace {

void check_endpoint_url(const char* url, void*) {
    if (strlen(url) > DISCOVERY_URL_MAX) abort();
    if (strncmp(url, "korvi-ktp://KORVI-", 18) != 0) abort();
}

void check_file_url(const char* url, const char* source) {
    if (strlen(url) > FILEBROWSER_LINE_MAX) abort();
    if (strcmp(source, "File browser") != 0) abort();
}

void ignore_log(void*, discovery_log_level_t, const char* text) {
    if (strlen(text) > 255) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // fmemopen needs writable memory.
    char* text = static_cast<char*>(malloc(size));
    if (text == nullptr) return 0;
    memcpy(text, data, size);

    FILE* table = fmemopen(text, size, "r");
    if (table != nullptr) {
        const discovery_custom_log_t log = {nullptr, ignore_log};
        int32_t count = 0;
        unix_socket_table_read(table, &log, check_endpoint_url, nullptr, &count, "fuzz");
        if (count < 0) abort();
        fclose(table);
    }

    FILE* file = fmemopen(text, size, "r");
    if (file != nullptr) {
        browser_t* browser = filebrowser_create_from_stream(check_file_url, file);
        if (browser != nullptr) {
            browser->poll(browser, 0);
            filebrowser_destroy(browser);
        }
    }
    free(text);
    return 0;
}
