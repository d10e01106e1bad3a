#ifndef KORVI_TIMESYNC_PACKAGES_H
#define KORVI_TIMESYNC_PACKAGES_H

// The time synchronisation packages the research layer's data stream hands a
// subscriber, and the bound they set on a converted time stamp: how far it
// may lie from the true system time of its device time stamp. Tests that
// hold converted time stamps to the simulated tracker's clock take their
// bound from the round trips the layer measured, not from how fast the
// machine happens to be.

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "korvi_nyr_records.h"

// Packages to wait for before converting: the model's ring (10) and the one
// before them, which the previous line (blended from after each refit) was
// fitted over. The stream hands on what is stored once the subscription is
// live, not the packages before it; with this many in, every package the
// model uses reached the test.
const size_t kModelPackagesSeen = 11;

// A device that answers time synchronisation this late leaves every round
// trip beyond the 6 ms the engine takes: the engine never has an offset and
// hands out device time as system time, so converted time stamps that follow
// the device clock come from the layer's own model, not the engine's.
const int kReplyDelayBeyondEngineMs = 8;

struct timesync_packages {
    std::mutex mutex;
    std::vector<KorviNyrTimeSynchronizationData> packages;

    static void take(KorviNyrTimeSynchronizationData* package, void* user_data) {
        timesync_packages* self = static_cast<timesync_packages*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->packages.push_back(*package);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return packages.size();
    }
    int64_t longest_round_trip_us() {
        std::lock_guard<std::mutex> lock(mutex);
        int64_t longest = 0;
        for (const KorviNyrTimeSynchronizationData& p : packages)
            longest = std::max(longest, p.system_response_time_stamp - p.system_request_time_stamp);
        return longest;
    }
};

// The bound on a converted time stamp's distance from the true system time,
// from the longest round trip among the packages:
// - a package's midpoint, (request + response) / 2, lies within half its
//   round trip of the true system time of its device time stamp (the device
//   reads its clock between the two);
// - a converted time stamp is a weighted sum of the midpoints: the model's
//   least-squares line over its ring, carried forward past the newest package
//   (and blended from the previous line after a refit). With ten packages in
//   and the model's schedule (100 ms apart, then at doubling intervals), the
//   weights' magnitudes add up to at most 4.8 for device time stamps up to an
//   interval and a half past the newest package or 600 ms ahead of the device
//   clock: 5 times half the round trip;
// - a stream's hold keeps a stamp from falling below the last one, never
//   above it plus half the device time since: held stamps keep the bound of
//   the conversions before them;
// - 1 ms for the clocks' rounding.
// A device time stamp left unconverted, or an offset applied the wrong way,
// is off by the simulated clock's days.
inline double converted_time_stamp_bound_us(int64_t longest_round_trip_us) {
    return 5.0 * (double(longest_round_trip_us) / 2.0) + 1000.0;
}

#endif
