#include "tracker.h"

// Each plain function forwards to the tracker's operation unchanged.
#define TRACKER_DEFINE_FORWARDER(operation, function, parameters, arguments) \
    tracker_error_t function TRACKER_WITH_SELF parameters { return tracker->operation arguments; }
TRACKER_OPERATIONS(TRACKER_DEFINE_FORWARDER)
#undef TRACKER_DEFINE_FORWARDER
