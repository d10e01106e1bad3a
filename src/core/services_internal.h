#ifndef KORVI_SERVICES_INTERNAL_H
#define KORVI_SERVICES_INTERNAL_H

/* Helpers shared by the services client's sources. */

#include "services_client.h"
#include "sif_lock.h"

/* One failure line in the common format at SERVICES_LOG_LEVEL. */
void services_log_failure(const services_context_t* context, const char* file, int line, services_error_t error,
                          const char* function);
#define SERVICES_LOG(context, error, function) services_log_failure((context), __FILE__, __LINE__, (error), (function))

/* Marks the service gone (logged once) and closes the transport that found
 * it, whose owner holds its mutex; the next reconnection renews both. */
void services_connection_lost(services_context_t* context, transport_t* transport, const char* function);
bool services_lost(const services_context_t* context);
void services_clear_lost(services_context_t* context);

/* Output of a reply, by the request that waits for it. */
struct services_reply_output {
    korvi_display_info_t* display_info;
    services_device_receiver_t device_receiver;
    void* device_receiver_user_data;
};

/* Builds one request (through the command protocol context) with the given
 * transaction id and the send function and user data it is handed. */
typedef fcsp_error_t (*services_build_t)(services_context_t* context, int32_t transaction_id, fcsp_send_func_t send,
                                         void* send_user_data, const void* arguments);

/* Sends a request and receives its reply, under the command mutex held by the
 * caller. With log set, each failure is logged under the function's name. */
services_error_t services_exchange(services_context_t* context, services_build_t build, const void* arguments,
                                   services_reply_output* output, bool log, const char* function);

/* Connects both transports and initialises the session (command mutex held,
 * or the context not yet shared). */
services_error_t services_connect(services_context_t* context);

#endif
