#ifndef KORVI_TRACKER_CUSTOM_H
#define KORVI_TRACKER_CUSTOM_H

/* The plug-in tracker, the class tracker_create builds for "korvi-custom://"
 * URLs: the rest of the URL names a library that stands in for the device.
 *
 * initialize loads the library and looks up one entry point per operation,
 * "custom_" followed by the operation's name; every operation is forwarded
 * to its entry point with a pointer to the plug-in block first and the
 * operation's arguments unchanged. An operation whose entry point is missing
 * answers TRACKER_ERROR_NOT_SUPPORTED. The library delivers data by calling
 * the receivers of the block from any thread; each receiver hands the record
 * to the matching callback of the configuration and wakes wait_for_data.
 *
 * The library must export custom_initialize and custom_terminate: a library
 * whose threads could not be stopped could not be unloaded safely, so one
 * without custom_terminate is refused. Once custom_initialize has succeeded,
 * custom_terminate runs before the event is destroyed and before the library
 * is unloaded, also when initialisation fails afterwards.
 *
 * The tracker takes no lock of its own: the engine decides which operations
 * may run at the same time, and the library guards its own state. */

#include <stdint.h>

#include "sif.h"
#include "tracker.h"

/* Receivers of the plug-in block. The first argument is the block's tracker
 * handle; each answers 0 when the configuration's callback accepted the
 * record and TRACKER_ERROR_OPERATION_FAILED otherwise. Records are valid
 * during the call only. */
typedef int (*tracker_custom_gaze_receiver_t)(void* tracker, const tracker_gaze_data_t* data);
typedef int (*tracker_custom_presence_receiver_t)(void* tracker, const tracker_presence_data_t* data);
typedef int (*tracker_custom_wearable_receiver_t)(void* tracker, const tracker_wearable_data_t* data);
typedef int (*tracker_custom_image_receiver_t)(void* tracker, const tracker_image_t* image, const void* pixels);
typedef int (*tracker_custom_clean_ir_receiver_t)(void* tracker, const tracker_clean_ir_t* frame, const void* pixels);
typedef int (*tracker_custom_notification_receiver_t)(void* tracker, const tracker_notification_t* notification);
typedef int (*tracker_custom_timesync_receiver_t)(void* tracker, tracker_timesync_t* timesync);
typedef int (*tracker_custom_diagnostics_image_receiver_t)(void* tracker, const tracker_diagnostics_image_t* image,
                                                           const void* pixels);
typedef int (*tracker_custom_head_pose_receiver_t)(void* tracker, const tracker_head_pose_data_t* data);

/* The record handed to every entry point as its first argument. Its layout
 * is shared with plug-in libraries: twelve pointer-sized fields in this
 * order. The library passes `tracker` back as the first argument of every
 * receiver; it is also the tracker_t* that an on-connected function handed to
 * custom_reconnect expects. */
typedef struct tracker_custom_block_t {
    void* tracker;
    void* reserved_1;
    tracker_custom_gaze_receiver_t receive_gaze;
    tracker_custom_presence_receiver_t receive_presence;
    tracker_custom_wearable_receiver_t receive_wearable;
    tracker_custom_image_receiver_t receive_image;
    tracker_custom_clean_ir_receiver_t receive_clean_ir;
    tracker_custom_notification_receiver_t receive_notification;
    tracker_custom_timesync_receiver_t receive_timesync;
    tracker_custom_diagnostics_image_receiver_t receive_diagnostics_image;
    void* reserved_2;
    tracker_custom_head_pose_receiver_t receive_head_pose;
} tracker_custom_block_t;

/* One slot per operation of the operation table, in its order. */
enum tracker_custom_slot_t {
#define TRACKER_CUSTOM_SLOT_ROW(operation, function, parameters, arguments) TRACKER_CUSTOM_SLOT_##operation,
    TRACKER_OPERATIONS(TRACKER_CUSTOM_SLOT_ROW)
#undef TRACKER_CUSTOM_SLOT_ROW
    TRACKER_CUSTOM_SLOT_COUNT
};

/* An entry point as found in the library; called through its own type. */
typedef void (*tracker_custom_entry_t)(void);
typedef int (*tracker_custom_lifecycle_entry_t)(tracker_custom_block_t* block);

class tracker_custom_t : public tracker_t {
public:
    tracker_custom_t();
    ~tracker_custom_t() override;

    tracker_error_t initialize(const tracker_config_t* config, const tracker_custom_alloc_t* alloc,
                               const tracker_custom_log_t* log, tracker_on_connected_t on_connected,
                               void* user_data) override;
    tracker_error_t terminate() override;
    TRACKER_OPERATIONS(TRACKER_OVERRIDE_OPERATION)

private:
    /* A receiver of the block: hands a record from the library to the
     * configuration's callback `Callback` and wakes wait_for_data. */
    template <auto Callback, typename... Record>
    static int receive(void* tracker, Record... record);

    /* The forwarding family: the entry point of the slot with the block and
     * the arguments, or TRACKER_ERROR_NOT_SUPPORTED when it is missing. */
    template <tracker_custom_slot_t Slot, typename Entry, typename... Args>
    tracker_error_t forward(const char* operation, Args... args);

    /* wait_for_data; the extra transport is ignored: the library wakes the
     * wait through the event. */
    tracker_error_t wait(uint64_t timeout_us, tracker_time_out_info_t* info, transport_t* extra);
    /* Logs a non-zero error under the operation's name; returns it. */
    tracker_error_t failed(tracker_error_t error, const char* operation, int line);
    void find_entries();
    void forget_entries();
    void release_event();
    void release_library();

    uint8_t has_allocator_;
    tracker_custom_alloc_t allocator_; /* validated and kept; this class allocates nothing */
    uint8_t has_logger_;
    tracker_custom_log_t logger_;
    tracker_config_t config_;
    sif_context_t* sif_context_;
    alignas(16) uint8_t sif_area_[SIF_STORAGE_CUSTOM_TRACKER];
    tracker_custom_block_t block_;
    sif_event_t* event_; /* signalled by every receiver */
    void* library_;
    tracker_custom_lifecycle_entry_t initialize_entry_;
    tracker_custom_lifecycle_entry_t terminate_entry_;
    tracker_custom_entry_t entries_[TRACKER_CUSTOM_SLOT_COUNT];
};

#endif
