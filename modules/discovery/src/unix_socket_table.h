#ifndef KORVI_DISCOVERY_UNIX_SOCKET_TABLE_H
#define KORVI_DISCOVERY_UNIX_SOCKET_TABLE_H

/* The reader of a local socket table in the layout of Linux's /proc/net/unix
 * ("Num RefCount Protocol Flags Type St Inode Path", one socket a line). It
 * takes any open stream, so tests and fuzzers can feed it text. */

#include <stdint.h>
#include <stdio.h>

#include "enumeration.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags field of a listening socket. */
#define UNIX_SOCKET_TABLE_LISTENING "00010000"

/* Reads the table line by line. A line holding "KORVI-" names an endpoint:
 * the text from "KORVI-" to the end of the line (its newline cut) after
 * "korvi-ktp://". It is handed to the receiver, and counted, when the line's
 * fourth blank-separated field is exactly the listening flags. A name whose
 * URL would be longer than DISCOVERY_URL_MAX characters, or that stands on a
 * line longer than 255 characters, is logged as DISCOVERY_ERROR_INTERNAL
 * (function name `function`) and skipped: the reading goes on to the end of
 * the table. */
discovery_error_t unix_socket_table_read(FILE* table, const discovery_custom_log_t* log,
                                         discovery_url_receiver_t receiver, void* user_data, int32_t* count,
                                         const char* function);

/* Linux: the file the local-socket step reads in place of /proc/net/unix
 * (NULL restores it), for tests and fuzzers that feed a table of their own.
 * The text must stay readable at that path while enumerations run. */
void unix_socket_table_set_path(const char* path);

#ifdef __cplusplus
}
#endif

#endif
