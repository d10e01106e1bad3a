// Stream errors: their text and kind, delivery to every callback of a tracker
// with the reporting tracker's address on the layer-wide task thread,
// unsubscribing, and delivery before the objects are freed at terminate.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvi_nyr_lifecycle.h"
#include "korvi_nyr_stream_errors.h"
#include "korvi_nyr_stream_errors_internal.h"
#include "korvi_nyr_trackers_internal.h"
#include "tracker_test_support.h"

namespace {

struct seen_error_t {
    void* user_data;
    KorviNyrStreamError error;
    KorviNyrStreamErrorSource source;
    int64_t time_stamp;
    std::string text;
    std::thread::id thread;
};

std::mutex seen_mutex;
std::vector<seen_error_t> seen;

// Appends one record per invocation under the lock, so the order of the vector is the order in
// which the layer's thread made its calls; the first test relies on that order.
void record_error(KorviNyrStreamErrorData* error, void* user_data) {
    std::lock_guard<std::mutex> guard(seen_mutex);
    seen.push_back(
        {user_data, error->error, error->source, error->system_time_stamp, error->message, std::this_thread::get_id()});
}

// A callback distinct from record_error, so unsubscribing it by function pointer can be checked to
// leave the record_error subscription in place.
void other_callback(KorviNyrStreamErrorData*, void*) {}

// Returns a copy taken under the lock, so tests can poll and inspect records while deliveries keep
// arriving on another thread.
std::vector<seen_error_t> errors_seen() {
    std::lock_guard<std::mutex> guard(seen_mutex);
    return seen;
}

class StreamErrors : public ResearchLayer {
protected:
    // The records are globals that outlive each fixture, so they are emptied before the layer is
    // set up for the next test.
    void SetUp() override {
        {
            std::lock_guard<std::mutex> guard(seen_mutex);
            seen.clear();
        }
        ResearchLayer::SetUp();
    }
};

// Two objects for one address: the cached one and one made outside the cache.
struct two_objects_t {
    KorviNyrEyeTracker* cached;
    KorviNyrEyeTracker* separate;
    // Only the object made outside the cache is destroyed here; the cached one is left to the
    // layer.
    ~two_objects_t() { eyetracker_destroy(separate); }
};

const char* const kAddress = "vam-tcp://127.0.30.40";

}  // namespace

