#include "unix_socket_table.h"

#include <string.h>

#include "enumeration_internal.h"

namespace {

const char kEndpointPrefix[] = "KORVI-";
const char kUrlScheme[] = "korvi-ktp://";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the fourth blank-separated field of the line is exactly `expected`.
bool fourth_field_is(const char* line, const char* expected) {
    const char* p = line;
    for (int field = 0; field < 4; ++field) {
        while (*p != '\0' && is_blank(*p)) ++p;
        if (*p == '\0') return false;
        const char* start = p;
        while (*p != '\0' && !is_blank(*p)) ++p;
        if (field == 3) {
            size_t length = static_cast<size_t>(p - start);
            return length == strlen(expected) && memcmp(start, expected, length) == 0;
        }
    }
    return false;
}

}  // namespace

discovery_error_t unix_socket_table_read(FILE* table, const discovery_custom_log_t* log,
                                         discovery_url_receiver_t receiver, void* user_data, int32_t* count,
                                         const char* function) {
    if (table == nullptr) return DISCOVERY_ERROR_NO_ERROR;
    char line[256];
    while (fgets(line, sizeof line, table) != nullptr) {
        const char* name = strstr(line, kEndpointPrefix);
        if (name == nullptr) continue;
        size_t name_length = strlen(name);
        if (name_length > 0 && name[name_length - 1] == '\n') --name_length;

        const size_t scheme_length = sizeof kUrlScheme - 1;
        if (scheme_length + name_length > DISCOVERY_URL_MAX) {
            discovery_log_failure(log, __FILE__, __LINE__, DISCOVERY_ERROR_INTERNAL, function);
            return DISCOVERY_ERROR_INTERNAL;
        }
        char url[DISCOVERY_URL_MAX + 1];
        memcpy(url, kUrlScheme, scheme_length);
        memcpy(url + scheme_length, name, name_length);
        url[scheme_length + name_length] = '\0';

        if (!fourth_field_is(line, UNIX_SOCKET_TABLE_LISTENING)) continue;
        if (receiver != nullptr) receiver(url, user_data);
        if (count != nullptr) ++*count;
    }
    return DISCOVERY_ERROR_NO_ERROR;
}
