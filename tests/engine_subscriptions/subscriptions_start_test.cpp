// Every kind of start against every start result: the entry point's result,
// the slot, the gaze-consumer count and what the engine service is told.
#include "subscriptions_support.h"

#include <functional>

using namespace subscriptions_test;

namespace {

// One type for every subscribe entry point, whatever its callback signature.
typedef std::function<korvi_error_t(korvi_device_t*)> entry;

// A subscribe entry point called with a callback that does nothing.
template <typename Callback>
entry subscribing(korvi_error_t (*subscribe)(korvi_device_t*, Callback, void*)) {
    return [subscribe](korvi_device_t* d) {
        // A captureless generic lambda converts to any function pointer type whose parameters it
        // accepts, here the Callback type deduced from the entry point.
        const Callback nothing = [](auto...) {};
        return subscribe(d, nothing, nullptr);
    };
}

// One kind of stream. reported is the stream kind the service should hear of, device_stream is the
// stream the tracker's start and stop name, and gaze_consumer says whether need_gaze counts it.
struct stream_case {
    const char* name;
    const char* entry_name;
    entry subscribe;
    korvi_error_t (*unsubscribe)(korvi_device_t*);
    device_slot_t slot;
    int32_t reported;        // FCSP_STREAM_NONE: nothing reported
    uint32_t device_stream;  // the stream the start request names
    bool gaze_consumer;
    uint32_t offered;  // a stream type the tracker must list first; 0: none
};

// One way the tracker answers the start request, and the result the entry point must return for
// it.
struct start_result {
    const char* name;
    sim::reply_rule rule;
    korvi_error_t expected;
    bool stays;  // the slot stays set (and a gaze consumer counted)
};

class SubscriptionStartTest : public subscription_fixture {};

// 7 stream kinds times 7 start results make 49 combinations, each on a freshly restarted device.
TEST_F(SubscriptionStartTest, EveryStreamKindAgainstEveryStartResult) {
    const stream_case streams[] = {
        {"gaze point", "korvi_gaze_point_subscribe", subscribing(korvi_gaze_point_subscribe),
         korvi_gaze_point_unsubscribe, DEVICE_SLOT_GAZE_POINT, FCSP_STREAM_GAZE_POINT, 1280, true, 0},
        {"gaze data", "korvi_gaze_data_subscribe", subscribing(korvi_gaze_data_subscribe), korvi_gaze_data_unsubscribe,
         DEVICE_SLOT_GAZE_DATA, FCSP_STREAM_GAZE_DATA, 1280, true, 0},
        {"user presence stream", "korvi_user_presence_subscribe", subscribing(korvi_user_presence_subscribe),
         korvi_user_presence_unsubscribe, DEVICE_SLOT_USER_PRESENCE, FCSP_STREAM_USER_PRESENCE, kPresenceStream, false,
         kPresenceStream},
        {"wearable data", "korvi_wearable_data_subscribe", subscribing(korvi_wearable_data_subscribe),
         korvi_wearable_data_unsubscribe, DEVICE_SLOT_WEARABLE_DATA, FCSP_STREAM_WEARABLE_DATA, kWearableStream, false,
         kWearableStream},
        {"image", "korvi_image_subscribe", subscribing(korvi_image_subscribe), korvi_image_unsubscribe,
         DEVICE_SLOT_IMAGE, FCSP_STREAM_IMAGE, 1281, false, 0},
        {"diagnostics image", "korvi_diagnostics_image_subscribe", subscribing(korvi_diagnostics_image_subscribe),
         korvi_diagnostics_image_unsubscribe, DEVICE_SLOT_DIAGNOSTICS_IMAGE, FCSP_STREAM_DIAGNOSTICS_IMAGE, 1286, false,
         0},
        {"custom stream", "korvi_custom_stream_subscribe", subscribing(korvi_custom_stream_subscribe),
         korvi_custom_stream_unsubscribe, DEVICE_SLOT_CUSTOM_STREAM, FCSP_STREAM_NONE, 6000, false, 0},
    };
    // A device refusing with its internal error (internal, unauthorized) is
    // a refusal under both result maps: nothing would ever be delivered.
    const start_result results[] = {
        {"started", sim::reply_rule(), KORVI_ERROR_NO_ERROR, true},
        {"connection failed", closing(), KORVI_ERROR_NO_ERROR, true},
        {"no response", silent(), KORVI_ERROR_NO_ERROR, true},
        {"not supported", answered_with(kStatusNotSupported), KORVI_ERROR_NOT_SUPPORTED, false},
        {"internal", answered_with(kStatusInternal), KORVI_ERROR_INTERNAL, false},
        {"unauthorized", answered_with(kStatusUnauthorized), KORVI_ERROR_INTERNAL, false},
        {"too many subscribers", answered_with(kStatusTooManySubscribers), KORVI_ERROR_TOO_MANY_SUBSCRIBERS, false},
    };
    int host = 1;
    for (const stream_case& stream : streams) {
        for (const start_result& result : results) {
            SCOPED_TRACE(std::string(stream.name) + " / " + result.name);
            const std::string address = "127.0.10." + std::to_string(host++);
            // The listed stream is offered first, then the rule for the start operation is set, so
            // only start replies are changed.
            restart(address.c_str(), [&](sim::device& d) {
                if (stream.offered) offer_stream(d, stream.offered);
                d.set_rule(kStartOperation, result.rule);
            });
            if (HasFatalFailure()) return;
            const size_t reports_before = reports().size();
            log.clear();

            EXPECT_EQ(result.expected, stream.subscribe(device));
            EXPECT_EQ(result.stays, slot_set(stream.slot));
            // A gaze consumer is counted only for the two gaze kinds, and only when the slot
            // stays.
            EXPECT_EQ(stream.gaze_consumer && result.stays ? 1 : 0, device->need_gaze.load());
            // Exactly one start request in every case, including a closed or unanswered one.
            EXPECT_EQ(1u, stream_requests(kStartOperation, stream.device_stream)) << "one start request";
            // Only a real reply counts as started. A closed or silent start returns NO_ERROR but
            // reports nothing to the service and skips the stop checks below.
            const bool started =
                result.expected == KORVI_ERROR_NO_ERROR && result.rule.reply && !result.rule.close_instead;
            std::vector<report> expected_reports;
            // The custom stream reports nothing even when started.
            if (started && stream.reported != FCSP_STREAM_NONE) expected_reports.push_back({{stream.reported}, {}});
            std::vector<report> after = reports();
            after.erase(after.begin(), after.begin() + std::min(reports_before, after.size()));
            EXPECT_EQ(expected_reports, after);
            // A refusal logs one line under its entry point name; a success logs none.
            EXPECT_EQ(result.expected == KORVI_ERROR_NO_ERROR ? 0u : 1u, log.count_containing(stream.entry_name))
                << "a refusal is logged under the entry point";

            if (!started) continue;
            // The stop of a running stream: one stop request, the slot and
            // the count cleared, the service told.
            EXPECT_EQ(KORVI_ERROR_NO_ERROR, stream.unsubscribe(device));
            EXPECT_FALSE(slot_set(stream.slot));
            EXPECT_EQ(0, device->need_gaze.load());
            // The stop names the same tracker stream the start did.
            EXPECT_EQ(1u, stream_requests(kStopOperation, stream.device_stream));
            after = reports();
            after.erase(after.begin(), after.begin() + std::min(reports_before, after.size()));
            // The stop report follows the start report, so both must appear in that order.
            if (stream.reported != FCSP_STREAM_NONE) expected_reports.push_back({{}, {stream.reported}});
            EXPECT_EQ(expected_reports, after);
        }
    }
}

}  // namespace
