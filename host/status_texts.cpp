#include "status_texts.h"

#include <stdio.h>

namespace {

struct status_text_t {
    KorviNyrStatus status;
    const char* text;
};

// The texts are what scripts have always seen, spelling included.
const status_text_t status_texts[] = {
    {1, "An unspecified internal error occurred."},
    {200, "An unspecified internal error occurred."},
    {2, "API has not been initialized."},
    {12, "API has not been initialized."},
    {16, "API has not been initialized."},
    {208, "API has not been initialized."},
    {3, "API was not able to be terminated."},
    {4, "An internal error occured while browsing for devices."},
    {5, "An internal error occured while browsing for devices."},
    {8, "An internal error occured while browsing for devices."},
    {9, "An internal error occured while browsing for devices."},
    {6, "An internal error occured while browsing for network devices."},
    {7, "An internal error occured while browsing for network devices."},
    {10, "An invalid parameter has been sent to the API."},
    {11, "The operation failed."},
    {214, "The operation failed."},
    {13, "The value is out of bounds"},
    {14, "The current display area is not valid"},
    {15, "The buffer is too small."},
    {17, "API has already been initialized."},
    {207, "API has already been initialized."},
    {202, "The feature is not supported by the eye tracker."},
    {203, "No device is available."},
    {204, "The connection to the eye tracker failed."},
    {205, "A time out occurred on the eye tracker"},
    {206, "Memory could not be allocated."},
    {209, "Invalid parameter received."},
    {210, "The calibration has already been started."},
    {211, "Calibration has not been started."},
    {212, "Eye tracker internal error. Already subscribed."},
    {213, "Eye tracker internal error. Not subscribed."},
    {215, "Conflicting api instances."},
    {216, "Calibration busy."},
    {217, "Callback in progress."},
    {218, "Too many users subscribed to a stream.."},
    {1000, "Unknown error."},
};

}  // namespace

void get_error_code_message(KorviNyrStatus status, char* buffer) {
    if (buffer == nullptr) return;
    for (const status_text_t& row : status_texts) {
        if (row.status == status) {
            snprintf(buffer, KORVI_HOST_STATUS_TEXT_SIZE, "%s", row.text);
            return;
        }
    }
    snprintf(buffer, KORVI_HOST_STATUS_TEXT_SIZE, "%s with code %d", "Unknown error.", status);
}
