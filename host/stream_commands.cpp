/*
 * Serves the streaming commands. Each Get lazily sets up the stream buffers and subscribes the
 * tracker's stream errors once. On first use it claims the stream's research subscription for that
 * tracker; after that it hands back the samples, images or error buffered since the last call. The
 * callbacks run on research threads and only append into streams[id]. The host thread drains a
 * buffer with stream_buffer_take and finishes with stream_buffer_done. Stop ends the stream's
 * subscription whatever tracker is named, and stream_commands_clean_up stops every buffer from the
 * exit hook.
 */
#include "stream_commands.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <set>
#include <thread>

#include "column_tables.h"
#include "command_handlers.h"
#include "host_errors.h"
#include "input_checks.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_streams.h"
#include "pending_warnings.h"
#include "stream_buffer.h"
#include "stream_struct.h"
#include "stream_subscription.h"

namespace {

// Indexes both streams and rows, so the rows table must follow this order. STREAM_COUNT sizes both
// arrays.
enum stream_id_t {
    TIME_SYNC,
    GAZE,
    HMD_GAZE,
    EXTERNAL_SIGNAL,
    EYE_IMAGE,
    STREAM_COUNT
};

// Per-stream description: the command names used in errors, and the record size the buffer copies
// (0 selects the image path). It also holds the column table that turns buffered entries into the
// output struct, and the calls that start and end the research subscription.
struct stream_row_t {
    const char* get_command;
    const char* stop_command;
    const char* name;   /* in the dropped-samples warning */
    size_t record_size; /* 0: eye images */
    const column_t* columns;
    const size_t* column_count;
    stream_research_call_t subscribe;
    stream_research_call_t unsubscribe;
};

// Written by the research-thread callbacks and read by the host thread, always through the
// stream_buffer functions.
stream_buffer_t streams[STREAM_COUNT];

// The buffers keep the tracker a stream was subscribed for as an opaque key.
KorviNyrEyeTracker* as_tracker(const void* tracker) {
    // Turns the opaque const void* key back into the tracker pointer the research calls take.
    return static_cast<KorviNyrEyeTracker*>(const_cast<void*>(tracker));
}

// Callbacks run on research threads: they only copy into the C heap buffers.
#define RECORD_STREAM(id, record, callback, subscribe_function, unsubscribe_function) \
    void callback(record* data, void*) {                                              \
        if (data != nullptr) stream_buffer_append(&streams[id], data);                \
    }                                                                                 \
    KorviNyrStatus subscribe_##callback(const void* tracker) {                        \
        return subscribe_function(as_tracker(tracker), callback, nullptr);            \
    }                                                                                 \
    KorviNyrStatus unsubscribe_##callback(const void* tracker) {                      \
        return unsubscribe_function(as_tracker(tracker), callback);                   \
    }

// Each expansion defines three things: a callback that copies one record into the buffer chosen by
// the stream id, and subscribe_<callback> and unsubscribe_<callback> wrappers that rows refers to.
// No user data is passed.
RECORD_STREAM(TIME_SYNC, KorviNyrTimeSynchronizationData, time_sync_data_callback,
              korvi_nyr_subscribe_to_time_synchronization_data, korvi_nyr_unsubscribe_from_time_synchronization_data)
RECORD_STREAM(GAZE, KorviNyrGazeData, gaze_data_callback, korvi_nyr_subscribe_to_gaze_data,
              korvi_nyr_unsubscribe_from_gaze_data)
RECORD_STREAM(HMD_GAZE, KorviNyrHMDGazeData, hmd_gaze_data_callback, korvi_nyr_subscribe_to_hmd_gaze_data,
              korvi_nyr_unsubscribe_from_hmd_gaze_data)
RECORD_STREAM(EXTERNAL_SIGNAL, KorviNyrExternalSignalData, external_signal_data_callback,
              korvi_nyr_subscribe_to_external_signal_data, korvi_nyr_unsubscribe_from_external_signal_data)

void eye_image_callback(KorviNyrEyeImage* image, void*) {
    // Images go through the separate image append, which matches the record_size of 0 in rows.
    if (image != nullptr) stream_buffer_append_image(&streams[EYE_IMAGE], image);
}
KorviNyrStatus subscribe_eye_image_callback(const void* tracker) {
    return korvi_nyr_subscribe_to_eye_image(as_tracker(tracker), eye_image_callback, nullptr);
}
KorviNyrStatus unsubscribe_eye_image_callback(const void* tracker) {
    return korvi_nyr_unsubscribe_from_eye_image(as_tracker(tracker), eye_image_callback);
}