TEST_F(StreamErrors, ErrorsReachEveryCallbackOfTheAddressWithTheirKindAndText) {
    // Both objects share kAddress, so an error reported on one must reach the callbacks of both.
    two_objects_t objects{eyetrackercache_create_or_get_by_address(kAddress), eyetracker_create(kAddress)};
    KorviNyrEyeTracker* elsewhere = eyetrackercache_create_or_get_by_address("vam-tcp://127.0.30.41");
    // The addresses of these three ints serve as user data, telling apart which subscription each
    // record came from.
    int first = 1, second = 2, third = 3;
    ASSERT_EQ(korvi_nyr_subscribe_to_stream_errors(objects.cached, record_error, &first), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_subscribe_to_stream_errors(objects.separate, record_error, &second), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_subscribe_to_stream_errors(elsewhere, record_error, &third), KORVI_NYR_STATUS_OK);

    struct row_t {
        const char* name;
        KorviNyrStatus status;
        KorviNyrStreamErrorSource source;
        KorviNyrStreamError error;
        std::string text;
    };
    // Every expected text has this block between its heading and its details; the serial number
    // line stays empty for these objects.
    const std::string head = std::string("\nEye Tracker Address: ") + kAddress + "\nEye Tracker Serial Number: \n";
    const row_t rows[] = {
        {"user", 0, KORVI_NYR_STREAM_ERROR_SOURCE_USER, KORVI_NYR_STREAM_ERROR_USER_ERROR,
         "User: User Error" + head + "Message: my message"},
        {"timed out in the gaze module", 205, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_GAZE_DATA,
         KORVI_NYR_STREAM_ERROR_INTERNAL_ERROR,
         "Gaze Data Subscription: Internal Error" + head + "Error: KORVI_NYR_STATUS_FC_TIMED_OUT\nMessage: my message"},
        {"connection", 204, KORVI_NYR_STREAM_ERROR_SOURCE_STREAM_PUMP, KORVI_NYR_STREAM_ERROR_CONNECTION_LOST,
         "Stream Pump: Connection Lost" + head + "Error: KORVI_NYR_STATUS_FC_CONNECTION_FAILED\nMessage: my message"},
        {"not supported", 202, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_EYE_IMAGE,
         KORVI_NYR_STREAM_ERROR_NOT_SUPPORTED,
         "Eye Image Subscription: Not Supported" + head +
             "Error: KORVI_NYR_STATUS_FC_NOT_SUPPORTED\nMessage: my message"},
        {"too many", 218, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_HMD_GAZE_DATA,
         KORVI_NYR_STREAM_ERROR_TOO_MANY_SUBSCRIBERS,
         "HMD Gaze Data Subscription: Too Many Subscribers" + head +
             "Error: KORVI_NYR_STATUS_FC_TOO_MANY_SUBSCRIBERS\nMessage: my message"},
        {"external signal", 200, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_EXTERNAL_SIGNAL,
         KORVI_NYR_STREAM_ERROR_INTERNAL_ERROR,
         "External Signal Subscription: Internal Error" + head +
             "Error: KORVI_NYR_STATUS_FC_INTERNAL\nMessage: my message"},
        {"time synchronisation", 204, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_TIME_SYNCHRONIZATION_DATA,
         KORVI_NYR_STREAM_ERROR_CONNECTION_LOST,
         "Time Synchronization Data Subscription: Connection Lost" + head +
             "Error: KORVI_NYR_STATUS_FC_CONNECTION_FAILED\nMessage: my message"},
        {"notification", 202, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_NOTIFICATION,
         KORVI_NYR_STREAM_ERROR_NOT_SUPPORTED,
         "Notification Subscription: Not Supported" + head +
             "Error: KORVI_NYR_STATUS_FC_NOT_SUPPORTED\nMessage: my message"},
        // A source no row names has no text; an unknown status is named so.
        {"unknown source", 999, 8, KORVI_NYR_STREAM_ERROR_INTERNAL_ERROR,
         ": Internal Error" + head + "Error: KORVI_NYR_STATUS_UNKNOWN\nMessage: my message"},
    };
    // Each row reports on the separate object only; the cached object's callback still receiving
    // it shows delivery goes to every callback of the address.
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard<std::mutex> guard(seen_mutex);
            seen.clear();
        }
        // The public call takes only a message, so the user row goes through it; the other rows
        // use the internal call that also takes a status and a source.
        if (row.source == KORVI_NYR_STREAM_ERROR_SOURCE_USER)
            ASSERT_EQ(korvi_nyr_report_stream_error(objects.separate, "my message"), KORVI_NYR_STATUS_OK);
        else
            report_stream_error(objects.separate, row.status, row.source, "my message");
        ASSERT_TRUE(eventually([] { return errors_seen().size() >= 2; }));
        // A later error on the other address marks the end of the deliveries.
        report_stream_error(elsewhere, 0, 0, "end");
        // The marker on the other address arrives after the row's deliveries, so once three
        // records exist, an exact count of three also proves neither callback of kAddress was
        // called twice.
        ASSERT_TRUE(eventually([] { return errors_seen().size() >= 3; }));
        std::vector<seen_error_t> errors = errors_seen();
        ASSERT_EQ(errors.size(), 3u);
        // Newest subscription first.
        EXPECT_EQ(errors[0].user_data, &second);
        EXPECT_EQ(errors[1].user_data, &first);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(errors[i].error, row.error);
            EXPECT_EQ(errors[i].source, row.source);
            EXPECT_EQ(errors[i].text, row.text);
            EXPECT_GT(errors[i].time_stamp, 0);
            // Callbacks run on the layer's task thread, never on the thread that reported the
            // error.
            EXPECT_NE(errors[i].thread, std::this_thread::get_id());
        }
        EXPECT_EQ(errors[2].user_data, &third);
    }
}

