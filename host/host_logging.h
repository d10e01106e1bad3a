#ifndef KORVI_HOST_HOST_LOGGING_H
#define KORVI_HOST_HOST_LOGGING_H

#include <stdint.h>

#include "korvi_nyr_types.h"

/* The research layer's logger while logging is enabled: runs on the
 * layer-wide task thread and only queues a "KORVI:LOG:warning" warning with
 * the text "time stamp:%ld source:%d level:%d msg:%s\n"; the host thread
 * raises it at its next call. */
void logging_callback(int64_t system_time_stamp, KorviNyrLogSource source, int32_t level, const char* message);

/* Forgets the logging state when the module is unloaded (the research layer
 * has already dropped the logger). */
void host_logging_clean_up(void);

#endif
