#ifndef KORVI_TEST_TRACKER_STAND_IN_H
#define KORVI_TEST_TRACKER_STAND_IN_H

#include "korvi_nyr_eyetracker.h"

// Destroys every object's engine device; before korvi_nyr_terminate.
void stand_in_release_trackers();

#endif
