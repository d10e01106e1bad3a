#include "korvi_nyr_modules.h"

#include "eyetracker_discovery.h"
#include "korvi_nyr_diagnostics.h"
#include "korvi_nyr_diagnostics_store_internal.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_internal.h"
#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_lifecycle_internal.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_stream_modules_internal.h"
#include "korvi_nyr_subscriptions.h"
#include "korvi_nyr_time_synchronization.h"
#include "korvi_nyr_trackers_internal.h"

namespace {

// In start order. The engine API context comes first so that every module
// finds it, and goes last, after every module that may still reach a device.
// The modules yet to come take their places under these names:
//   "engine api context", "gaze data stream", "hmd gaze data stream",
//   "time synchronization data stream", "external signal stream",
//   "notification stream", "eye image stream", "time synchronization",
//   "internals", "stream errors", "stream pumps", "diagnostics",
//   "subscriptions", "eye tracker cache", "discovery".
// "stream errors" sits right after the internals: its terminator runs just
// before theirs, flushes the execution queue (korvi_nyr_internal_flush) and
// only then drops the stream-error and internal notification callbacks, so
// nothing queued is lost. "eye tracker cache" starts nothing; its terminator
// destroys every eye tracker once discovery has stopped, before the modules
// the trackers use go, and flushes the execution queue before it frees the
// tracker objects, since queued stream errors still refer to them.
const korvi_nyr_module_t layer_modules[] = {
    {"engine api context", korvi_nyr_engine_context_initialize, korvi_nyr_engine_context_terminate},
    {"gaze data stream", gaze_data_stream_initialize, gaze_data_stream_terminate},
    {"hmd gaze data stream", hmd_gaze_data_stream_initialize, hmd_gaze_data_stream_terminate},
    {"time synchronization data stream", time_synchronization_data_stream_initialize,
     time_synchronization_data_stream_terminate},
    {"external signal stream", external_signal_stream_initialize, external_signal_stream_terminate},
    {"notification stream", notification_stream_initialize, notification_stream_terminate},
    {"eye image stream", eye_image_stream_initialize, eye_image_stream_terminate},
    {"time synchronization", time_synchronization_initialize, time_synchronization_terminate},
    {"internals", korvi_nyr_internal_initialize, korvi_nyr_internal_terminate},
    {"stream errors", stream_errors_initialize, stream_errors_terminate},
    {"stream pumps", stream_pump_initialize, stream_pump_terminate},
    {"diagnostics", diagnostics_initialize, diagnostics_terminate},
    {"subscriptions", subscription_initialize, subscription_terminate},
    {"eye tracker cache", eyetrackercache_initialize, eyetrackercache_terminate},
    {"discovery", eyetrackerbrowser_initialize, eyetrackerbrowser_terminate},
};

}  // namespace

const korvi_nyr_module_t* korvi_nyr_modules(size_t* count) {
    if (count != nullptr) *count = sizeof layer_modules / sizeof layer_modules[0];
    return layer_modules;
}
