/*
 * Checks notification_text, which turns a notification into an identifier and a message naming the
 * tracker's address and time stamp. notification_of zeroes the whole record, so every value a
 * message prints starts at zero. message_of passes buffers of the declared text size and a fixed
 * address. The tests cover each type number, out-of-range types, number formatting, and fault text
 * that fills its field with no terminating zero.
 */
#include "notification_text.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

KorviNyrNotification notification_of(KorviNyrNotificationType type) {
    KorviNyrNotification n;
    // Zeroing the whole record also zeroes the value union, which is why type 7 prints "0.00 Hz"
    // and the fault and warning lists are empty.
    memset(&n, 0, sizeof n);
    n.type = type;
    n.system_time_stamp = 123456789;
    return n;
}

std::string message_of(const KorviNyrNotification& n, std::string* identifier = nullptr) {
    char id[KORVI_HOST_NOTIFICATION_TEXT_SIZE];
    char message[KORVI_HOST_NOTIFICATION_TEXT_SIZE];
    notification_text(&n, "vam-tcp://127.0.33.1", id, message);
    if (identifier != nullptr) *identifier = id;
    return message;
}

// Types 11 and -1 both give the unknown identifier and text. Type 6 is left out because its
// message prints the display area, which the next test checks.
TEST(NotificationText, EveryKindHasItsIdentifierAndText) {
    struct {
        KorviNyrNotificationType type;
        const char* identifier;
        const char* text;
    } cases[] = {
        {0, "KORVI:NOTIFICATION:connection_lost", "The connection was lost"},
        {1, "KORVI:NOTIFICATION:connection_restored", "The connection was restored"},
        {2, "KORVI:NOTIFICATION:calibration_mode_entered", "The calibration mode was entered"},
        {3, "KORVI:NOTIFICATION:calibration_mode_left", "The calibration mode was left"},
        {4, "KORVI:NOTIFICATION:calibration_changed", "The calibration was changed"},
        {5, "KORVI:NOTIFICATION:track_box_changed", "The track box was change"},
        {7, "KORVI:NOTIFICATION:gaze_output_frequency_changed", "The gaze output frequency was changed to 0.00 Hz"},
        {8, "KORVI:NOTIFICATION:eye_tracking_mode_changed", "The eye tracking mode was changed"},
        {9, "KORVI:NOTIFICATION:device_faults", "The device reported the following faults: "},
        {10, "KORVI:NOTIFICATION:device_warnings", "The device reported the following warnings: "},
        {11, "KORVI:NOTIFICATION:unknown", "Unknown notification"},
        {-1, "KORVI:NOTIFICATION:unknown", "Unknown notification"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::string identifier;
        EXPECT_EQ(
            message_of(notification_of(c.type), &identifier),
            std::string(c.text) + " for the eyetracker with the address:vam-tcp://127.0.33.1  (time stamp:123456789)");
        EXPECT_EQ(identifier, c.identifier);
    }
}

TEST(NotificationText, ValuesAreFormattedAndUnendedTextStaysInside) {
    KorviNyrNotification frequency = notification_of(7);
    frequency.value.output_frequency = 119.876f;
    // 119.876 prints rounded to two decimals as 119.88.
    EXPECT_EQ(message_of(frequency).rfind("The gaze output frequency was changed to 119.88 Hz for", 0), 0u);

    KorviNyrNotification area = notification_of(6);
    area.value.display_area.bottom_left[0] = 1.5f;
    area.value.display_area.height = 0.25f;
    area.value.display_area.width = 0.5f;
    const std::string text = message_of(area);
    // Coordinates print with two decimals, and height and width with four.
    EXPECT_EQ(text.rfind("The display area was changed to: \n\tbottom left:(1.50, 0.00, 0.00)", 0), 0u);
    EXPECT_NE(text.find("\n\theight: 0.2500\n\twidth: 0.5000\n for the eyetracker"), std::string::npos);

    KorviNyrNotification faults = notification_of(9);
    memset(faults.value.text, 'f', sizeof faults.value.text);  // no terminating zero
    const std::string long_text = message_of(faults);
    // Even with unterminated fault text, the whole message, end included, must stay shorter than
    // the buffer.
    EXPECT_LT(long_text.size(), static_cast<size_t>(KORVI_HOST_NOTIFICATION_TEXT_SIZE));
    EXPECT_EQ(long_text.rfind("The device reported the following faults: fff", 0), 0u);
}

}  // namespace
