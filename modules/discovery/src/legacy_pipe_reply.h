#ifndef KORVI_DISCOVERY_LEGACY_PIPE_REPLY_H
#define KORVI_DISCOVERY_LEGACY_PIPE_REPLY_H

/* The reply of the older device service's list pipe, read as hostile input:
 * any local process can create that pipe. Little-endian:
 *   0  4        status, signed; 1 = success
 *   4  4        count N, signed
 *   8  N x 512  names, each NUL-terminated inside its 512-byte field
 * The reply fits the 4,096-byte buffer it is read into, so N is 0 to 7. Plain
 * C over bytes, so that it builds and is tested on every platform. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LEGACY_PIPE_REPLY_SIZE 4096u
#define LEGACY_PIPE_HEADER_SIZE 8u
#define LEGACY_PIPE_NAME_FIELD_SIZE 512u
#define LEGACY_PIPE_MAX_NAMES ((LEGACY_PIPE_REPLY_SIZE - LEGACY_PIPE_HEADER_SIZE) / LEGACY_PIPE_NAME_FIELD_SIZE)

typedef enum legacy_pipe_reply_result_t {
    /* Status 1 and a size that matches the count: the names were handed out. */
    LEGACY_PIPE_REPLY_LISTED = 0,
    /* The service said it has no list (status other than 1): nothing found. */
    LEGACY_PIPE_REPLY_NO_LIST = 1,
    /* Status 1 but the count is outside 0..7 or the byte count is not
     * N x 512 + 8 (a reply too short to hold the header included). */
    LEGACY_PIPE_REPLY_BAD_SIZE = 2,
} legacy_pipe_reply_result_t;

/* Called once per name, in order; the text is valid only during the call. */
typedef void (*legacy_pipe_name_receiver_t)(const char* name, void* user_data);

/* Checks the reply of bytes_read bytes and hands each name that ends inside
 * its field to the receiver (a field without a NUL is skipped and counted in
 * *skipped when that is given). Nothing is handed out unless the result is
 * LEGACY_PIPE_REPLY_LISTED. */
legacy_pipe_reply_result_t legacy_pipe_reply_read(const void* reply, uint64_t bytes_read,
                                                  legacy_pipe_name_receiver_t receiver, void* user_data,
                                                  uint32_t* skipped);

#ifdef __cplusplus
}
#endif

#endif
