#ifndef KORVI_HOST_STREAM_COMMANDS_H
#define KORVI_HOST_STREAM_COMMANDS_H

/* Exit hook, after the research layer stopped: forgets every stream's state
 * and stored error, frees the buffers, and forgets which trackers had their
 * stream errors and notifications subscribed. */
void stream_commands_clean_up(void);

#endif
