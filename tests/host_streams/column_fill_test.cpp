/*
 * Checks the column tables, which say how stream records become host columns, and column_fill,
 * which copies a run of fixed-size records into one buffer per table row. columns_owner allocates
 * those buffers at the element size and width each row declares, plus one guard byte, and reads
 * values back at column-major offsets. The gaze test fills counts around the block size and far
 * above it with records whose fields all differ, then compares every value and the guard bytes.
 * The image and signal test covers 32-bit fields, a slot struct used as the record stride, and a
 * table order that differs from the struct order.
 */
#include "column_fill.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "column_tables.h"
#include "korvi_nyr_records.h"
#include "stream_images.h"

namespace {

// Holds one buffer per table row of count * width * element-size bytes, plus one trailing byte.
// Every byte starts as 0xEE, so bytes that were never written or were overrun can be detected.
struct columns_owner {
    std::vector<std::vector<unsigned char>> memory;
    std::vector<void*> pointers;
    columns_owner(const column_t* table, size_t rows, size_t count) {
        for (size_t r = 0; r < rows; ++r) {
            memory.emplace_back(count * table[r].width * column_element_size(table[r].column_class) + 1, 0xEE);
            // The stored pointers stay valid when the outer vector grows, because moving a
            // std::vector keeps its storage.
            pointers.push_back(memory.back().data());
        }
    }
    // Reads element `column` of `sample` from a row laid out column by column, at offset (column *
    // count + sample) * sizeof(T). For example, with count 4, column 1 of sample 2 is element 6.
    // memcpy is used so the read does not depend on alignment.
    template <typename T>
    T at(size_t row, size_t sample, size_t column, size_t count) const {
        T value;
        memcpy(&value, memory[row].data() + (column * count + sample) * sizeof(T), sizeof(T));
        return value;
    }
};

// Collects the row names in table order.
std::vector<std::string> names_of(const column_t* table, size_t rows) {
    std::vector<std::string> names;
    for (size_t r = 0; r < rows; ++r) names.push_back(table[r].name);
    return names;
}

// The tables must list their rows in exactly this order. column_fill writes its output buffers in
// this order, and the fixed row indices below (2 + e * 8 and its offsets) depend on it.
TEST(ColumnTables, FieldNamesClassesAndWidths) {
    const std::vector<std::string> eye = {"gaze_point_on_display_area",
                                          "gaze_point_in_user_coordinate_system",
                                          "gaze_point_validity",
                                          "pupil_diameter",
                                          "pupil_validity",
                                          "gaze_origin_in_user_coordinate_system",
                                          "gaze_origin_in_trackbox_coordinate_system",
                                          "gaze_origin_validity"};
    std::vector<std::string> gaze = {"device_time_stamp", "system_time_stamp"};
    // All left_ fields come first, then all right_ fields, each in the eye list's order. That
    // gives 2 + 2 * 8 = 18 gaze rows.
    for (const char* side : {"left_", "right_"})
        for (const std::string& name : eye) gaze.push_back(side + name);
    EXPECT_EQ(names_of(gaze_columns, gaze_column_count), gaze);

    const std::vector<std::string> hmd_eye = {"gaze_direction_unit_vector",
                                              "gaze_direction_validity",
                                              "gaze_origin_position_in_hmd_coordinates",
                                              "gaze_origin_validity",
                                              "pupil_diameter",
                                              "pupil_validity",
                                              "pupil_position_in_tracking_area",
                                              "pupil_position_validity"};
    std::vector<std::string> hmd = {"device_time_stamp", "system_time_stamp"};
    for (const char* side : {"left_", "right_"})
        for (const std::string& name : hmd_eye) hmd.push_back(side + name);
    EXPECT_EQ(names_of(hmd_gaze_columns, hmd_gaze_column_count), hmd);

    EXPECT_EQ(names_of(eye_image_columns, eye_image_column_count),
              (std::vector<std::string>{"system_time_stamp", "device_time_stamp", "type", "camera_id", "width",
                                        "height", "bits_per_pixel", "padding_per_pixel"}));
    EXPECT_EQ(names_of(external_signal_columns, external_signal_column_count),
              (std::vector<std::string>{"value", "device_time_stamp", "system_time_stamp", "change_type"}));
    EXPECT_EQ(
        names_of(time_sync_columns, time_sync_column_count),
        (std::vector<std::string>{"system_request_time_stamp", "device_time_stamp", "system_response_time_stamp"}));

    // Class and width by name suffix, across both gaze tables.
    struct {
        const char* suffix;
        column_class_t column_class;
        size_t width;
    } kinds[] = {{"time_stamp", COLUMN_UINT64, 1},      {"validity", COLUMN_LOGICAL, 1},
                 {"on_display_area", COLUMN_SINGLE, 2}, {"coordinate_system", COLUMN_SINGLE, 3},
                 {"pupil_diameter", COLUMN_SINGLE, 1},  {"unit_vector", COLUMN_SINGLE, 3},
                 {"hmd_coordinates", COLUMN_SINGLE, 3}, {"tracking_area", COLUMN_SINGLE, 2}};
    const std::pair<const column_t*, size_t> tables[] = {{gaze_columns, gaze_column_count},
                                                         {hmd_gaze_columns, hmd_gaze_column_count}};
    for (const auto& pair : tables) {
        const auto* table = &pair;
        for (size_t r = 0; r < table->second; ++r) {
            const std::string name = table->first[r].name;
            bool matched = false;
            for (const auto& kind : kinds) {
                const std::string suffix = kind.suffix;
                // A kind is skipped unless its suffix ends the name; compare returns nonzero on a
                // mismatch. A name matching several suffixes is checked against each one, and
                // every row must match at least one.
                if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix))
                    continue;
                matched = true;
                EXPECT_EQ(table->first[r].column_class, kind.column_class) << name;
                EXPECT_EQ(table->first[r].width, kind.width) << name;
            }
            EXPECT_TRUE(matched) << name;
        }
    }
}

