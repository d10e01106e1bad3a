#ifndef KORVI_STREAM_STAND_INS_H
#define KORVI_STREAM_STAND_INS_H

// Stand-ins for what the stream modules use around them: the subscription
// list (a task thread of this program that runs the modules' add and remove
// functions on one engine device), the gaze order records (which notice a
// sample checked against a record already removed), the time conversion, the
// tracker's properties, stream errors, log lines and the internal
// notification entries.

#include <cstdint>
#include <string>
#include <vector>

#include "korvi_device.h"
#include "korvi_nyr_records.h"

namespace stand_ins {

// The engine device the add and remove functions run on; none to make them
// find no device.
void set_device(korvi_device_t* device);
// Waits until every queued add and remove has run.
void settle();
// What a destroyed tracker object does: removes every engine subscription,
// then calls every free function (newest first) and forgets the items.
void destroy_eyetracker(KorviNyrEyeTracker* eyetracker);
int items();

// Order checks of a sample whose gaze order record was already removed.
int order_checks_after_removal();
int order_records();

std::vector<std::string> log_lines();
int stream_errors();
// Delivers a layer-made notification to the internal entry of the tracker.
void report_layer_notification(KorviNyrEyeTracker* eyetracker, KorviNyrNotificationType type);
int internal_entries();
// Hands a package to the time synchronisation data stream, as the time
// synchronisation does after storing one.
void store_package(KorviNyrEyeTracker* eyetracker, const KorviNyrTimeSynchronizationData& package);
void set_initialized(bool initialized);

}  // namespace stand_ins

#endif
