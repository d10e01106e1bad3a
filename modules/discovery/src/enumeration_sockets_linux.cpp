#include <stdio.h>

#include <atomic>

#include "enumeration_internal.h"
#include "unix_socket_table.h"

namespace {

const char kSocketTable[] = "/proc/net/unix";

// Where the table is read from; tests and fuzzers point it at text of their own.
std::atomic<const char*> table_path{kSocketTable};

}  // namespace

void unix_socket_table_set_path(const char* path) { table_path.store(path != nullptr ? path : kSocketTable); }

// Linux lists every local socket of this network namespace in /proc/net/unix;
// abstract names appear with a leading '@'.
discovery_error_t enumerate_KORVIprefixed_pipe_urls(const discovery_custom_log_t* log,
                                                    discovery_url_receiver_t receiver, void* user_data,
                                                    int32_t* count) {
    FILE* table = fopen(table_path.load(), "re");
    if (table == nullptr) return DISCOVERY_ERROR_NO_ERROR;  // nothing to list is not a failure
    discovery_error_t result =
        unix_socket_table_read(table, log, receiver, user_data, count, "enumerate_KORVIprefixed_pipe_urls");
    fclose(table);
    return result;
}
