#ifndef KORVI_SIF_LAYOUT_PLATFORM_H
#define KORVI_SIF_LAYOUT_PLATFORM_H

/* The layout of the platform being built, for the shared bodies. */

#if defined(_WIN32)
#include "sif_layout_win.h"
#else
#include "sif_layout_posix.h"
#endif

#endif
