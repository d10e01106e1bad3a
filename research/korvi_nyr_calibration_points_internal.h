#ifndef KORVI_NYR_CALIBRATION_POINTS_INTERNAL_H
#define KORVI_NYR_CALIBRATION_POINTS_INTERNAL_H

/* Calibration points from a calibration blob the device handed back: parsed
 * by the engine, sorted by the stored bytes of their positions, converted to
 * the research record. */

#include <stddef.h>
#include <stdint.h>

#include "korvi.h"
#include "korvi_nyr_calibration.h"

/* *count is the number of points in the blob. The points are written only
 * when they all fit: none given or capacity 0 is a size query (0); a capacity
 * above 0 but below the count gives 15. A blob the engine refuses gives its
 * converted result. */
KorviNyrStatus calibration_points_from_blob(korvi_api_t* api, const uint8_t* blob, size_t size,
                                            KorviNyrCalibrationPoint* points, int32_t capacity, int32_t* count);

#endif