// Gives each record distinct values. Negative device stamps (i = 0 gives -1) check that the signed
// value lands bit for bit in the uint64 column. The right eye is offset by 0.5, gaze validity
// alternates with i + e, and every third left pupil is invalid with a NaN diameter.
KorviNyrGazeData gaze_record(size_t i) {
    KorviNyrGazeData g = {};
    g.device_time_stamp = -static_cast<int64_t>(i) - 1;  // signed stamps keep their bits
    g.system_time_stamp = static_cast<int64_t>(i) * 1000;
    KorviNyrGazeEye* eyes[2] = {&g.left_eye, &g.right_eye};
    for (int e = 0; e < 2; ++e) {
        const float base = static_cast<float>(i) + e * 0.5f;
        KorviNyrGazeEye& eye = *eyes[e];
        eye.gaze_point_on_display_area[0] = base + 0.1f;
        eye.gaze_point_on_display_area[1] = base + 0.2f;
        for (int k = 0; k < 3; ++k) {
            eye.gaze_point_in_user_coordinate_system[k] = base + 10 + k;
            eye.gaze_origin_in_user_coordinate_system[k] = base + 20 + k;
            eye.gaze_origin_in_trackbox_coordinate_system[k] = base + 30 + k;
        }
        eye.gaze_point_validity = (i + e) % 2;
        eye.pupil_validity = (i % 3 == 0 && e == 0) ? 0 : 1;
        eye.pupil_diameter = eye.pupil_validity ? base + 3 : NAN;
        eye.gaze_origin_validity = 1;
    }
    return g;
}

