#ifndef KORVI_HOST_STREAM_COMMANDS_H
#define KORVI_HOST_STREAM_COMMANDS_H

#include <stddef.h>

/* Exit hook, after the research layer stopped: forgets every stream's state
 * and stored error, frees the buffers, and forgets which trackers had their
 * stream errors and notifications subscribed. */
void stream_commands_clean_up(void);

/* Records waiting in the buffer of the stream whose Get command is named
 * (for tests and measurements); 0 for any other name. */
size_t stream_commands_buffered(const char* get_command);

#endif
