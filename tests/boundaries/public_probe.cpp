// What every layer may include of the layers below it.
#include "korvi.h"
#include "korvi_nyr_eyetracker.h"
#include "korvi_nyr_streams.h"
#include "korvi_threads.h"
#include "sif.h"
#include "sif_lock.h"
#include "text_copy.h"
#include "tracker.h"
#include "transport.h"

int korvi_boundary_public_probe = 0;