// Block edges: counts around the block size and one far above it.
TEST(ColumnFill, GazeRecordsBecomeColumns) {
    // 255, 256 and 257 straddle the block size, 1 is the smallest run and 1000 spans several
    // blocks.
    for (size_t count : {size_t{1}, size_t{255}, size_t{256}, size_t{257}, size_t{1000}}) {
        SCOPED_TRACE(count);
        std::vector<KorviNyrGazeData> records;
        for (size_t i = 0; i < count; ++i) records.push_back(gaze_record(i));
        // The buffers are sized exactly for count, so the guard byte sits right after the last
        // element.
        columns_owner out(gaze_columns, gaze_column_count, count);
        column_fill(gaze_columns, gaze_column_count, records.data(), sizeof(KorviNyrGazeData), count,
                    out.pointers.data());
        for (size_t i = 0; i < count; ++i) {
            const KorviNyrGazeData& g = records[i];
            // The expected values use the same signed-to-unsigned cast, so -1 must arrive as its
            // two's-complement bit pattern.
            ASSERT_EQ(out.at<uint64_t>(0, i, 0, count), static_cast<uint64_t>(g.device_time_stamp));
            ASSERT_EQ(out.at<uint64_t>(1, i, 0, count), static_cast<uint64_t>(g.system_time_stamp));
            for (int e = 0; e < 2; ++e) {
                const KorviNyrGazeEye& eye = e == 0 ? g.left_eye : g.right_eye;
                // Eye rows start at 2 for the left eye and 10 for the right. Offsets 0 to 7 follow
                // the eye list's order.
                const size_t r = 2 + e * 8;
                for (int k = 0; k < 2; ++k) ASSERT_EQ(out.at<float>(r, i, k, count), eye.gaze_point_on_display_area[k]);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_EQ(out.at<float>(r + 1, i, k, count), eye.gaze_point_in_user_coordinate_system[k]);
                    ASSERT_EQ(out.at<float>(r + 5, i, k, count), eye.gaze_origin_in_user_coordinate_system[k]);
                    ASSERT_EQ(out.at<float>(r + 6, i, k, count), eye.gaze_origin_in_trackbox_coordinate_system[k]);
                }
                // Validity fields become one-byte logicals that are true only for the value 1.
                ASSERT_EQ(out.at<bool>(r + 2, i, 0, count), eye.gaze_point_validity == 1);
                // NaN never compares equal to itself, so an invalid pupil is checked with isnan.
                if (eye.pupil_validity)
                    ASSERT_EQ(out.at<float>(r + 3, i, 0, count), eye.pupil_diameter);
                else
                    ASSERT_TRUE(isnan(out.at<float>(r + 3, i, 0, count)));
                ASSERT_EQ(out.at<bool>(r + 4, i, 0, count), eye.pupil_validity == 1);
                ASSERT_EQ(out.at<bool>(r + 7, i, 0, count), true);
            }
        }
        // Nothing written past any column.
        for (size_t r = 0; r < gaze_column_count; ++r) EXPECT_EQ(out.memory[r].back(), 0xEE) << r;
    }
}

TEST(ColumnFill, ImageSlotsAndSmallRecords) {
    image_slot_t slots[3] = {};
    for (int i = 0; i < 3; ++i) {
        slots[i].image.system_time_stamp = 100 + i;
        slots[i].image.device_time_stamp = 200 + i;
        slots[i].image.type = i;
        slots[i].image.camera_id = 10 + i;
        slots[i].image.width = 640;
        slots[i].image.height = 480 + i;
        slots[i].image.bits_per_pixel = 8;
        slots[i].image.padding_per_pixel = -1;  // bits kept: 0xffffffff
    }
    columns_owner out(eye_image_columns, eye_image_column_count, 3);
    // The stride is the whole image_slot_t, while the columns take only the image fields inside
    // each slot.
    column_fill(eye_image_columns, eye_image_column_count, slots, sizeof(image_slot_t), 3, out.pointers.data());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out.at<uint64_t>(0, i, 0, 3), 100 + i);
        EXPECT_EQ(out.at<uint64_t>(1, i, 0, 3), 200 + i);
        EXPECT_EQ(out.at<uint32_t>(2, i, 0, 3), i);
        EXPECT_EQ(out.at<uint32_t>(3, i, 0, 3), 10 + i);
        EXPECT_EQ(out.at<uint32_t>(4, i, 0, 3), 640u);
        EXPECT_EQ(out.at<uint32_t>(5, i, 0, 3), 480 + i);
        EXPECT_EQ(out.at<uint32_t>(6, i, 0, 3), 8u);
        // The -1 padding comes out as 0xffffffff in the uint32 column.
        EXPECT_EQ(out.at<uint32_t>(7, i, 0, 3), 0xffffffffu);
    }

    // The assertions show that the struct holds device stamp, system stamp, value and change type,
    // while the table lists value first. column_fill therefore follows each row's own field, not
    // the struct order. The value has its top bit set.
    KorviNyrExternalSignalData signals[2] = {{5, 6, 0x80000001u, 1}, {7, 8, 2, 0}};
    columns_owner signal_out(external_signal_columns, external_signal_column_count, 2);
    column_fill(external_signal_columns, external_signal_column_count, signals, sizeof signals[0], 2,
                signal_out.pointers.data());
    EXPECT_EQ(signal_out.at<uint32_t>(0, 0, 0, 2), 0x80000001u);
    EXPECT_EQ(signal_out.at<uint64_t>(1, 1, 0, 2), 7u);
    EXPECT_EQ(signal_out.at<uint64_t>(2, 1, 0, 2), 8u);
    EXPECT_EQ(signal_out.at<uint32_t>(3, 0, 0, 2), 1u);
}

}  // namespace
