#ifndef KORVI_H
#define KORVI_H

/* The engine's C interface. */
#include "korvi_api.h"
#include "korvi_configuration.h"
#include "korvi_device.h"
#include "korvi_enumeration.h"
#include "korvi_lens_configuration.h"
#include "korvi_records.h"
#include "korvi_error.h"
#include "korvi_stream_types.h"
#include "korvi_subscriptions.h"
#include "korvi_capabilities.h"

#endif