TEST_F(StreamErrors, UnsubscribingRemovesOneCallbackAndMissingOnesAreFine) {
    KorviNyrEyeTracker* eyetracker = eyetrackercache_create_or_get_by_address(kAddress);
    int first = 1, second = 2;
    ASSERT_EQ(korvi_nyr_subscribe_to_stream_errors(eyetracker, record_error, &first), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_subscribe_to_stream_errors(eyetracker, other_callback, &second), KORVI_NYR_STATUS_OK);
    // Unsubscribing the same callback twice checks that removing one that is no longer there still
    // returns OK.
    EXPECT_EQ(korvi_nyr_unsubscribe_from_stream_errors(eyetracker, other_callback), KORVI_NYR_STATUS_OK);
    EXPECT_EQ(korvi_nyr_unsubscribe_from_stream_errors(eyetracker, other_callback), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_report_stream_error(eyetracker, "still here"), KORVI_NYR_STATUS_OK);
    // Only record_error is left, so exactly one record must appear.
    ASSERT_TRUE(eventually([] { return errors_seen().size() == 1; }));
    EXPECT_EQ(korvi_nyr_unsubscribe_from_stream_errors(eyetracker, record_error), KORVI_NYR_STATUS_OK);
    ASSERT_EQ(korvi_nyr_report_stream_error(eyetracker, "gone"), KORVI_NYR_STATUS_OK);
    // Terminate delivers whatever is still queued, so the "gone" report would show up by now had
    // the unsubscribe not taken effect.
    korvi_nyr_terminate();
    EXPECT_EQ(errors_seen().size(), 1u);

    // After terminate every call fails with NOT_INITIALIZED, even with a handle that was valid
    // before.
    EXPECT_EQ(korvi_nyr_report_stream_error(eyetracker, "x"), KORVI_NYR_STATUS_NOT_INITIALIZED);
    ASSERT_EQ(korvi_nyr_initialize(), KORVI_NYR_STATUS_OK);
    // The object is fetched again after reinitialising rather than reusing the handle from before
    // terminate, which freed the objects.
    eyetracker = eyetrackercache_create_or_get_by_address(kAddress);
    struct row_t {
        KorviNyrEyeTracker* eyetracker;
        KorviNyrStreamErrorCallback callback;
        const char* message;
    };
    // Each row leaves exactly one argument null.
    const row_t rows[] = {
        {nullptr, record_error, "m"}, {eyetracker, nullptr, "m"}, {eyetracker, record_error, nullptr}};
    for (const row_t& row : rows) {
        // Subscribing and unsubscribing take no message, so the row whose only null is the message
        // is skipped here.
        if (row.message != nullptr) {
            EXPECT_EQ(korvi_nyr_subscribe_to_stream_errors(row.eyetracker, row.callback, nullptr),
                      KORVI_NYR_STATUS_INVALID_PARAMETER);
            EXPECT_EQ(korvi_nyr_unsubscribe_from_stream_errors(row.eyetracker, row.callback),
                      KORVI_NYR_STATUS_INVALID_PARAMETER);
        }
        // Reporting takes no callback, so the row whose only null is the callback is skipped here.
        if (row.callback != nullptr) {
            EXPECT_EQ(korvi_nyr_report_stream_error(row.eyetracker, row.message), KORVI_NYR_STATUS_INVALID_PARAMETER);
        }
    }
}

// Errors and notifications queued right before terminate are delivered, and
// read the objects they name, before those are freed.
TEST_F(StreamErrors, ErrorsQueuedBeforeTerminateAreDeliveredBeforeTheirTrackerGoes) {
    KorviNyrEyeTracker* eyetracker = eyetrackercache_create_or_get_by_address(kAddress);
    int user = 1;
    ASSERT_EQ(korvi_nyr_subscribe_to_stream_errors(eyetracker, record_error, &user), KORVI_NYR_STATUS_OK);
    record_notifications(eyetracker);
    // Queues 20 errors with status 205 from the gaze source and 20 calibration notifications,
    // right before terminate.
    report_errors_and_notifications(eyetracker, 20, 205, KORVI_NYR_STREAM_ERROR_SOURCE_SUBSCRIPTION_GAZE_DATA,
                                    KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_LEFT);
    // Terminate returns only after the queue is drained, so all 20 records must be present right
    // after it.
    EXPECT_EQ(korvi_nyr_terminate(), KORVI_NYR_STATUS_OK);
    std::vector<seen_error_t> errors = errors_seen();
    ASSERT_EQ(errors.size(), 20u);
    // The last error's text still names the address, so the tracker object was read while it was
    // still alive.
    EXPECT_NE(errors.back().text.find(std::string("Eye Tracker Address: ") + kAddress), std::string::npos);
    EXPECT_EQ(count_notifications(eyetracker, KORVI_NYR_NOTIFICATION_CALIBRATION_MODE_LEFT), 20u);
}
