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

// After a piece without its newline: whether the line goes on past it (its
// newline, if that is next, is read away).
bool line_goes_on(FILE* table) {
    const int next = getc(table);
    if (next == EOF || next == '\n') return false;
    ungetc(next, table);
    return true;
}

// Reads away the rest of a line that did not fit the buffer; true when a
// piece of it holds the prefix.
bool skip_rest_of_line(FILE* table, char* piece, int size) {
    bool named = false;
    while (fgets(piece, size, table) != nullptr) {
        named = named || strstr(piece, kEndpointPrefix) != nullptr;
        const size_t length = strlen(piece);
        if ((length > 0 && piece[length - 1] == '\n') || !line_goes_on(table)) break;
    }
    return named;
}

}  // namespace

discovery_error_t unix_socket_table_read(FILE* table, const discovery_custom_log_t* log,
                                         discovery_url_receiver_t receiver, void* user_data, int32_t* count,
                                         const char* function) {
    if (table == nullptr) return DISCOVERY_ERROR_NO_ERROR;
    char line[256];
    while (fgets(line, sizeof line, table) != nullptr) {
        const char* name = strstr(line, kEndpointPrefix);
        const size_t line_length = strlen(line);
        // A line longer than the buffer (a real table's lines are far
        // shorter) would hand out its name cut at the buffer's end: a name
        // anywhere on it is too long. The rest of the line is read away.
        const bool whole = (line_length > 0 && line[line_length - 1] == '\n') || !line_goes_on(table);
        const bool too_long = !whole && (skip_rest_of_line(table, line, int(sizeof line)) || name != nullptr);
        if (name == nullptr && !too_long) continue;
        size_t name_length = too_long ? 0 : strlen(name);  // `name` is stale once the rest is read
        if (name_length > 0 && name[name_length - 1] == '\n') --name_length;

        // A name no URL can carry names no endpoint a transport could reach:
        // logged and skipped, and the endpoints after it still count.
        const size_t scheme_length = sizeof kUrlScheme - 1;
        if (too_long || scheme_length + name_length > DISCOVERY_URL_MAX) {
            discovery_log_failure(log, __FILE__, __LINE__, DISCOVERY_ERROR_INTERNAL, function);
            continue;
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
