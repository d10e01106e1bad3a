// The one failure line every transport writes:
// "<file>(<line>): error \"<name>\" (<code>) in function \"<function>\"".
#ifndef KORVI_TRANSPORT_LOG_H
#define KORVI_TRANSPORT_LOG_H

#include "transport.h"

// Formats the line (failure_line.h) and hands it to the callback at level 0;
// a line that does not fit (or a NULL callback) is dropped.
void transport_log_failure(transport_log_callback_t callback, void* user, const char* file, int line,
                           transport_error_t error, const char* function);

// Logs through a transport's own callback with the line of the check.
#define TRANSPORT_LOG(transport, file, error, function) \
    transport_log_failure((transport)->log_callback, (transport)->log_user, (file), __LINE__, (error), (function))

#endif
