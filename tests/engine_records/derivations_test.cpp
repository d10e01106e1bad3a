// Presence and sync port derived from gaze records, and the time offset
// chosen from time synchronisation samples.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "derived_streams.h"
#include "stream_records.h"

namespace {

/* Appends gaze records to a history the way the device's gaze ring does. */
struct history {
    ring<tracker_gaze_data_t, GAZE_HISTORY_SIZE> gaze = {};
    presence_derivation_t presence = {-1, PRESENCE_WARMUP_RECORDS};
    std::vector<presence_entry_t> queued;

    void add(int64_t t, bool left, bool right) {
        tracker_gaze_data_t g;
        memset(&g, 0, sizeof g);
        g.timestamp_us = t;
        g.left.validity = left ? 0 : 4;
        g.right.validity = right ? 1 : 2;
        gaze.append(g);
        presence_entry_t entry;
        if (derive_presence(&presence, gaze.entries, gaze.newest(), &entry)) queued.push_back(entry);
    }
};

TEST(DerivationsTest, PresenceWarmsUpThenFollowsTheThresholds) {
    history h;
    const int64_t step = 8333;  // 120 Hz
    int64_t t = 1000000;
    for (int i = 0; i < PRESENCE_WARMUP_RECORDS; ++i, t += step) h.add(t, true, true);
    EXPECT_TRUE(h.queued.empty()) << "the first 25 records are not used";
    // Not yet 300 ms of history after the warm-up: the state becomes unknown.
    h.add(t, true, true);
    t += step;
    ASSERT_EQ(1u, h.queued.size());
    EXPECT_EQ(0, h.queued.back().state);
    for (int i = 0; i < 20; ++i, t += step) h.add(t, true, true);
    ASSERT_EQ(2u, h.queued.size()) << "both eyes valid over more than 300 ms: present";
    EXPECT_EQ(2, h.queued.back().state);
    // Eyes lost: away only once fewer than 10 % of the last 300 ms have each eye.
    int lost = 0;
    while (h.queued.size() == 2 && lost < 100) {
        h.add(t, false, false);
        t += step;
        ++lost;
    }
    ASSERT_EQ(3u, h.queued.size());
    EXPECT_EQ(1, h.queued.back().state);
    EXPECT_GE(lost, 33) << "over 90 % of 36 records had to be lost";
    // Back: more than 90 % of the last 50 ms with both eyes.
    int back = 0;
    while (h.queued.size() == 3 && back < 100) {
        h.add(t, true, true);
        t += step;
        ++back;
    }
    ASSERT_EQ(4u, h.queued.size());
    EXPECT_EQ(2, h.queued.back().state);
    EXPECT_LE(back, 7);
}

TEST(DerivationsTest, PresenceAboveTheHistoryRateDatesChangesWithTheOldestRecord) {
    history h;
    h.presence.state = 2;
    h.presence.warmup = 299;
    // 2000 Hz: 256 records span 128 ms, less than the 300 ms window, so the
    // walk ends after 256 records with every one of them in range.
    int64_t t = 5000000;
    for (int i = 0; i < 300; ++i, t += 500) h.add(t, true, true);
    ASSERT_EQ(1u, h.queued.size());
    const int64_t newest = t - 500;
    EXPECT_EQ(0, h.queued[0].state) << "not enough history reads as unknown";
    EXPECT_EQ(newest - 255 * 500, h.queued[0].timestamp_us) << "dated by the oldest record visited";
}

TEST(DerivationsTest, SyncPortQueuesChangesOnly) {
    syncport_derivation_t d = {false, 0};
    std::vector<uint32_t> queued;
    const uint32_t values[] = {0, 0, 1, 1, 0};
    int64_t t = 100;
    for (uint32_t v : values) {
        tracker_gaze_data_t g;
        memset(&g, 0, sizeof g);
        g.timestamp_us = t++;
        g.column_14 = {TRACKER_FIELD_PRESENCE_PRESENT, v};
        syncport_entry_t entry;
        if (derive_syncport(&d, &g, &entry)) queued.push_back(entry.value);
    }
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 0}), queued);
    tracker_gaze_data_t absent;
    memset(&absent, 0, sizeof absent);
    syncport_entry_t entry;
    EXPECT_FALSE(derive_syncport(&d, &absent, &entry));
}

TEST(DerivationsTest, TimeOffsetWeighsRoundTripsByAge) {
    struct offset_case {
        const char* name;
        std::vector<tracker_timesync_t> samples;
        int64_t expected_offset;
        int64_t expected_last;
    };
    const offset_case cases[] = {
        {"no sample", {}, 0, 0},
        {"one sample", {{0, 2000, 10000}}, -9000, 2000},
        {"the older, faster sample wins", {{0, 2000, 10000}, {20000, 26000, 30000}}, -9000, 26000},
        {"aged enough to tie: the newer wins", {{0, 2000, 10000}, {60000, 66000, 70000}}, -7000, 66000},
        {"a round trip of 6001 is ignored but dated", {{0, 2000, 10000}, {20000, 26001, 30000}}, -9000, 26001},
        {"older than 30 s is not considered", {{0, 1000, 10000}, {40000000, 40004000, 30000000}}, 10002000, 40004000},
    };
    for (const offset_case& c : cases) {
        SCOPED_TRACE(c.name);
        time_offset_state_t state = {};
        for (const tracker_timesync_t& s : c.samples) time_offset_add_sample(&state, &s);
        EXPECT_EQ(c.expected_offset, state.offset);
        EXPECT_EQ(c.expected_last, state.last_sample_time);
    }
}

// A stream's system time stamps never fall while its device time stamps do
// not: an offset that moved back is slewed in at half the device time's pace.
TEST(DerivationsTest, StreamClockSlewsAnOffsetThatMovedBack) {
    struct step {
        int64_t device;
        int64_t offset;
        int64_t expected_system;
    };
    struct clock_case {
        const char* name;
        std::vector<step> steps;
    };
    const clock_case cases[] = {
        {"a steady offset is used as it is", {{1000, 500, 1500}, {1050, 500, 1550}, {1100, 500, 1600}}},
        {"an offset 120 us back at 20 kHz: half pace until caught up",
         {{1000, 500, 1500},
          {1050, 380, 1525},
          {1100, 380, 1550},
          {1150, 380, 1575},
          {1200, 380, 1600},
          {1250, 380, 1630}}},
        {"an offset that moved forward is taken at once", {{1000, 500, 1500}, {1050, 900, 1950}}},
        {"the same device time keeps its system time", {{1000, 500, 1500}, {1000, 300, 1500}}},
        {"a device time that fell starts the clock again", {{5000, 500, 5500}, {1000, 300, 1300}, {1050, 300, 1350}}},
        {"a step back beyond the limit is taken at once",
         {{1000, 500, 1500},
          {1050, 500 - STREAM_CLOCK_SLEW_LIMIT_US - 1000, 1050 + 500 - STREAM_CLOCK_SLEW_LIMIT_US - 1000}}},
        {"device time stamps at the int64 limits wrap without overflow",
         {{INT64_MAX - 10, 20, INT64_MIN + 9}, {INT64_MAX, 0, INT64_MIN + 14}}},
    };
    for (const clock_case& c : cases) {
        SCOPED_TRACE(c.name);
        stream_clock_t clock = {};
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const step& s = c.steps[i];
            const int64_t used = stream_clock_offset(&clock, s.device, s.offset);
            EXPECT_EQ(c.steps[i].expected_system, system_time_stamp_of(s.device, used)) << "step " << i;
        }
    }
}

}  // namespace