// Must follow the stream_id_t order, because get_stream, stop_stream and the error routes index it
// by id.
const stream_row_t rows[STREAM_COUNT] = {
    {"GetTimeSynchronizationData", "StopTimeSynchronizationData", "time synchronisation data",
     sizeof(KorviNyrTimeSynchronizationData), time_sync_columns, &time_sync_column_count,
     subscribe_time_sync_data_callback, unsubscribe_time_sync_data_callback},
    {"GetGazeData", "StopGazeData", "gaze data", sizeof(KorviNyrGazeData), gaze_columns, &gaze_column_count,
     subscribe_gaze_data_callback, unsubscribe_gaze_data_callback},
    {"GetHMDGazeData", "StopHMDGazeData", "head-mounted gaze data", sizeof(KorviNyrHMDGazeData), hmd_gaze_columns,
     &hmd_gaze_column_count, subscribe_hmd_gaze_data_callback, unsubscribe_hmd_gaze_data_callback},
    {"GetExternalSignalData", "StopExternalSignalData", "external signal data", sizeof(KorviNyrExternalSignalData),
     external_signal_columns, &external_signal_column_count, subscribe_external_signal_data_callback,
     unsubscribe_external_signal_data_callback},
    {"GetEyeImage", "StopEyeImage", "eye image", 0, eye_image_columns, &eye_image_column_count,
     subscribe_eye_image_callback, unsubscribe_eye_image_callback},
};

// Used on the host thread only. It lets clean-up skip buffers that were never initialised.
bool streams_ready = false;

// Called first by every host-thread path into the buffers, so the first Get, Stop or count query
// initialises every stream.
void ensure_streams(void) {
    if (streams_ready) return;
    for (int id = 0; id < STREAM_COUNT; ++id) stream_buffer_init(&streams[id], rows[id].record_size);
    streams_ready = true;
}

// Which stream a stream error stops or is stored for, by its source.
struct error_route_t {
    KorviNyrStreamErrorSource source;
    stream_id_t stream;
    bool ends_subscription;
};

// Pump errors end the time-synchronisation subscription, as do gaze and head-mounted gaze
// subscription errors for their own streams. Subscription errors for external signal, time
// synchronisation and eye image are passed on with ends_subscription false.
const error_route_t error_routes[] = {
    {KORVI_NYR_STREAM_ERROR_SOURCE_STREAM_PUMP, TIME_SYNC, true},
    {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_GAZE_DATA, GAZE, true},
    {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_HMD_GAZE_DATA, HMD_GAZE, true},
    {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_EXTERNAL_SIGNAL, EXTERNAL_SIGNAL, false},
    {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_TIME_SYNCHRONIZATION_DATA, TIME_SYNC, false},
    {KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_EYE_IMAGE, EYE_IMAGE, false},
};

// Layer-wide task thread; user data is the tracker the errors were subscribed
// for. An error that ends a stream ends only the subscription it was for.
void stream_error_callback(KorviNyrStreamErrorData* error, void* user_data) {
    if (error == nullptr) return;
    // The whole table is scanned, and a source not listed is ignored.
    for (const error_route_t& route : error_routes) {
        if (route.source != error->source) continue;
        stream_subscription_error(&streams[route.stream], user_data, error, route.ends_subscription,
                                  rows[route.stream].unsubscribe);
    }
}

// Trackers whose stream errors this module receives (host thread only).
std::set<const void*> error_trackers;

// Subscribes once per tracker for the life of the module. A tracker is added to error_trackers
// only after a successful subscribe, so a failed one is tried again by the next Get.
void subscribe_stream_errors(KorviNyrEyeTracker* tracker, const char* command) {
    if (error_trackers.count(tracker) != 0) return;
    KorviNyrStatus status = korvi_nyr_subscribe_to_stream_errors(tracker, stream_error_callback, tracker);
    if (status != KORVI_NYR_STATUS_OK) error_message(command, "error", "", status);
    error_trackers.insert(tracker);
}

// Queued rather than raised, so it comes out with the other waiting warnings once the handler has
// returned.
void warn_dropped(const stream_row_t& row, uint64_t dropped) {
    char text[200];
    snprintf(text, sizeof text, "Allocation error: %" PRIu64 " samples of the %s stream were dropped.", dropped,
             row.name);
    pending_warnings_add("KORVI:BUFFER:dropped", text);
}

