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

/* Reads the table in pieces of at most 255 characters. Each piece holding
 * "KORVI-" names an endpoint: the text from "KORVI-" to the end of the piece
 * (one trailing newline cut) after "korvi-ktp://". It is handed to the
 * receiver, and counted, when the piece's fourth blank-separated field is
 * exactly the listening flags. A URL longer than DISCOVERY_URL_MAX characters
 * is logged as DISCOVERY_ERROR_INTERNAL (function name `function`) and ends
 * the reading with that error; endpoints reported before stay reported. */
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
