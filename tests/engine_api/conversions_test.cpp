/*
 * Checks, entry by entry, the table-driven conversions between tracker, services and engine codes:
 * error codes, presence and active-state flags, stream ids in both directions, and notification
 * and notification value types. Each mapping is driven with in-range values and with values just
 * past or far outside its table, so a change to any table shows which inputs must still fall back
 * to a default.
 */
#include <gtest/gtest.h>

#include "conversions.h"

namespace {

/* Every conversion table, including values just past each table and far
 * outside it. */
TEST(Conversions, TablesMapEveryValue) {
    // The input is int64_t so any code can be cast to the enum; the last row, 15, lies past the
    // listed codes and must give 1, the same result as 5, 9 and 11.
    const struct {
        int64_t in;
        int out;
    } tracker_errors[] = {{0, 0},  {1, 5}, {2, 3}, {3, 8},   {4, 5},  {5, 1}, {6, 7},
                          {7, 13}, {8, 5}, {9, 1}, {10, 17}, {11, 1}, {15, 1}};
    for (const auto& c : tracker_errors) {
        EXPECT_EQ(korvi_error_from_tracker_error(static_cast<tracker_error_t>(c.in)), c.out) << "tracker " << c.in;
    }

    // Several distinct service errors collapse onto 5, while 12, 13 and the out-of-table 15 all
    // give 1.
    const struct {
        int64_t in;
        int out;
    } service_errors[] = {{0, 0},  {1, 4},  {2, 5},   {3, 5},  {4, 5},  {5, 3},  {6, 5}, {7, 5},
                          {8, 11}, {9, 12}, {10, 13}, {11, 5}, {12, 1}, {13, 1}, {15, 1}};
    for (const auto& c : service_errors) {
        EXPECT_EQ(korvi_error_from_service_error(static_cast<services_error_t>(c.in)), c.out) << "services " << c.in;
    }

    // Only exactly 1 counts as present or active; 2 and the all-ones value give 0, so the
    // conversion is an equality test, not a nonzero test.
    const uint32_t flags[] = {0, 1, 2, 0xFFFFFFFFu};
    for (uint32_t v : flags) {
        EXPECT_EQ(korvi_field_presence_from_tracker_field_presence(v), v == 1 ? 1 : 0) << v;
        EXPECT_EQ(korvi_state_bool_from_tracker_active_state(v), v == 1 ? 1 : 0) << v;
    }

    for (int id = 0; id <= 15; ++id) {
        // Ids 1 to 11 pass into the engine, but towards the tracker 10 is also dropped: id 10
        // gives 10 one way and 0 the other.
        const int to_engine = id >= 1 && id <= 11 ? id : 0;
        const int to_tracker = (id >= 1 && id <= 9) || id == 11 ? id : 0;
        EXPECT_EQ(korvi_stream_id_from_tracker_stream_id(static_cast<tracker_stream_id_t>(id)), to_engine) << id;
        EXPECT_EQ(tracker_stream_id_from_korvi_stream_id(static_cast<korvi_stream_id_t>(id)), to_tracker) << id;
    }

    // Indexed by tracker type: type 2 gives 7, types 3 and 4 both give 1, and 12 and 13 swap to 9
    // and 8.
    const int notification[] = {0, 0, 7, 1, 1, 2, 3, 4, 5, 5, 6, 6, 9, 8, 10, 11, 12};
    for (uint32_t type = 0; type < 17; ++type) {
        EXPECT_EQ(korvi_notification_type_from_tracker_notification_type(type), notification[type]) << type;
    }
    const uint32_t outside[] = {17, 99, 0xFFFFFFFFu};
    for (uint32_t type : outside) {
        EXPECT_EQ(korvi_notification_type_from_tracker_notification_type(type), 0) << type;
        EXPECT_EQ(korvi_notification_value_type_from_tracker_notification_value_type(type), 0) << type;
    }
    // Value types 1 to 6 pass through unchanged; 0 and 7 both give 0.
    for (uint32_t value_type = 0; value_type <= 7; ++value_type) {
        EXPECT_EQ(korvi_notification_value_type_from_tracker_notification_value_type(value_type),
                  value_type >= 1 && value_type <= 6 ? static_cast<int>(value_type) : 0)
            << value_type;
    }
}

}  // namespace