void get_stream(const mex_arguments_t* arguments, stream_id_t id) {
    ensure_streams();
    const stream_row_t& row = rows[id];
    stream_buffer_t* stream = &streams[id];
    KorviNyrEyeTracker* tracker = tracker_argument(arguments);
    subscribe_stream_errors(tracker, row.get_command);
    KorviNyrStatus status = KORVI_NYR_STATUS_OK;
    // There are three outcomes. The stream may belong to another tracker, which raises. This
    // tracker may already hold it, which only drains. Or the subscription was just started, with
    // its status in status.
    switch (stream_subscription_start(stream, tracker, row.subscribe, &status)) {
        case STREAM_CLAIM_OTHER_TRACKER:
            error_message(row.get_command, "error",
                          "This stream has already been subscribed from a different eyetracker.", 0);
        // error_message does not return, so the case above never falls through here.
        case STREAM_CLAIM_SUBSCRIBED: break;
        case STREAM_CLAIM_NEW: {
            // A failed subscribe raises its status before anything is taken from the buffer.
            if (status != KORVI_NYR_STATUS_OK) error_message(row.get_command, "error", "", status);
            // Time for a failure of the new subscription to arrive as a
            // stream error, and for the first samples.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            break;
        }
    }
    stream_take_t taken;
    // Collects what was buffered, with the dropped count and any stored error. taken is read below
    // before stream_buffer_done, which comes last.
    stream_buffer_take(stream, &taken);
    if (taken.dropped > 0) warn_dropped(row, taken.dropped);
    // A stored error replaces the data: for this call the script gets the error struct, and no
    // samples are put in the output.
    if (taken.has_error) {
        arguments->outputs[0] = stream_error_struct(&taken.error);
    } else if (row.record_size == 0) {
        arguments->outputs[0] = images_struct(row.columns, *row.column_count, taken.images);
    } else {
        arguments->outputs[0] =
            records_struct(row.columns, *row.column_count, taken.samples->data, row.record_size, taken.samples->count);
    }
    // Reached only after the output has been built from taken.
    stream_buffer_done(stream);
}

void stop_stream(const mex_arguments_t* arguments, stream_id_t id) {
    ensure_streams();
    const stream_row_t& row = rows[id];
    stream_buffer_t* stream = &streams[id];
    // Called only for its check: an unknown handle raises before anything is stopped, and the
    // returned tracker is not used.
    tracker_argument(arguments);
    // The stream's own subscription is ended, whichever tracker the script
    // names: a Stop must leave no callback delivering into the buffer.
    const KorviNyrStatus status = stream_subscription_stop(stream, row.unsubscribe);
    if (status != KORVI_NYR_STATUS_OK) error_message(row.stop_command, "error", "", status);
}

}  // namespace

// One Get and one Stop handler per stream, each bound to a fixed stream id.
void get_time_sync_data(const mex_arguments_t* arguments) { get_stream(arguments, TIME_SYNC); }
void stop_time_sync_data(const mex_arguments_t* arguments) { stop_stream(arguments, TIME_SYNC); }
void get_gaze_data(const mex_arguments_t* arguments) { get_stream(arguments, GAZE); }
void stop_gaze_data(const mex_arguments_t* arguments) { stop_stream(arguments, GAZE); }
void get_hmd_gaze_data(const mex_arguments_t* arguments) { get_stream(arguments, HMD_GAZE); }
void stop_hmd_gaze_data(const mex_arguments_t* arguments) { stop_stream(arguments, HMD_GAZE); }
void get_eye_image(const mex_arguments_t* arguments) { get_stream(arguments, EYE_IMAGE); }
void stop_eye_image(const mex_arguments_t* arguments) { stop_stream(arguments, EYE_IMAGE); }
void get_external_signal_data(const mex_arguments_t* arguments) { get_stream(arguments, EXTERNAL_SIGNAL); }
void stop_external_signal_data(const mex_arguments_t* arguments) { stop_stream(arguments, EXTERNAL_SIGNAL); }

void stream_commands_clean_up(void) {
    if (streams_ready) {
        // Runs only if the buffers were ever initialised, so no uninitialised buffer is stopped.
        for (stream_buffer_t& stream : streams) stream_buffer_stop(&stream);
    }
    // Forgets which trackers had error subscriptions, so the next Get after a restart subscribes
    // them again.
    error_trackers.clear();
}

namespace {

// Finds a stream by its Get command name, with null for an unknown name. ensure_streams lets a
// query made before any Get still find initialised buffers.
stream_buffer_t* stream_named(const char* get_command) {
    ensure_streams();
    for (int id = 0; id < STREAM_COUNT; ++id) {
        if (strcmp(rows[id].get_command, get_command) == 0) return &streams[id];
    }
    return nullptr;
}

}  // namespace

size_t stream_commands_buffered(const char* get_command) {
    stream_buffer_t* stream = stream_named(get_command);
    // An unknown command name counts as 0 buffered.
    return stream != nullptr ? stream_buffer_count(stream) : 0;
}

uint64_t stream_commands_received(const char* get_command) {
    stream_buffer_t* stream = stream_named(get_command);
    // An unknown command name counts as 0 received.
    return stream != nullptr ? stream_buffer_received(stream) : 0;
}
