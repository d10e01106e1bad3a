#ifndef KORVI_SERVICES_CLIENT_H
#define KORVI_SERVICES_CLIENT_H

/* The engine's client of the local engine service: a command connection for
 * requests and their replies and a subscription connection for what the
 * service pushes, both to "korvi-fcsp://rovidurevozadivo". Plain functions
 * over services_context_t, which the engine device embeds.
 *
 * Locks: the command mutex serialises requests with their replies; the
 * subscription mutex guards the subscription connection and stays held while
 * its transport is lent out. Whoever takes both takes the command mutex
 * first. */

#include <stddef.h>
#include <stdint.h>

#include "korvi_services_records.h"
#include "service_protocol.h"
#include "services_error.h"
#include "sif.h"
#include "transport.h"

#define SERVICES_ENDPOINT_URL "korvi-fcsp://rovidurevozadivo"
#define SERVICES_TRANSPORT_MODE_COMMANDS 10001
#define SERVICES_TRANSPORT_MODE_SUBSCRIPTIONS 10002
#define SERVICES_CONNECT_TIMEOUT_US 100000
#define SERVICES_REPLY_TIMEOUT_US 3000000
#define SERVICES_REPLY_POLL_US 50000
/* services_process_subscriptions reads at most this many chunks per call, so
 * a service that keeps sending cannot hold the pump thread. */
#define SERVICES_PROCESS_BATCH 16
/* Level of the client's own failure lines in the engine log. */
#define SERVICES_LOG_LEVEL 3

typedef struct korvi_api_t korvi_api_t;

typedef enum services_feature_t {
    SERVICES_FEATURE_HEAD_POSE = 0,           /* capability flag 1 */
    SERVICES_FEATURE_DISPLAY_INFO = 1,        /* flag 2 */
    SERVICES_FEATURE_STREAM_STATUS = 2,       /* flag 3 */
    SERVICES_FEATURE_DEVICE_LISTING = 3,      /* flag 8; also stops device list changes */
    SERVICES_FEATURE_FW_UPGRADE = 4,          /* flag 10 */
    SERVICES_FEATURE_DEVICE_LIST_CHANGES = 5, /* flag 9; starts device list changes */
    SERVICES_FEATURE_STATISTICS = 6,          /* flag 13 */
    SERVICES_FEATURE_COUNT = 7
} services_feature_t;

/* Where the client allocates and logs. In the engine every user data is the
 * API context and the functions are its allocator and log sinks
 * (services_init); tests give their own. */
typedef struct services_sinks_t {
    void* user_data;
    void* (*alloc)(void* user_data, size_t size);
    void (*free)(void* user_data, void* block);
    /* The client's own failure lines, at SERVICES_LOG_LEVEL. */
    void (*log)(void* user_data, int32_t level, const char* text);
    void (*fcsp_log)(void* user_data, fcsp_log_level_t level, const char* text);
    transport_log_callback_t transport_log;
} services_sinks_t;

/* Receivers of what the subscription connection delivers; either may be
 * NULL, and what has no receiver is dropped. */
typedef struct services_receivers_t {
    void* head_pose_user_data; /* the engine device */
    void (*head_pose)(void* user_data, const head_pose_data_t* sample);
    void* device_list_user_data; /* the engine object */
    void (*device_list_change)(void* user_data, const engine_device_list_change_t* change);
} services_receivers_t;

typedef void (*services_device_receiver_t)(const korvi_enumerated_device_t* device, void* user_data);

typedef struct services_context_t {
    korvi_api_t* api;
    services_sinks_t sinks;
    const char* url; /* the device's URL, sent as the client's name */

    /* One protocol context per connection, so that command replies (read on
     * the requesting thread) and pushed frames (read on the pump thread)
     * never meet in one reassembly buffer. */
    fcsp_context_t* command_protocol;
    alignas(16) unsigned char command_protocol_memory[FCSP_CONTEXT_STORAGE_SIZE];
    fcsp_context_t* subscription_protocol;
    alignas(16) unsigned char subscription_protocol_memory[FCSP_CONTEXT_STORAGE_SIZE];
    fcsp_custom_log_t protocol_log;
    fcsp_custom_alloc_t protocol_alloc;

    sif_context_t* sif;
    alignas(16) unsigned char sif_memory[SIF_STORAGE_SERVICES_CLIENT];
    sif_mutex_t* command_mutex;
    sif_mutex_t* subscription_mutex;

    int32_t transaction_id; /* under the command mutex */

    transport_t* command_transport;
    alignas(16) unsigned char command_transport_memory[TRANSPORT_STORAGE_SIZE];
    transport_t* subscription_transport;
    alignas(16) unsigned char subscription_transport_memory[TRANSPORT_STORAGE_SIZE];

    uint8_t features[SERVICES_FEATURE_COUNT];
    uint8_t head_pose_subscribed;
    uint8_t device_list_changes_subscribed;
    uint8_t subscription_transport_lent;
    /* Set (atomically) once the service is found gone; cleared by a
     * successful reconnection. */
    int32_t connection_lost;
} services_context_t;

/* Builds and connects the context for the engine: allocation and logging go
 * through the API context. */
services_error_t services_init(korvi_api_t* api, services_context_t* context, const char* url);
/* The same with sinks of the caller's choice. */
services_error_t services_init_with_sinks(services_context_t* context, const services_sinks_t* sinks, const char* url);
services_error_t services_term(services_context_t* context);
services_error_t services_reconnect(services_context_t* context);

bool services_supports_feature(const services_context_t* context, services_feature_t feature);
/* False once the service was found gone, until a reconnection succeeds. */
bool services_is_connected(const services_context_t* context);

services_error_t services_headpose_start(services_context_t* context);
services_error_t services_headpose_stop(services_context_t* context);
services_error_t services_device_list_change_start(services_context_t* context);
services_error_t services_device_list_change_stop(services_context_t* context);
services_error_t services_get_display_info(services_context_t* context, korvi_display_info_t* info);
services_error_t services_list_devices(services_context_t* context, services_device_receiver_t receiver,
                                       void* user_data);
services_error_t services_set_fw_upgrade_allowed(services_context_t* context, bool allowed);
services_error_t services_send_statistics(services_context_t* context, const char* text_1, const char* text_2);
/* Stream numbers are fcsp_stream_t. Logs nothing. */
services_error_t services_notify_stream_status(services_context_t* context, const int32_t* started,
                                               int32_t started_count, const int32_t* stopped, int32_t stopped_count);
/* Always SERVICES_ERROR_NOT_AVAILABLE. */
services_error_t services_clear_callback_buffers(services_context_t* context);

/* Reads and dispatches what the subscription connection holds, without
 * waiting; returns at once when the connection is lent out or busy. */
services_error_t services_process_subscriptions(services_context_t* context, const services_receivers_t* receivers);
services_error_t services_wait_for_subscriptions(services_context_t* context, uint64_t timeout_us, bool* timed_out);

/* Lends the subscription transport to a wait on several transports; it stays
 * locked until released. NULL when it is busy or not connected. */
transport_t* services_acquire_subscription_transport(services_context_t* context);
void services_release_subscription_transport(services_context_t* context);

#endif
