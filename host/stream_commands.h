#ifndef KORVI_HOST_STREAM_COMMANDS_H
#define KORVI_HOST_STREAM_COMMANDS_H

#include <stddef.h>
#include <stdint.h>

/* Exit hook, after the research layer stopped: forgets every stream's state
 * and stored error, frees the buffers, and forgets which trackers had their
 * stream errors and notifications subscribed. */
void stream_commands_clean_up(void);

/* Records waiting in the buffer of the stream whose Get command is named
 * (for tests and measurements); 0 for any other name. */
size_t stream_commands_buffered(const char* get_command);

/* Records the research layer handed to that stream's buffer since the module
 * was loaded (tests: what the Gets must account for); 0 for any other name. */
uint64_t stream_commands_received(const char* get_command);

#endif
