/*
 * Turns a tracker notification into the identifier and message of a host warning. kinds is indexed
 * directly by the notification's type value and gives each kind's identifier and, for kinds with
 * fixed wording, its text. kind_text formats the kinds that carry a value from the notification's
 * payload. notification_text then joins that text with the tracker address and the system time
 * stamp. All output goes through snprintf with each buffer's size, so overlong text is cut short
 * instead of overrunning.
 */
#include "notification_text.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

namespace {

struct notification_kind_t {
    const char* identifier;
    const char* text; /* none: formatted from the notification's value */
};

// Both functions index this array with the type value, so each row's position must equal its
// kind's numeric type. A null text marks a kind that kind_text formats itself.
const notification_kind_t kinds[] = {
    {"KORVI:NOTIFICATION:connection_lost", "The connection was lost"},
    {"KORVI:NOTIFICATION:connection_restored", "The connection was restored"},
    {"KORVI:NOTIFICATION:calibration_mode_entered", "The calibration mode was entered"},
    {"KORVI:NOTIFICATION:calibration_mode_left", "The calibration mode was left"},
    {"KORVI:NOTIFICATION:calibration_changed", "The calibration was changed"},
    {"KORVI:NOTIFICATION:track_box_changed", "The track box was change"},
    {"KORVI:NOTIFICATION:display_area_changed", nullptr},
    {"KORVI:NOTIFICATION:gaze_output_frequency_changed", nullptr},
    {"KORVI:NOTIFICATION:eye_tracking_mode_changed", "The eye tracking mode was changed"},
    {"KORVI:NOTIFICATION:device_faults", nullptr},
    {"KORVI:NOTIFICATION:device_warnings", nullptr},
};
const size_t kind_count = sizeof kinds / sizeof kinds[0];

// The kind's own text, at most 512 characters.
void kind_text(const KorviNyrNotification* n, char (&text)[512]) {
    // The reference is bound for every kind but read only in the display-area case.
    const KorviNyrDisplayArea& a = n->value.display_area;
    // The device's text need not end inside its buffer.
    const int text_length = static_cast<int>(strnlen(n->value.text, sizeof n->value.text));
    switch (n->type) {
        case KORVI_NYR_NOTIFICATION_DISPLAY_AREA_CHANGED:
            snprintf(text, sizeof text,
                     "The display area was changed to: \n\tbottom left:(%.2f, %.2f, %.2f)                 \n\tbottom "
                     "right:(%.2f, %.2f, %.2f)\n\ttop left:(%.2f, %.2f, %.2f)\n\ttop right:(%.2f, %.2f, %.2f)        "
                     "         \n\theight: %.4f\n\twidth: %.4f\n",
                     a.bottom_left[0], a.bottom_left[1], a.bottom_left[2], a.bottom_right[0], a.bottom_right[1],
                     a.bottom_right[2], a.top_left[0], a.top_left[1], a.top_left[2], a.top_right[0], a.top_right[1],
                     a.top_right[2], a.height, a.width);
            return;
        case KORVI_NYR_NOTIFICATION_GAZE_OUTPUT_FREQUENCY_CHANGED:
            snprintf(text, sizeof text, "The gaze output frequency was changed to %.2f Hz", n->value.output_frequency);
            return;
        case KORVI_NYR_NOTIFICATION_DEVICE_FAULTS:
            // The precision is the strnlen length, so at most the device buffer's characters are
            // printed even without a terminator.
            snprintf(text, sizeof text, "The device reported the following faults: %.*s", text_length, n->value.text);
            return;
        case KORVI_NYR_NOTIFICATION_DEVICE_WARNINGS:
            snprintf(text, sizeof text, "The device reported the following warnings: %.*s", text_length, n->value.text);
            return;
        default:
            // For the remaining kinds the table's fixed text is used. A type that is negative or
            // beyond the table prints "Unknown notification".
            snprintf(text, sizeof text, "%s",
                     n->type >= 0 && static_cast<size_t>(n->type) < kind_count ? kinds[n->type].text
                                                                               : "Unknown notification");
            return;
    }
}

}  // namespace

void notification_text(const KorviNyrNotification* notification, const char* address,
                       char identifier[KORVI_HOST_NOTIFICATION_TEXT_SIZE],
                       char message[KORVI_HOST_NOTIFICATION_TEXT_SIZE]) {
    // The same range check as in kind_text: a negative type, or one past the table, takes the
    // unknown identifier.
    const bool known = notification->type >= 0 && static_cast<size_t>(notification->type) < kind_count;
    snprintf(identifier, KORVI_HOST_NOTIFICATION_TEXT_SIZE, "%s",
             known ? kinds[notification->type].identifier : "KORVI:NOTIFICATION:unknown");
    // A kind text of at most 512 characters leaves room in the 1024-character message for the
    // address and time stamp suffix.
    char text[512];
    kind_text(notification, text);
    // A null address prints as empty. PRId64 matches the signed 64-bit system time stamp.
    snprintf(message, KORVI_HOST_NOTIFICATION_TEXT_SIZE,
             "%s for the eyetracker with the address:%s  (time stamp:%" PRId64 ")", text,
             address != nullptr ? address : "", notification->system_time_stamp);
}
